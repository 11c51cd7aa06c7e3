// Pairs the requests a listened master sends with the replies its slaves
// give, and counts per slave what went wrong. RTU is one request, then at
// most one reply, so a request is answered by the next frame or not at all:
//  - missing: the next request came, or |missing_after_us| passed, first;
//  - late: the reply came after |late_after_us|, or after the master had
//    given up and sent its next request;
//  - CRC error: the reply's bytes came, as long as the reply must be, with
//    a wrong CRC (a request with a wrong CRC counts for its slave too);
//  - collision: other bytes filled the time of the reply (two talkers at
//    once), so no frame could be read;
// Bytes before a reply that still came are noise on the line, not a fault
// of the slave: what junk meant is decided when the exchange ends.
//  - exception: the slave refused the function.
// Not thread-safe: one reader feeds it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "modbus/listen/wire_frame.h"

namespace modbus::listen {

struct SlaveTally {
  uint64_t requests = 0;
  uint64_t replies = 0;  // normal and exception, in time or late
  uint64_t exceptions = 0;
  uint64_t crc_errors = 0;
  uint64_t missing = 0;
  uint64_t late = 0;
  uint64_t collisions = 0;
  int64_t slowest_reply_us = 0;
};

// One request and its reply as the line carried them.
struct Exchange {
  Bytes request;
  Bytes reply;  // empty when none came
  int64_t request_time_us = 0;
  int64_t reply_time_us = 0;
  bool late = false;
  int exception_code = 0;  // 0 for a normal reply
};

struct TallyLimits {
  // A reply's delay runs from the request's end to the reply's first byte:
  // frames carry the time of their last byte, so the reply's own length at
  // |char_us| per character is taken off.
  int64_t char_us = 0;
  int64_t late_after_us = 200'000;
  int64_t missing_after_us = 1'000'000;
};

class LineTally {
 public:
  using ExchangeSink = std::function<void(const Exchange&)>;
  explicit LineTally(TallyLimits limits = {}, ExchangeSink sink = {});

  void Add(const WireFrame& frame);
  // Declares the open request missing once |missing_after_us| has passed;
  // true when it did.
  bool Tick(int64_t now_us);

  const std::map<int, SlaveTally>& slaves() const { return slaves_; }
  uint64_t valid_frames() const { return valid_frames_; }
  uint64_t paired() const { return paired_; }
  uint64_t junk_bytes() const { return junk_bytes_; }
  uint64_t stray_replies() const { return stray_replies_; }

 private:
  void AddRequest(const WireFrame& frame);
  void AddReply(const WireFrame& frame);
  void AddJunk(const WireFrame& frame);
  void GiveUp();
  void Pair(const WireFrame& request, const WireFrame& reply, int exception_code, bool given_up);

  TallyLimits limits_;
  ExchangeSink sink_;
  std::map<int, SlaveTally> slaves_;
  std::optional<WireFrame> open_;      // the request a reply is due to
  Bytes open_junk_;                    // junk since the open request
  std::optional<WireFrame> given_up_;  // the last one counted missing: a reply now is late
  uint64_t valid_frames_ = 0;
  uint64_t paired_ = 0;
  uint64_t junk_bytes_ = 0;
  uint64_t stray_replies_ = 0;
};

}  // namespace modbus::listen
