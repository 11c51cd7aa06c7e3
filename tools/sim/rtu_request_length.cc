#include "tools/sim/rtu_request_length.h"

namespace sim {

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
      return 9 + buffer[6];  // header of 7 bytes, data, CRC
    default:
      return -1;
  }
}

}  // namespace sim
