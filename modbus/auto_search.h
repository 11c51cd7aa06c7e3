// ModbusAutoConnect's worker body: find a baud rate, parity and stop-bit
// setting at which some device answers, probing the two ends of the address
// range first and then halving what is left, and scan every address with it.
#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "modbus/device_session.h"
#include "modbus/scan_task.h"

namespace modbus {

struct AutoSearchOptions {
  int first_address = 1;
  int last_address = 247;
  int timeout_ms = DeviceSession::kProbeTimeoutMs;  // probes, pauses and the full scan
  // Called on the worker once a setting answered (phase 1), before the full
  // scan. Lets a progress display or a test look at that moment.
  std::function<void()> on_setting_found;
};

// Progress added for every line setting that failed at one level of the search.
inline constexpr float kAutoSearchStep = 1.0f / 450.0f;

// Searches |port_path| and leaves the devices found in |session|, its range
// narrowed to them. Updates |task|'s progress, phase and found count. Stops
// before the next bus request once |stop| is requested. True when devices
// were found.
bool RunAutoSearch(DeviceSession& session, const std::string& port_path, ScanTaskData& task,
                   const AutoSearchOptions& options, std::stop_token stop);

}  // namespace modbus
