// The Modbus commands with any argument a page could send, on a session with
// no bus. Answers meant as JSON must parse, every answer must be valid
// UTF-8. The two scans are left out (they would open serial ports and
// network addresses named by the input); their argument readers are fuzzed
// in fuzz_argument_readers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/answer_oracle.h"
#include "fuzz/fake_page.h"
#include "fuzz/fuzz_environment.h"
#include "modbus/modbus_query_handler.h"

namespace {

struct Command {
  const char* name;
  bool answers_json;
};
constexpr Command kCommands[] = {
    {"ManualConnect_QueryStatus", true},
    {"ManualConnect_Cancel", false},
    {"ManualConnect_Done", false},
    {"AutoConnect_QueryStatus", true},
    {"AutoConnect_Cancel", false},
    {"AutoConnect_Done", false},
    {"SaveConnectionInfo", true},
    {"DeviceApplySettings", false},
    {"GetDevicesJSON", true},
    {"DeviceReadValuesSafe", true},
    {"DeviceReadValues", true},
    {"DeviceReadMultipleValues", true},
    {"DeviceDoReset", false},
    {"CheckPermissionLevel", true},
    {"DeviceStartMotor", false},
    {"DeviceMotorCancel", false},
};
constexpr size_t kCount = sizeof kCommands / sizeof kCommands[0];

struct Pending {
  const Command* command;
  std::string request;
  std::shared_ptr<engine::testing::RecordingCallback> callback;
};

void Check(const Pending& pending) {
  for (const auto& answer : pending.callback->answers()) {
    if (answer.success && pending.command->answers_json) {
      fuzz::RequireJson(answer.text, pending.request);
    } else {
      fuzz::RequireUtf8(answer.text, pending.request);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string& home = fuzz::PrivateHome();
  static modbus::ModbusQueryHandler handler(modbus::ModbusHandlerOptions{});
  // Commands run on worker threads answer later: checked on a later input.
  static std::vector<Pending> pending;
  (void)home;
  if (size == 0) return 0;
  const std::string argument(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!fuzz::IsUtf8(argument)) return 0;
  const Command& command = kCommands[data[0] % kCount];
  const std::string request = std::string(command.name) + ":" + argument;
  auto callback = fuzz::Ask(handler, request);
  if (!callback) fuzz::Fail("a Modbus command was not claimed", request);
  pending.push_back({&command, request, std::move(callback)});
  for (auto it = pending.begin(); it != pending.end();) {
    if (it->callback->count() == 0) {
      ++it;
      continue;
    }
    Check(*it);
    it = pending.erase(it);
  }
  return 0;
}
