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

// What the search does on the line. The program uses the session's form; a
// recording form lets the search order be checked without a line.
class SearchLine {
 public:
  virtual ~SearchLine() = default;
  // Records the setting being tried as the connection's settings.
  virtual void Store(int baud, char parity, int stop_bits) = 0;
  // True when an address from |first| to |last| answers at this setting.
  virtual bool Probe(int baud, char parity, int stop_bits, int first, int last) = 0;
  // Scans the whole address space with the setting; true when devices were found.
  virtual bool ScanAll(int baud, char parity, int stop_bits) = 0;
};

// Searches |first|..|last| at every line setting, updating |task|'s progress
// and phase. The first setting that answers a probe is scanned with and ends
// the search; its result is returned.
bool SearchLineSettings(SearchLine& line, int first, int last, ScanTaskData& task,
                        const std::stop_token& stop);

// Searches |port_path| and leaves the devices found in |session|, its range
// narrowed to them. Updates |task|'s progress, phase and found count. Stops
// before the next bus request once |stop| is requested. True when devices
// were found.
bool RunAutoSearch(DeviceSession& session, const std::string& port_path, ScanTaskData& task,
                   const AutoSearchOptions& options, std::stop_token stop);

}  // namespace modbus
