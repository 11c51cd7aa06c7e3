// Serves one Modbus request PDU (function code + data) on a simulated device,
// the same for RTU and TCP.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/sim/sim_device.h"

namespace sim {

// Exception reply PDU: function | 0x80, code.
std::vector<uint8_t> ExceptionPdu(uint8_t function, uint8_t code);

// The reply PDU to |request|. Function 03/04 reads, 06 and 16 writes; other
// functions get "illegal function", malformed requests "illegal data value".
std::vector<uint8_t> ServePdu(SimDevice& device, const std::vector<uint8_t>& request,
                              Clock::time_point now);

// First register and register count a request addresses (reads and writes);
// false for other functions or short requests.
bool RequestRange(const std::vector<uint8_t>& request, int* start, int* count);

}  // namespace sim
