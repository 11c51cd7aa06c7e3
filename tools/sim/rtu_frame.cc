/*
 * Builds and checks serial frames around one CRC routine, and sizes requests from their first
 * bytes. Both directions put the low CRC byte first, so a built frame with a non-empty PDU passes
 * the check.
 */
#include "tools/sim/rtu_frame.h"

namespace sim {

uint16_t Crc16(const uint8_t* data, size_t size) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The low bit leaves first, which is why the polynomial is bit-reversed.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

std::vector<uint8_t> BuildRtuFrame(uint8_t address, const std::vector<uint8_t>& pdu) {
  std::vector<uint8_t> frame;
  frame.reserve(pdu.size() + 3);
  frame.push_back(address);
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  uint16_t crc = Crc16(frame.data(), frame.size());
  frame.push_back(crc & 0xFF);
  frame.push_back(crc >> 8);
  return frame;
}

int ExpectedRequestLength(const uint8_t* buffer, size_t size) {
  if (size < 2) return 0;
  switch (buffer[1]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
      return 8;  // address, function, two 16-bit fields, CRC
    case 0x0F:
    case 0x10:
      if (size < 7) return 0;
      // Byte 6 is the byte count: 4 for two registers gives 13.
      return 9 + buffer[6];  // header of 7 bytes, data, CRC
    default:
      return -1;
  }
}

bool RtuCrcValid(const std::vector<uint8_t>& frame) {
  // Also keeps size() - 2 from wrapping around on an empty or one-byte frame.
  if (frame.size() < 4) return false;
  size_t body = frame.size() - 2;
  uint16_t crc = Crc16(frame.data(), body);
  return frame[body] == (crc & 0xFF) && frame[body + 1] == (crc >> 8);
}

}  // namespace sim
