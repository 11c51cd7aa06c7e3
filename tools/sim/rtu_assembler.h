// Cuts the bytes arriving on the serial line into request frames: by the
// length each function code implies, or at a line silence of 3.5 characters.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/sim/sim_device.h"

namespace sim {

class RtuAssembler {
 public:
  void Feed(const uint8_t* data, size_t size, Clock::time_point now);
  // The next complete frame, or everything buffered once the line has been
  // quiet for |gap| (the receiver then checks its CRC). nullopt otherwise.
  std::optional<std::vector<uint8_t>> Take(Clock::time_point now, Clock::duration gap);
  // When a silence-ended frame will be due; nullopt with nothing buffered.
  std::optional<Clock::time_point> SilenceDeadline(Clock::duration gap) const;
  void Clear() { buffer_.clear(); }

 private:
  std::vector<uint8_t> buffer_;
  Clock::time_point last_byte_;
};

// 3.5 character times at |baud|, never below the 1.75 ms fixed for fast lines.
Clock::duration FrameGap(int baud);

// Total length of the Modbus TCP frame (MBAP header + PDU) at the start of
// |buffer|: > 0 when known, 0 when more bytes are needed, -1 when the header
// is invalid (wrong protocol id or length).
int MbapFrameLength(const uint8_t* buffer, size_t size);

}  // namespace sim
