// How a receiver reads a serial line: speed, parity, stop bits (8 data bits).
#pragma once

#include <cstdint>
#include <string>

namespace modbus::listen {

struct ReceiverSettings {
  int baud_rate = 19200;
  char parity = 'E';  // 'N', 'E', 'O'
  int stop_bits = 1;
  // "19200 8E1"
  std::string Text() const {
    return std::to_string(baud_rate) + " 8" + parity + std::to_string(stop_bits);
  }
  // Microseconds one character takes on the wire.
  int64_t CharUs() const {
    int bits = 1 + 8 + (parity == 'N' ? 0 : 1) + stop_bits;
    return 1'000'000LL * bits / baud_rate;
  }
};

}  // namespace modbus::listen
