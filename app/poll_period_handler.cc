/*
 * Reads and writes one integer setting, the poll period, for pages of the web application. Both
 * directions pass through Offered: a write outside the list is refused before storage is touched,
 * while a stored value outside it is replaced by the default when read. The handler keeps no
 * state, so a read reflects what the settings hold at that moment.
 */
#include "app/poll_period_handler.h"

#include <rapidjson/document.h>

#include <array>
#include <string_view>

#include "platform/settings.h"
#include "query/failure_code.h"
#include "query/json_argument.h"
#include "query/query_rule.h"

namespace app {
namespace {

// In the order of kCommands.
enum Command { kPollPeriodRead, kPollPeriodWrite };
constexpr std::array<std::string_view, 2> kCommands = {"PollPeriodRead", "PollPeriodWrite"};
// The error text in Write repeats these values and must change with them.
constexpr std::array<int, 4> kOfferedMs = {500, 1000, 2000, 5000};
constexpr int kDefaultMs = 1000;
constexpr char kGroup[] = "Dashboard";
constexpr char kKey[] = "PollPeriodMs";

bool Offered(int ms) {
  for (int offered : kOfferedMs) {
    if (offered == ms) return true;
  }
  return false;
}

// Answers exactly once on each path: invalid argument, failed save, or the stored period as text.
void Write(const std::string& argument, engine::QueryCallback& callback) {
  rapidjson::Document document;
  const rapidjson::Value* ms = nullptr;
  // HasMember comes first because RapidJSON's operator[] asserts when the member is missing.
  if (query::ParseArgumentObject(argument, &document) && document.HasMember("ms")) {
    ms = &document["ms"];
  }
  // The order matters: GetInt is valid only after IsInt. A string "2000" and a fraction 2000.5
  // fail IsInt; 750 passes it but is not offered.
  if (!ms || !ms->IsInt() || !Offered(ms->GetInt())) {
    return callback.Failure(query::kInvalidArgument,
                            "Invalid PollPeriodWrite argument: member \"ms\" must be 500, "
                            "1000, 2000 or 5000");
  }
  if (!platform::WriteSettingInt(kGroup, kKey, ms->GetInt())) {
    return callback.Failure(query::kStorageFailure, "The poll period could not be saved in " +
                                                        platform::SettingsFilePath());
  }
  callback.Success(std::to_string(ms->GetInt()));
}

}  // namespace

// For example, 2000 stays 2000, while 750 gives 1000.
int OfferedPollPeriod(int stored_ms) { return Offered(stored_ms) ? stored_ms : kDefaultMs; }

bool PollPeriodHandler::OnQuery(std::shared_ptr<engine::Browser>,
                                std::shared_ptr<engine::Frame> frame, int64_t,
                                const std::string& request, bool,
                                engine::QueryCallbackPtr callback) {
  // Returning false leaves the callback unanswered.
  if (!frame || !query::IsWebappFrame(*frame)) return false;
  switch (query::MatchCommand(request, kCommands)) {
    // Reading corrects only the answer; an unsuitable value in the settings stays there until the
    // next write.
    case kPollPeriodRead:
      callback->Success(
          std::to_string(OfferedPollPeriod(platform::ReadSettingInt(kGroup, kKey, kDefaultMs))));
      return true;
    case kPollPeriodWrite:
      Write(query::QueryArgument(request), *callback);
      return true;
  }
  return false;
}

}  // namespace app
