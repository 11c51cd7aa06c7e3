// One listening session on a serial line: a worker opens the port read-only
// (ListenPort), finds its settings from the traffic unless they are given,
// then cuts, pairs and counts frames until stopped. Pages read its state,
// the exchanges heard since a sequence number, and save what was heard as a
// capture file. Thread-safe: the worker adds under the lock, pages read.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "modbus/listen/capture_file.h"
#include "modbus/listen/line_tally.h"
#include "modbus/listen/settings_guess.h"

namespace modbus::listen {

// kCapture: what a capture file holds, opened again.
enum class ListenState { kIdle, kOpening, kDetecting, kListening, kFailed, kCapture };

struct HeardExchange {
  uint64_t sequence = 0;
  int64_t time_ms = 0;  // wall clock of the request
  Exchange exchange;    // times on the steady clock
};

struct ListenSnapshot {
  ListenState state = ListenState::kIdle;
  std::string port;
  std::string settings;          // "19200 8E1", "" until known
  std::string evidence;          // "42 valid frames at 19200 8E1", "" when the settings were given
  uint64_t evidence_frames = 0;  // the valid frames of the evidence
  std::string message;           // why it failed
  std::map<int, SlaveTally> slaves;
  uint64_t valid_frames = 0;
  uint64_t junk_bytes = 0;
  std::vector<HeardExchange> exchanges;  // since the sequence asked for
  uint64_t next_sequence = 1;
};

class ListenSession {
 public:
  // How long a read waits at most: the bound on how late Stop returns.
  static constexpr int kReadSliceMs = 50;
  static constexpr size_t kKeptExchanges = 5000;
  static constexpr size_t kKeptFrames = 200'000;

  ListenSession() = default;
  ~ListenSession();
  ListenSession(const ListenSession&) = delete;
  ListenSession& operator=(const ListenSession&) = delete;

  // Starts listening on |path|; with no |settings| they are found from the
  // traffic first. Refused while a session runs.
  Outcome Start(const std::string& path, std::optional<ReceiverSettings> settings);
  void Stop();
  // Stops listening and shows what the capture file at |path| holds, cut,
  // paired and counted as if heard.
  Outcome OpenCapture(const std::string& path);
  ListenSnapshot Snapshot(uint64_t after, size_t max) const;
  // Saves every frame heard (requests, replies and junk) as pcapng.
  Outcome Save(const std::string& path) const;

 private:
  void Reset(ListenState state, const std::string& port) REQUIRES(mutex_);
  void Run(std::stop_token stop, std::string path, std::optional<ReceiverSettings> settings);
  void Fail(const std::string& message);
  void Heard(const WireFrame& frame);
  void Paired(const Exchange& exchange);

  mutable base::Mutex mutex_;
  ListenState state_ GUARDED_BY(mutex_) = ListenState::kIdle;
  std::string port_ GUARDED_BY(mutex_);
  std::string settings_ GUARDED_BY(mutex_);
  std::string evidence_ GUARDED_BY(mutex_);
  uint64_t evidence_frames_ GUARDED_BY(mutex_) = 0;
  std::string message_ GUARDED_BY(mutex_);
  std::map<int, SlaveTally> slaves_ GUARDED_BY(mutex_);
  uint64_t valid_frames_ GUARDED_BY(mutex_) = 0;
  uint64_t junk_bytes_ GUARDED_BY(mutex_) = 0;
  std::deque<HeardExchange> exchanges_ GUARDED_BY(mutex_);
  uint64_t next_sequence_ GUARDED_BY(mutex_) = 1;
  std::deque<CapturedFrame> frames_ GUARDED_BY(mutex_);
  int64_t steady_to_wall_us_ GUARDED_BY(mutex_) = 0;
  std::jthread worker_;  // started and joined on the caller's thread only
};

}  // namespace modbus::listen
