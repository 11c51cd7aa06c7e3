// The shared record of one running scan (ModbusConnect or ModbusAutoConnect):
// written by its worker, read by the status commands on the UI thread.
#pragma once

#include <atomic>
#include <string>

namespace modbus {

struct ScanTaskData {
  std::string argument;               // the request's JSON argument
  std::atomic<float> progress{0.0f};  // automatic search: fraction done, 0 to 1
  std::atomic<int> phase{0};          // automatic search: 0 searching, 1 scanning
  std::atomic<int> found{0};          // devices found so far
};

}  // namespace modbus
