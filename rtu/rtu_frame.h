// The RTU frame of Modbus on a serial line: slave address, PDU, and the
// CRC-16 of both (reflected polynomial 0xA001, preset 0xFFFF) sent low byte
// first. The program's communication log and reply check and the simulator
// frame and check with these (libmodbus keeps its own CRC private). Pure
// functions, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rtu {

// The CRC of |size| bytes at |data|.
uint16_t Crc16(const uint8_t* data, size_t size);

// |address|, |pdu|, then the CRC of both, low byte first.
std::vector<uint8_t> Frame(uint8_t address, const std::vector<uint8_t>& pdu);

// True when the |size| bytes at |frame| hold at least an address, a function
// code and a CRC, and end with the CRC of the bytes before it.
bool CrcValid(const uint8_t* frame, size_t size);
inline bool CrcValid(const std::vector<uint8_t>& frame) {
  return CrcValid(frame.data(), frame.size());
}

}  // namespace rtu
