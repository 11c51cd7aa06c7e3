/*
 * Plays a serial line on a fake clock: nothing really sleeps, the calls only move now_ forward.
 * Write logs the frame, lets its sending time pass and has Answer queue the reply in deliveries_
 * under its arrival time; WaitReadable jumps to the next arrival and Read takes what is due.
 * Handles from Open share this state, so a reply still queued outlives the handle that asked for
 * it.
 */
#include "modbus/testing/scripted_line.h"

#include <algorithm>
#include <cstring>

namespace modbus::testing {

namespace {

// Holds only a reference, so the ScriptedLine must outlive its handles.
class Handle : public RtuLine {
 public:
  explicit Handle(ScriptedLine& line) : line_(line) {}
  Clock::time_point Now() override { return line_.now(); }
  Wait WaitReadable(Clock::time_point until) override { return line_.WaitReadable(until); }
  ssize_t Read(uint8_t* into, size_t size) override { return line_.Read(into, size); }
  bool Write(const Bytes& bytes) override { return line_.Write(bytes); }
  void SleepUntil(Clock::time_point until) override { line_.SleepUntil(until); }

 private:
  ScriptedLine& line_;
};

}  // namespace

std::unique_ptr<RtuLine> ScriptedLine::Open() { return std::make_unique<Handle>(*this); }

RtuLine::Wait ScriptedLine::WaitReadable(Clock::time_point until) {
  // |until| may already have passed; comparing with now_ as well still reports bytes that are
  // waiting.
  if (!deliveries_.empty() && deliveries_.begin()->first <= std::max(until, now_)) {
    now_ = std::max(now_, deliveries_.begin()->first);
    return RtuLine::Wait::kReadable;
  }
  now_ = std::max(now_, until);
  return RtuLine::Wait::kTimedOut;
}

ssize_t ScriptedLine::Read(uint8_t* into, size_t size) {
  size_t n = 0;
  // Everything due is joined into one read, so a copy that has arrived by now follows the reply
  // without a break.
  while (!deliveries_.empty() && deliveries_.begin()->first <= now_) {
    Bytes& bytes = deliveries_.begin()->second;
    size_t take = std::min(size - n, bytes.size());
    std::memcpy(into + n, bytes.data(), take);
    n += take;
    if (take < bytes.size()) {
      // The unread tail keeps its arrival time, so the next Read starts with it.
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(take));
      break;
    }
    deliveries_.erase(deliveries_.begin());
  }
  return static_cast<ssize_t>(n);
}

bool ScriptedLine::Write(const Bytes& bytes) {
  writes_.push_back({now_, bytes});
  // As tcdrain on a real port: back once the characters have left.
  now_ += CharactersTime(bytes.size());
  Answer(bytes, now_);
  return true;
}

void ScriptedLine::Answer(const Bytes& request, Clock::time_point left) {
  auto it = starters_.find(request[0]);
  if (it == starters_.end() || request[1] != 4) return;
  const StarterScript& script = it->second;
  // Counted even if the script then stays silent, so its numbering moves on with each request.
  const int nth = asked_[request[0]]++;
  if (!script.answers(nth)) return;
  FrameRequest asked{request[0], 4, request[2] << 8 | request[3], request[4] << 8 | request[5]};
  std::vector<uint16_t> words;
  for (int i = 0; i < asked.count; ++i)
    words.push_back(RegisterValue(asked.address + i, script.changing ? nth : 0));
  Bytes reply = RtuFrame(asked.slave, ReplyPdu(asked, words.data()));
  const milliseconds extra =
      asked.address == script.late_register ? script.register_late : milliseconds(0);
  Clock::time_point at =
      left + script.turnaround + script.late + extra + CharactersTime(reply.size());
  deliveries_.insert({at, reply});
  // The generator has a fixed seed, so the gaps are the same on each run.
  if (script.copy_max.count() > 0) {
    std::uniform_int_distribution<int> gap(static_cast<int>(script.copy_min.count()),
                                           static_cast<int>(script.copy_max.count()));
    deliveries_.insert({at + milliseconds(gap(random_)), reply});
  }
}

}  // namespace modbus::testing
