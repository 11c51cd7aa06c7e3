// A serial line played in test time: a fake clock, and simulated starters
// that answer the frames written to it, each by a script (when it answers,
// how late, whether the line copies the reply). Every register holds a value
// that names it (register * 10 plus a changing last digit), so a value
// taken from another request's reply shows, and two reads of the same
// register rarely carry the same bytes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "modbus/frame_bytes.h"
#include "modbus/rtu_line.h"

namespace modbus::testing {

using Clock = RtuLine::Clock;
using std::chrono::milliseconds;

// How one simulated starter answers.
struct StarterScript {
  milliseconds turnaround{5};  // after the request has left
  milliseconds late{0};        // added to every reply
  // The request's number (from 0, for this starter): answered or not.
  std::function<bool(int)> answers = [](int) { return true; };
  // The line delivers each reply again this long after it (0: never).
  milliseconds copy_min{0}, copy_max{0};
  bool changing = true;  // values change from read to read
  // One register's reads answered later still, by |register_late|.
  int late_register = -1;
  milliseconds register_late{0};
};

class ScriptedLine {
 public:
  explicit ScriptedLine(int character_us) : character_us_(character_us) {}

  void SetStarter(int slave, StarterScript script) { starters_[slave] = std::move(script); }
  StarterScript& Starter(int slave) { return starters_[slave]; }
  Clock::time_point now() const { return now_; }
  void Advance(Clock::duration by) { now_ += by; }
  // What was written, and when each write began.
  const std::vector<std::pair<Clock::time_point, Bytes>>& writes() const { return writes_; }
  Clock::duration CharactersTime(size_t n) const {
    return std::chrono::microseconds(character_us_ * static_cast<long>(n));
  }

  // A fresh handle on the same line, as a reopened port's descriptor is.
  std::unique_ptr<RtuLine> Open();

  // The RtuLine calls.
  RtuLine::Wait WaitReadable(Clock::time_point until);
  ssize_t Read(uint8_t* into, size_t size);
  bool Write(const Bytes& bytes);
  void SleepUntil(Clock::time_point until) { now_ = std::max(now_, until); }

 private:
  void Answer(const Bytes& request, Clock::time_point left);

  int character_us_;
  Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);
  std::map<int, StarterScript> starters_;
  std::map<int, int> asked_;  // requests each starter has had
  std::multimap<Clock::time_point, Bytes> deliveries_;
  std::vector<std::pair<Clock::time_point, Bytes>> writes_;
  std::mt19937 random_{7};
};

// RTS as the exchange switched it, with the time of each change.
class FakeModemLines : public ModemLines {
 public:
  explicit FakeModemLines(const ScriptedLine& line) : line_(line) {}
  bool SetRts(bool up) override {
    changes_->push_back({line_.now(), up});
    return true;
  }
  using Changes = std::vector<std::pair<Clock::time_point, bool>>;
  std::shared_ptr<Changes> changes() const { return changes_; }

 private:
  const ScriptedLine& line_;
  std::shared_ptr<Changes> changes_ = std::make_shared<Changes>();
};

// The value register |reg| holds at its |nth| read.
inline uint16_t RegisterValue(int reg, int nth) {
  return static_cast<uint16_t>(reg * 10 + nth % 7);
}

}  // namespace modbus::testing
