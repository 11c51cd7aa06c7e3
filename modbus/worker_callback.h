// The callback a worker answers through: forwards to the query's callback
// until the worker is stopped, and drops every answer after that, so a
// cancelled or abandoned worker never answers. Thread-safe.
#pragma once

#include <string>

#include "base/mutex.h"
#include "engine/message_router.h"

namespace modbus {

class WorkerCallback : public engine::QueryCallback {
 public:
  explicit WorkerCallback(engine::QueryCallbackPtr target) : target_(std::move(target)) {}

  void Success(const std::string& response) override {
    base::MutexLock lock(mutex_);
    if (target_) target_->Success(response);
  }
  void Failure(int error_code, const std::string& error_message) override {
    base::MutexLock lock(mutex_);
    if (target_) target_->Failure(error_code, error_message);
  }
  // From now on answers are dropped; the query's callback is released.
  void Stop() {
    base::MutexLock lock(mutex_);
    target_.reset();
  }

 private:
  base::Mutex mutex_;
  engine::QueryCallbackPtr target_ GUARDED_BY(mutex_);
};

}  // namespace modbus
