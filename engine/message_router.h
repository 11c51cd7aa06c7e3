// The browser half of the query router as handlers see it: a query arrives
// with a callback that answers it once (or many times when persistent).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/browser.h"
#include "engine/process_message.h"

namespace engine {

// Answers one query. May be called from any thread; the router carries the
// answer to the UI thread. After Failure, or Success on a non-persistent
// query, further calls are ignored.
class QueryCallback {
 public:
  virtual ~QueryCallback() = default;
  virtual void Success(const std::string& response) = 0;
  // The same for an answer the handler made elsewhere (a memory file), sent
  // on without a copy where the callback can; the rest copy it.
  virtual void SuccessShared(TextView response) { Success(std::string(response.text)); }
  virtual void Failure(int error_code, const std::string& error_message) = 0;
};

using QueryCallbackPtr = std::shared_ptr<QueryCallback>;

class QueryHandler {
 public:
  virtual ~QueryHandler() = default;
  // Called on the UI thread. Returns true when the handler takes the query;
  // it must then answer through |callback|, now or later.
  virtual bool OnQuery(std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame,
                       int64_t query_id, const std::string& request, bool persistent,
                       QueryCallbackPtr callback) = 0;
  // Told that a query this handler took was cancelled.
  virtual void OnQueryCanceled(std::shared_ptr<Browser> /*browser*/,
                               std::shared_ptr<Frame> /*frame*/, int64_t /*query_id*/) {}
};

}  // namespace engine
