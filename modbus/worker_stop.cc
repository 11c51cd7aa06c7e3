/*
 * Keeps a per-thread chain of stop tokens and answers whether work on the calling thread should
 * end. A scope links itself in front when built and restores its predecessor when destroyed, so
 * scopes must end in reverse order on the thread that made them.
 */
#include "modbus/worker_stop.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace modbus {

namespace {

thread_local WorkerStopScope* innermost_stop_scope = nullptr;

}  // namespace

WorkerStopScope::WorkerStopScope(std::stop_token stop)
    : stop_(std::move(stop)), previous_(innermost_stop_scope) {
  innermost_stop_scope = this;
}

WorkerStopScope::~WorkerStopScope() { innermost_stop_scope = previous_; }

bool WorkerStopRequested() {
  // Outer scopes count too, so a nested scope cannot hide a stop.
  for (WorkerStopScope* scope = innermost_stop_scope; scope; scope = scope->previous_) {
    if (scope->stop_.stop_requested()) return true;
  }
  return false;
}

bool StopRequested(const std::stop_token& stop) {
  return stop.stop_requested() || WorkerStopRequested();
}

bool PauseUnlessStopped(int ms, const std::stop_token& stop) {
  // Short slices keep a cancelled worker from sleeping through its stop.
  constexpr auto kSlice = std::chrono::milliseconds(5);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    if (StopRequested(stop)) return false;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    // A 12 ms pause sleeps about 5, 5 and 2 ms.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kSlice, deadline - now));
  }
}

}  // namespace modbus
