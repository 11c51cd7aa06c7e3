#include "modbus/listen/wire_frame.h"

namespace modbus::listen {

namespace {

constexpr size_t kFixedRequestSize = 8;  // address, function, 4 data bytes, CRC
constexpr size_t kWriteManyHeader = 7;   // address, function, start, count, byte count

int Word(const Bytes& frame, size_t at) { return frame[at] << 8 | frame[at + 1]; }

}  // namespace

size_t RequestFrameLength(const uint8_t* data, size_t size) {
  if (size < 2 || data[0] > 247) return 0;
  switch (data[1]) {
    case 3:
    case 4:
    case 6:
      return kFixedRequestSize;
    case 16:
      if (size < kWriteManyHeader) return 0;
      if (data[6] == 0 || data[6] % 2 != 0) return 0;
      return kWriteManyHeader + data[6] + 2;
    default:
      return 0;
  }
}

FrameRequest ParseRequest(const Bytes& frame, std::vector<uint16_t>* words) {
  FrameRequest request;
  request.slave = frame[0];
  request.function = frame[1];
  request.address = Word(frame, 2);
  words->clear();
  if (request.function == 6) {
    words->push_back(static_cast<uint16_t>(Word(frame, 4)));
    request.count = 1;
  } else {
    request.count = Word(frame, 4);
  }
  if (request.function == 16) {
    for (size_t at = kWriteManyHeader; at + 3 < frame.size(); at += 2)
      words->push_back(static_cast<uint16_t>(Word(frame, at)));
  }
  request.words = words->empty() ? nullptr : words->data();
  return request;
}

}  // namespace modbus::listen
