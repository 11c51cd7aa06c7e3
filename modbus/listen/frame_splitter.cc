#include "modbus/listen/frame_splitter.h"

#include <algorithm>
#include <utility>

#include "modbus/reply_check.h"
#include "rtu/rtu_frame.h"

namespace modbus::listen {

namespace {

// The longest RTU frame; more bytes than two of them without a frame in
// them are junk however they end.
constexpr size_t kLongestFrame = 256;
constexpr size_t kMostBuffered = 2 * kLongestFrame;

// Length of |request|'s normal reply and of its exception reply.
size_t ReplyLengthOf(const FrameRequest& request) {
  if (request.function == 3 || request.function == 4) return 5 + 2 * request.count;
  return 8;
}

}  // namespace

void FrameSplitter::Feed(const uint8_t* data, size_t size, int64_t time_us) {
  if (size == 0) return;
  buffer_.insert(buffer_.end(), data, data + size);
  last_time_us_ = time_us;
  Split();
  if (buffer_.size() > kMostBuffered) {
    Emit(WireKind::kJunk, buffer_.size() - kLongestFrame, last_time_us_);
    Split();
  }
}

void FrameSplitter::Flush(int64_t now_us, int64_t silence_us) {
  if (buffer_.empty() || now_us - last_time_us_ < silence_us) return;
  // No more bytes will come to what is there: whole frames first.
  flushing_ = true;
  Split();
  flushing_ = false;
  if (buffer_.empty()) return;
  Emit(WireKind::kJunk, buffer_.size(), last_time_us_);
  // Whatever the junk was, it ended the exchange: the next bytes are
  // read as a request first.
  awaiting_.reset();
}

void FrameSplitter::ForgetRequest() { awaiting_.reset(); }

std::vector<WireFrame> FrameSplitter::Take() { return std::exchange(out_, {}); }

void FrameSplitter::Split() {
  while (!buffer_.empty() && !HeadNeedsMore()) {
    std::optional<Found> found = FirstFrame();
    if (!found) return;
    if (found->offset > 0) Emit(WireKind::kJunk, found->offset, last_time_us_);
    Emit(found->kind, found->length, last_time_us_, found->answers);
  }
}

// A frame begun at the head and not yet whole is waited for rather than
// searched past: inside a long reply's data a later offset may, by chance,
// end in a valid CRC.
// True when the head's third byte is the byte count |request|'s reply has.
bool FrameSplitter::CarriesByteCount(const FrameRequest& request) const {
  bool read = request.function == 3 || request.function == 4;
  return read && buffer_.size() >= 3 && buffer_[2] == 2 * request.count;
}

bool FrameSplitter::HeadNeedsMore() const {
  if (flushing_) return false;
  size_t size = buffer_.size();
  size_t request_length = RequestFrameLength(buffer_.data(), size);
  bool whole_request =
      request_length > 0 && request_length <= size && rtu::CrcValid(buffer_.data(), request_length);
  if (awaiting_ && size >= 2) {
    std::vector<uint16_t> words;
    FrameRequest request = ParseRequest(*awaiting_, &words);
    // The next request, whole, while a long reply was awaited, unless its
    // third byte is the reply's byte count: then the first eight bytes of
    // the reply may end in a valid CRC by chance, and the reply's own
    // length decides.
    if (whole_request && !CarriesByteCount(request)) return false;
    if (buffer_[0] == request.slave) {
      // The same header may begin the master's next request, which can be
      // the longer of the two.
      if (buffer_[1] == request.function)
        return size < std::max(ReplyLengthOf(request), request_length);
      if (buffer_[1] == (request.function | 0x80)) return size < 5;
    }
  }
  if (whole_request) return false;
  if (request_length > 0) return size < request_length;
  // Too few bytes to tell a request's length (function 16 needs seven).
  return size < 2 || (buffer_[1] == 16 && size < 7);
}

std::optional<FrameSplitter::Found> FrameSplitter::FirstFrame() const {
  std::vector<uint16_t> words;
  FrameRequest request;  // address 0 answers nothing: any reply is "other"
  Bytes request_frame;
  if (awaiting_) {
    request = ParseRequest(*awaiting_, &words);
    request_frame = *awaiting_;
    // The awaited reply's header and length with a wrong CRC: the reply,
    // broken. Nothing inside it is searched for frames.
    // (Unless the head is the next request: the master gave up waiting; a
    // head that carries the reply's byte count is the reply.)
    size_t length = ReplyLengthOf(request);
    bool next_request = FirstRequest(1) && !CarriesByteCount(request);
    if (buffer_.size() >= length && buffer_[0] == request.slave && !next_request) {
      if (buffer_[1] == request.function && !rtu::CrcValid(buffer_.data(), length))
        return Found{WireKind::kJunk, 0, length};
      if (buffer_[1] == (request.function | 0x80) && !rtu::CrcValid(buffer_.data(), 5))
        return Found{WireKind::kJunk, 0, 5};
    }
  }
  FoundFrame reply = PlausibleReply(request, request_frame);
  size_t reply_at = reply.kind == FrameKind::kIncomplete ? buffer_.size() : reply.offset;
  // The request's own bytes again: the master asking once more.
  if (reply.kind == FrameKind::kEcho) return Found{WireKind::kRequest, reply_at, reply.length};
  bool answers = reply.kind == FrameKind::kReply || reply.kind == FrameKind::kException;
  // At one offset a request and a reply can both fit (a write's reply is its
  // request's bytes): the awaited answer wins, else it is the next request.
  std::optional<Found> next = FirstRequest(answers ? reply_at : reply_at + 1);
  if (next) return next;
  if (reply.kind == FrameKind::kIncomplete) return std::nullopt;
  return Found{WireKind::kReply, reply_at, reply.length, answers};
}

// The reply check's next frame, passing over an "other" frame no slave
// would send (an exception code outside 1 to 11): half of all byte pairs
// look like an exception's start, and each such five bytes end in a valid
// CRC once in 65536.
FoundFrame FrameSplitter::PlausibleReply(const FrameRequest& request,
                                         const Bytes& request_frame) const {
  size_t from = 0;
  while (from < buffer_.size()) {
    FoundFrame found =
        NextFrame(request, request_frame, false, buffer_.data() + from, buffer_.size() - from);
    if (found.kind == FrameKind::kIncomplete) return found;
    found.offset += from;
    const uint8_t* frame = buffer_.data() + found.offset;
    bool refusal = (frame[1] & 0x80) != 0;
    bool plausible = found.kind != FrameKind::kOther || !refusal ||
                     (frame[2] >= 1 && frame[2] <= 11 && frame[1] != 0x80);
    if (plausible) return found;
    from = found.offset + 1;
  }
  return {};
}

std::optional<FrameSplitter::Found> FrameSplitter::FirstRequest(size_t limit) const {
  size_t size = buffer_.size();
  for (size_t offset = 0; offset < std::min(limit, size); ++offset) {
    size_t length = RequestFrameLength(buffer_.data() + offset, size - offset);
    if (length == 0 || length > size - offset) continue;
    if (rtu::CrcValid(buffer_.data() + offset, length))
      return Found{WireKind::kRequest, offset, length};
  }
  return std::nullopt;
}

void FrameSplitter::Emit(WireKind kind, size_t length, int64_t time_us, bool answers) {
  WireFrame frame{kind, Bytes(buffer_.begin(), buffer_.begin() + length), time_us};
  buffer_.erase(buffer_.begin(), buffer_.begin() + length);
  if (kind == WireKind::kRequest) {
    // A broadcast (address 0) is answered by nobody.
    if (frame.slave() != 0)
      awaiting_ = frame.bytes;
    else
      awaiting_.reset();
  } else if (answers) {
    // Another slave's (or a late) reply leaves the request open.
    awaiting_.reset();
  }
  out_.push_back(std::move(frame));
}

}  // namespace modbus::listen
