#include "modbus/listen/line_tally.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "modbus/reply_check.h"

namespace modbus::listen {

namespace {

// What |reply| is to |request|: its answer (exception code, 0 for normal)
// or nothing of it.
std::optional<int> AnswerTo(const Bytes& request, const Bytes& reply) {
  std::vector<uint16_t> words;
  FrameRequest parsed = ParseRequest(request, &words);
  FoundFrame found = NextFrame(parsed, request, false, reply.data(), reply.size());
  if (found.offset != 0 || found.length != reply.size()) return std::nullopt;
  if (found.kind == FrameKind::kReply) return 0;
  if (found.kind == FrameKind::kException) return found.exception_code;
  return std::nullopt;
}

// True when |junk| is as long as |request|'s reply (normal or exception)
// and claims its slave and function: a reply whose CRC went wrong.
bool IsBrokenReply(const Bytes& request, const Bytes& junk) {
  if (junk.size() < 2 || junk[0] != request[0]) return false;
  if (junk[1] == (request[1] | 0x80)) return junk.size() == 5;
  if (junk[1] != request[1]) return false;
  if (request[1] == 3 || request[1] == 4) {
    size_t count = request[4] << 8 | request[5];
    return junk.size() == 5 + 2 * count;
  }
  return junk.size() == 8;
}

}  // namespace

LineTally::LineTally(TallyLimits limits, ExchangeSink sink)
    : limits_(limits), sink_(std::move(sink)) {}

void LineTally::Add(const WireFrame& frame) {
  switch (frame.kind) {
    case WireKind::kRequest:
      AddRequest(frame);
      break;
    case WireKind::kReply:
      AddReply(frame);
      break;
    case WireKind::kJunk:
      AddJunk(frame);
      break;
  }
}

bool LineTally::Tick(int64_t now_us) {
  if (!open_ || now_us - open_->time_us <= limits_.missing_after_us) return false;
  GiveUp();
  return true;
}

void LineTally::AddRequest(const WireFrame& frame) {
  ++valid_frames_;
  if (open_) GiveUp();
  ++slaves_[frame.slave()].requests;
  // A broadcast (address 0) is answered by nobody.
  if (frame.slave() != 0) open_ = frame;
}

void LineTally::AddReply(const WireFrame& frame) {
  ++valid_frames_;
  std::optional<int> answer;
  if (open_ && (answer = AnswerTo(open_->bytes, frame.bytes))) {
    WireFrame request = *std::exchange(open_, std::nullopt);
    open_junk_.clear();
    Pair(request, frame, *answer, false);
  } else if (given_up_ && (answer = AnswerTo(given_up_->bytes, frame.bytes))) {
    WireFrame request = *std::exchange(given_up_, std::nullopt);
    Pair(request, frame, *answer, true);
  } else {
    ++stray_replies_;
  }
}

void LineTally::AddJunk(const WireFrame& frame) {
  junk_bytes_ += frame.bytes.size();
  if (open_) {
    open_junk_.insert(open_junk_.end(), frame.bytes.begin(), frame.bytes.end());
    return;
  }
  // A request with a wrong CRC: its length fits the function it claims.
  if (RequestFrameLength(frame.bytes.data(), frame.bytes.size()) == frame.bytes.size())
    ++slaves_[frame.slave()].crc_errors;
}

void LineTally::GiveUp() {
  SlaveTally& slave = slaves_[open_->slave()];
  if (!open_junk_.empty()) {
    // Bytes came instead of the reply: one frame's worth with its header is
    // a CRC error, anything else two talkers at once.
    if (IsBrokenReply(open_->bytes, open_junk_))
      ++slave.crc_errors;
    else
      ++slave.collisions;
    open_junk_.clear();
    open_.reset();
    given_up_.reset();
    return;
  }
  ++slave.missing;
  if (sink_) sink_(Exchange{open_->bytes, {}, open_->time_us, 0, false, 0});
  given_up_ = std::exchange(open_, std::nullopt);
}

void LineTally::Pair(const WireFrame& request, const WireFrame& reply, int exception_code,
                     bool given_up) {
  SlaveTally& slave = slaves_[request.slave()];
  ++paired_;
  ++slave.replies;
  if (exception_code != 0) ++slave.exceptions;
  int64_t delay =
      reply.time_us - request.time_us - static_cast<int64_t>(reply.bytes.size()) * limits_.char_us;
  slave.slowest_reply_us = std::max(slave.slowest_reply_us, delay);
  bool late = given_up || delay > limits_.late_after_us;
  if (late) ++slave.late;
  // A reply after the master gave up was not missing after all.
  if (given_up) --slave.missing;
  if (sink_)
    sink_(
        Exchange{request.bytes, reply.bytes, request.time_us, reply.time_us, late, exception_code});
}

}  // namespace modbus::listen
