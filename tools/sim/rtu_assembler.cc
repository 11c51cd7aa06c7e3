/*
 * Collects serial bytes in one buffer and cuts requests from its front. Feed stamps the latest
 * arrival, and Take may have to be repeated after one Feed, because several frames can arrive
 * together. The free functions size the silence gap and a TCP frame.
 */
#include "tools/sim/rtu_assembler.h"

#include <algorithm>

#include "tools/sim/line_settings.h"
#include "tools/sim/rtu_request_length.h"

namespace sim {

void RtuAssembler::Feed(const uint8_t* data, size_t size, Clock::time_point now) {
  buffer_.insert(buffer_.end(), data, data + size);
  last_byte_ = now;
}

std::optional<std::vector<uint8_t>> RtuAssembler::Take(Clock::time_point now, Clock::duration gap) {
  if (buffer_.empty()) return std::nullopt;
  int length = ExpectedRequestLength(buffer_.data(), buffer_.size());
  size_t take = 0;
  // Results 0 and -1 fail here, so short or unknown requests leave only after silence, as does a
  // known request that stalls, say at 5 of 8 bytes.
  if (length > 0 && buffer_.size() >= static_cast<size_t>(length))
    take = length;
  else if (now - last_byte_ >= gap)
    take = buffer_.size();
  if (take == 0) return std::nullopt;
  std::vector<uint8_t> frame(buffer_.begin(), buffer_.begin() + take);
  buffer_.erase(buffer_.begin(), buffer_.begin() + take);
  return frame;
}

std::optional<Clock::time_point> RtuAssembler::SilenceDeadline(Clock::duration gap) const {
  if (buffer_.empty()) return std::nullopt;
  return last_byte_ + gap;
}

Clock::duration FrameGap(int baud) {
  auto gap = std::chrono::duration<double>(3.5 * CharacterSeconds(baud));
  return std::max<Clock::duration>(std::chrono::duration_cast<Clock::duration>(gap),
                                   std::chrono::microseconds(1750));
}

int MbapFrameLength(const uint8_t* buffer, size_t size) {
  if (size < 7) return 0;
  int protocol = (buffer[2] << 8) | buffer[3];
  int length = (buffer[4] << 8) | buffer[5];
  if (protocol != 0 || length < 2 || length > 254) return -1;
  // The field counts what follows it: 6 gives 12 bytes in all.
  return 6 + length;
}

}  // namespace sim
