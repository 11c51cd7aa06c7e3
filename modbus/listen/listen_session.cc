/*
 * A worker thread turns the port's bytes into frames and request/reply pairs, and callers read
 * copies of the results under mutex_. Start launches Run, which opens the port, searches for the
 * settings when none are given, then passes each read through a FrameSplitter and a LineTally;
 * Heard and Paired store what comes out. OpenCapture sends a file's frames down the same path on
 * the caller's thread. Both join an earlier worker through Stop before they reset the shared
 * state.
 */
#include "modbus/listen/listen_session.h"

#include <chrono>

#include "modbus/listen/frame_splitter.h"
#include "modbus/listen/listen_port.h"

namespace modbus::listen {

namespace {

// Bytes still waiting for the rest of a frame after this much quiet are junk.
constexpr int64_t kSilenceUs = 50'000;

int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t WallUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ListenSession::~ListenSession() { Stop(); }

Outcome ListenSession::Start(const std::string& path, std::optional<ReceiverSettings> settings) {
  {
    base::MutexLock lock(mutex_);
    if (state_ != ListenState::kIdle && state_ != ListenState::kFailed &&
        state_ != ListenState::kCapture)
      return Outcome::Failure(query::kHandlerState, "Already listening to " + port_);
  }
  // A worker that failed has ended but is still joinable. Stop takes mutex_ itself, so it runs
  // between the two locked sections.
  Stop();
  base::MutexLock lock(mutex_);
  Reset(ListenState::kOpening, path);
  settings_ = settings ? settings->Text() : "";
  // Taken once per session, so a later change of the wall clock cannot reorder the stored times.
  // With the wall at 9,000,000 and the steady clock at 2,000,000 the offset is 7,000,000, and a
  // frame heard at steady 2,500,000 is stored as 9,500,000.
  steady_to_wall_us_ = WallUs() - SteadyUs();
  worker_ =
      std::jthread([this, path, settings](std::stop_token stop) { Run(stop, path, settings); });
  return Outcome::Success();
}

// Leaves next_sequence_ alone: a page that last saw exchange 120 still gets the next session's,
// which start at 121. The clock offset is left to the caller to set.
void ListenSession::Reset(ListenState state, const std::string& port) {
  state_ = state;
  port_ = port;
  settings_.clear();
  evidence_.clear();
  evidence_frames_ = 0;
  message_.clear();
  slaves_.clear();
  valid_frames_ = junk_bytes_ = 0;
  exchanges_.clear();
  frames_.clear();
}

// The file is read before Stop, so one that cannot be read leaves a running session as it was.
Outcome ListenSession::OpenCapture(const std::string& path) {
  Result<std::vector<CapturedFrame>> read = ReadCapture(path);
  if (!read.ok()) return read.outcome;
  Stop();
  {
    base::MutexLock lock(mutex_);
    Reset(ListenState::kCapture, path);
    steady_to_wall_us_ = 0;  // the file's times are wall-clock times
  }
  // Each packet is one frame as it went on the wire: fed one by one, with
  // the quiet between them, they split and pair as when they were heard.
  FrameSplitter splitter;
  LineTally tally({}, [this](const Exchange& exchange) { Paired(exchange); });
  auto take = [&] {
    for (const WireFrame& found : splitter.Take()) {
      tally.Add(found);
      Heard(found);
    }
  };
  for (const CapturedFrame& frame : read.value) {
    // The clock moves up to this packet's time before its bytes go in, so leftovers from before a
    // long gap are not joined to it.
    splitter.Flush(frame.time_us, kSilenceUs);
    take();
    if (tally.Tick(frame.time_us)) splitter.ForgetRequest();
    splitter.Feed(frame.bytes.data(), frame.bytes.size(), frame.time_us);
    take();
  }
  // No more bytes will come, so a zero silence limit at the latest possible time pushes out
  // whatever is still waiting.
  splitter.Flush(INT64_MAX, 0);
  take();
  base::MutexLock lock(mutex_);
  slaves_ = tally.slaves();
  valid_frames_ = tally.valid_frames();
  junk_bytes_ = tally.junk_bytes();
  return Outcome::Success();
}

// Joins before locking: the worker takes mutex_ on its way out, so holding it here would deadlock.
// A failure or an opened capture stays on show; other states become idle.
void ListenSession::Stop() {
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
  base::MutexLock lock(mutex_);
  if (state_ != ListenState::kFailed && state_ != ListenState::kCapture)
    state_ = ListenState::kIdle;
}

void ListenSession::Fail(const std::string& message) {
  base::MutexLock lock(mutex_);
  state_ = ListenState::kFailed;
  message_ = message;
}

void ListenSession::Run(std::stop_token stop, std::string path,
                        std::optional<ReceiverSettings> settings) {
  ListenPort port;
  if (Outcome opened = port.Open(path); !opened) return Fail(opened.text);
  if (!settings) {
    {
      base::MutexLock lock(mutex_);
      state_ = ListenState::kDetecting;
    }
    GuessOptions options;
    // Each read returns within kReadSliceMs, so a stop ends the search soon.
    Result<SettingsEvidence> found = GuessSettings(&port, UsualSettings(), options, [&stop] {
      return stop.stop_requested() ? INT64_MAX : SteadyUs();
    });
    // A search cut short proves nothing about the line, so its result is dropped instead of being
    // reported as a failure.
    if (stop.stop_requested()) return;
    if (!found.ok()) return Fail(found.outcome.text);
    settings = found.value.settings;
    base::MutexLock lock(mutex_);
    evidence_ = found.value.Text();
    evidence_frames_ = found.value.valid_frames;
  }
  // Needed after a search too: it may have ended on a later candidate than the one it chose.
  if (Outcome configured = port.Configure(*settings); !configured) return Fail(configured.text);
  {
    base::MutexLock lock(mutex_);
    settings_ = settings->Text();
    state_ = ListenState::kListening;
  }
  FrameSplitter splitter;
  TallyLimits limits;
  limits.char_us = settings->CharUs();
  LineTally tally(limits, [this](const Exchange& exchange) { Paired(exchange); });
  while (!stop.stop_requested()) {
    Bytes chunk;
    if (Outcome read = port.Read(kReadSliceMs, &chunk); !read) return Fail(read.text);
    int64_t now = SteadyUs();
    splitter.Feed(chunk.data(), chunk.size(), now);
    // An empty read means a quiet slice; while bytes keep coming there is no silence to measure.
    if (chunk.empty()) splitter.Flush(now, kSilenceUs);
    for (const WireFrame& frame : splitter.Take()) {
      tally.Add(frame);
      Heard(frame);
    }
    // Runs after empty reads as well, so time passes for the tally on a quiet line. mutex_ is not
    // held here, since the tally's callback, Paired, locks it.
    if (tally.Tick(now)) splitter.ForgetRequest();
    base::MutexLock lock(mutex_);
    slaves_ = tally.slaves();
    valid_frames_ = tally.valid_frames();
    junk_bytes_ = tally.junk_bytes();
  }
}

void ListenSession::Heard(const WireFrame& frame) {
  base::MutexLock lock(mutex_);
  frames_.push_back(
      {frame.time_us + steady_to_wall_us_, frame.bytes, frame.kind == WireKind::kRequest});
  if (frames_.size() > kKeptFrames) frames_.pop_front();
}

void ListenSession::Paired(const Exchange& exchange) {
  base::MutexLock lock(mutex_);
  exchanges_.push_back(
      {next_sequence_++, (exchange.request_time_us + steady_to_wall_us_) / 1000, exchange});
  // Drops the oldest: after 5,003 exchanges in one session that began at 1, sequences 4 to 5,003
  // remain.
  if (exchanges_.size() > kKeptExchanges) exchanges_.pop_front();
}

ListenSnapshot ListenSession::Snapshot(uint64_t after, size_t max) const {
  base::MutexLock lock(mutex_);
  ListenSnapshot snapshot;
  snapshot.state = state_;
  snapshot.port = port_;
  snapshot.settings = settings_;
  snapshot.evidence = evidence_;
  snapshot.evidence_frames = evidence_frames_;
  snapshot.message = message_;
  snapshot.slaves = slaves_;
  snapshot.valid_frames = valid_frames_;
  snapshot.junk_bytes = junk_bytes_;
  snapshot.next_sequence = next_sequence_;
  for (const HeardExchange& heard : exchanges_) {
    if (heard.sequence <= after) continue;
    // Stops at the oldest |max| matches, so a caller goes on from the last sequence it received,
    // not from next_sequence. With 4 to 10 kept, after 6 and max 2 give 7 and 8; asking after 8
    // gives 9 and 10.
    if (snapshot.exchanges.size() >= max) break;
    snapshot.exchanges.push_back(heard);
  }
  return snapshot;
}

Outcome ListenSession::Save(const std::string& path) const {
  std::vector<CapturedFrame> frames;
  std::string line;
  {
    base::MutexLock lock(mutex_);
    // Copied under the lock and written after it, so a slow disk does not hold up the worker.
    frames.assign(frames_.begin(), frames_.end());
    line = port_ + " " + settings_;
  }
  if (frames.empty())
    return Outcome::Failure(query::kHandlerState,
                            "Nothing was heard yet: there is nothing to save");
  return WriteCapture(path, line, frames);
}

}  // namespace modbus::listen
