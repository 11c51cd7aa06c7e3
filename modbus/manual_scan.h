// ModbusConnect's worker body: connect with the settings the user typed in,
// either a serial line whose address range is scanned or a TCP gateway whose
// unit 1 is identified.
#pragma once

#include <stop_token>
#include <string>

#include "modbus/device_session.h"
#include "modbus/scan_task.h"

namespace modbus {

struct ScanAnswer {
  bool success = false;
  std::string text;  // Success text, or the Failure text (code 0)
};

// Connects and scans, counting found devices in |task.found|. Stops before
// the next bus request once |stop| is requested.
ScanAnswer RunManualScan(DeviceSession& session, ScanTaskData& task, std::stop_token stop);

}  // namespace modbus
