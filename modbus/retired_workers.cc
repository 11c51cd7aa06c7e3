#include "modbus/retired_workers.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "modbus/device_session.h"

namespace modbus {

namespace {

// A stopped worker's last request, the settling of the line after it, and
// the remaining words of a value it was writing.
constexpr std::chrono::milliseconds kExitWait(3 * DeviceSession::kMaxTimeoutMs);

struct Retired {
  std::jthread thread;
  std::shared_ptr<std::atomic<bool>> finished;
};

struct Registry {
  std::mutex mutex;
  std::vector<Retired> threads;
};

// Never destroyed: a detached worker may still reach it during exit.
Registry& TheRegistry() {
  static Registry* registry = [] {
    std::atexit([] { WaitForRetiredWorkers(kExitWait); });
    return new Registry;
  }();
  return *registry;
}

// Moves the threads that have ended out of |threads|, for joining outside
// the registry's lock.
std::vector<Retired> TakeEnded(std::vector<Retired>& threads) {
  std::vector<Retired> ended;
  for (auto it = threads.begin(); it != threads.end();) {
    if (it->finished->load()) {
      ended.push_back(std::move(*it));
      it = threads.erase(it);
    } else {
      ++it;
    }
  }
  return ended;
}

}  // namespace

void RetireWorkerThread(std::jthread thread, std::shared_ptr<std::atomic<bool>> finished) {
  Registry& registry = TheRegistry();
  std::vector<Retired> ended;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    ended = TakeEnded(registry.threads);
    if (thread.joinable()) registry.threads.push_back({std::move(thread), std::move(finished)});
  }
  // Their bodies have returned: these joins only wait for the thread's exit.
  for (Retired& r : ended) r.thread.join();
}

void WaitForRetiredWorkers(std::chrono::milliseconds limit) {
  Registry& registry = TheRegistry();
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    std::vector<Retired> ended;
    bool empty = false;
    {
      std::lock_guard<std::mutex> lock(registry.mutex);
      ended = TakeEnded(registry.threads);
      empty = registry.threads.empty();
    }
    for (Retired& r : ended) r.thread.join();
    if (empty) return;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (Retired& r : registry.threads) r.thread.detach();
  registry.threads.clear();
}

int RetiredWorkerCount() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return static_cast<int>(registry.threads.size());
}

}  // namespace modbus
