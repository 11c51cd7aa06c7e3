// The simulated bus the fault and communication-log tests share.
#pragma once

#include <string>
#include <vector>

namespace modbus::testing {

// Serial devices 1 (ID 1234) and 3 (ID 4321) at 19200 baud 8E1 beside the
// TCP unit; a "late" fault answers |late_ms| after the request.
inline std::vector<std::string> TwoDeviceBusArguments(int late_ms) {
  return {"--device",         "1:1234:19200:E:1", "--device",
          "3:4321:19200:E:1", "--late-ms",        std::to_string(late_ms)};
}

}  // namespace modbus::testing
