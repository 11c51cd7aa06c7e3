// PollPeriodHandler: the dashboard's poll period, kept for the user in the
// settings file (group "Dashboard", key "PollPeriodMs").
//   PollPeriodRead                 "1000" (500, 1000, 2000 or 5000)
//   PollPeriodWrite:{"ms":2000}    "2000"; Failure(1) for any other period,
//                                  Failure(2) when the file cannot be written
#pragma once

#include <string>

#include "engine/message_router.h"

namespace app {

// The period to use for a stored value: one of the offered ones, else 1000.
int OfferedPollPeriod(int stored_ms);

class PollPeriodHandler : public engine::QueryHandler {
 public:
  bool OnQuery(std::shared_ptr<engine::Browser> browser, std::shared_ptr<engine::Frame> frame,
               int64_t query_id, const std::string& request, bool persistent,
               engine::QueryCallbackPtr callback) override;
};

}  // namespace app
