#include "modbus/reply_check.h"

#include <cstring>

#include "rtu/rtu_frame.h"

namespace modbus {

namespace {

constexpr size_t kCrcSize = 2;
constexpr size_t kExceptionFrameSize = 5;
constexpr size_t kWriteReplySize = 8;
constexpr size_t kLongestFrame = 256;

// Length of the frame that would begin at |data| if it is a reply of any
// function this program uses; 0 when its first bytes fit none, or when too
// few have arrived to say.
size_t ReplyLength(const uint8_t* data, size_t size) {
  if (size < 2 || data[0] == 0 || data[0] > 247) return 0;
  int function = data[1];
  if (function & 0x80) return kExceptionFrameSize;
  if (function == 3 || function == 4) {
    if (size < 3 || data[2] == 0 || data[2] % 2 != 0) return 0;
    return 3 + data[2] + kCrcSize;
  }
  if (function == 6 || function == 16) return kWriteReplySize;
  return 0;
}

bool AnswersRequest(const FrameRequest& request, const Bytes& request_frame, const uint8_t* frame,
                    size_t length) {
  if (frame[0] != request.slave || frame[1] != request.function) return false;
  if (request.function == 3 || request.function == 4) {
    return frame[2] == 2 * request.count && length == 5u + 2 * request.count;
  }
  // Writes answer with the request's address and count (16) or value (06).
  return length == kWriteReplySize && std::memcmp(frame + 2, request_frame.data() + 2, 4) == 0;
}

bool IsEcho(const Bytes& request_frame, const uint8_t* data, size_t size) {
  return size >= request_frame.size() &&
         std::memcmp(data, request_frame.data(), request_frame.size()) == 0;
}

FoundFrame Classify(const FrameRequest& request, const Bytes& request_frame, const uint8_t* frame,
                    size_t length, size_t offset) {
  FoundFrame found{FrameKind::kOther, offset, length, frame[0], 0};
  bool our_slave = frame[0] == request.slave;
  if (our_slave && frame[1] == (request.function | 0x80)) {
    found.kind = FrameKind::kException;
    found.exception_code = frame[2];
  } else if (AnswersRequest(request, request_frame, frame, length)) {
    found.kind = FrameKind::kReply;
  }
  return found;
}

}  // namespace

FoundFrame NextFrame(const FrameRequest& request, const Bytes& request_frame, bool echo_expected,
                     const uint8_t* data, size_t size) {
  for (size_t offset = 0; offset < size; ++offset) {
    const uint8_t* start = data + offset;
    size_t left = size - offset;
    // A write of one register is answered with its own bytes: only when an
    // echo is expected is the first copy taken for one.
    bool echo_differs = !request_frame.empty() && (request.function != 6 || echo_expected);
    if (echo_differs && IsEcho(request_frame, start, left)) {
      return {FrameKind::kEcho, offset, request_frame.size(), request.slave, 0};
    }
    size_t length = ReplyLength(start, left);
    // Not whole yet (or noise that looks like a beginning): a later offset
    // may still hold a whole frame.
    if (length == 0 || left < length || length > kLongestFrame) continue;
    if (rtu::CrcValid(start, length))
      return Classify(request, request_frame, start, length, offset);
  }
  return {};
}

}  // namespace modbus
