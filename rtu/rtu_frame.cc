/*
 * Builds and checks serial frames with one bitwise CRC routine: Frame appends the CRC low byte
 * first, and CrcValid recomputes it over all but the last two bytes and compares in that same
 * order.
 */
#include "rtu/rtu_frame.h"

namespace rtu {
namespace {

constexpr size_t kCrcSize = 2;
constexpr size_t kShortestFrame = 2 + kCrcSize;  // address and function code

}  // namespace

uint16_t Crc16(const uint8_t* data, size_t size) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

std::vector<uint8_t> Frame(uint8_t address, const std::vector<uint8_t>& pdu) {
  std::vector<uint8_t> frame;
  frame.reserve(pdu.size() + 1 + kCrcSize);
  frame.push_back(address);
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  // For 01 03 00 00 00 0A the CRC is 0xCDC5, so C5 is pushed before CD.
  const uint16_t crc = Crc16(frame.data(), frame.size());
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  return frame;
}

bool CrcValid(const uint8_t* frame, size_t size) {
  // Must precede the subtraction, which would wrap for a size below two.
  if (size < kShortestFrame) return false;
  const size_t body = size - kCrcSize;
  const uint16_t crc = Crc16(frame, body);
  return frame[body] == (crc & 0xFF) && frame[body + 1] == (crc >> 8);
}

}  // namespace rtu
