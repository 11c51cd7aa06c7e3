// Cuts the bytes a listened line delivers into requests, replies and junk.
// A USB converter hands bytes over in chunks of its own (often 16 ms or 64
// bytes), so a silence between chunks says nothing about where a frame ends:
// frames are cut where a request's or a reply's length, read from its first
// bytes, ends with a valid CRC. Silence only ends a frame that cannot be
// completed (|Flush|). RTU is one request, then at most one reply, so the
// splitter keeps the last request without a reply: it tells a write's reply
// (the same bytes as its request) from the next request, and which length a
// reply has. Not thread-safe: one reader feeds it.
#pragma once

#include <optional>
#include <vector>

#include "modbus/listen/wire_frame.h"
#include "modbus/reply_check.h"

namespace modbus::listen {

class FrameSplitter {
 public:
  // Bytes one read returned, at |time_us|. Whole frames go to Take().
  void Feed(const uint8_t* data, size_t size, int64_t time_us);
  // Called when the line has been quiet since the last Feed until |now_us|:
  // bytes still waiting for the rest of a frame after |silence_us| of quiet
  // are junk, since no frame pauses that long.
  void Flush(int64_t now_us, int64_t silence_us);
  // The master has given up on its last request (LineTally::Tick): the same
  // bytes again are its next request, not a write's reply.
  void ForgetRequest();
  // Frames and junk found since the last Take, in line order.
  std::vector<WireFrame> Take();

  size_t waiting_bytes() const { return buffer_.size(); }

 private:
  struct Found {
    WireKind kind;
    size_t offset;
    size_t length;
    bool answers = false;  // a reply to the awaited request
  };
  void Split();
  std::optional<Found> FirstFrame() const;
  std::optional<Found> FirstRequest(size_t limit) const;
  FoundFrame PlausibleReply(const FrameRequest& request, const Bytes& request_frame) const;
  bool HeadNeedsMore() const;
  bool CarriesByteCount(const FrameRequest& request) const;
  void Emit(WireKind kind, size_t length, int64_t time_us, bool answers = false);

  Bytes buffer_;
  int64_t last_time_us_ = 0;
  bool flushing_ = false;          // no more bytes will come to those there
  std::optional<Bytes> awaiting_;  // the last request no reply has followed
  std::vector<WireFrame> out_;
};

}  // namespace modbus::listen
