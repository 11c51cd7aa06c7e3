// One bus command's place in line. Bus commands run on worker threads, each
// waiting for the command sent before it to end, so a page's commands reach
// the bus in the order it sent them while the main loop waits for none of
// them. Thread-safe.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

namespace modbus {

class CommandTurn {
 public:
  // The command has ended (answered, failed or stopped): the next may start.
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    ended_.notify_all();
  }
  // Waits until Finish(); false when |stop| came first.
  bool WaitUntilFinished(std::stop_token stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait(lock, stop, [this] { return finished_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any ended_;
  bool finished_ = false;
};

// Finishes a turn when it goes out of scope, however the command ends.
class FinishTurnOnExit {
 public:
  explicit FinishTurnOnExit(std::shared_ptr<CommandTurn> turn) : turn_(std::move(turn)) {}
  ~FinishTurnOnExit() { turn_->Finish(); }
  FinishTurnOnExit(const FinishTurnOnExit&) = delete;
  FinishTurnOnExit& operator=(const FinishTurnOnExit&) = delete;

 private:
  std::shared_ptr<CommandTurn> turn_;
};

}  // namespace modbus
