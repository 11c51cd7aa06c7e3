// The communication log: every request the session made, with its bytes,
// round trip and outcome, in a bounded ring buffer that pages read
// incrementally by sequence number, and the line's statistics (per device
// and for the whole line, over the session and over the last minute).
// Thread-safe: the session adds from its workers, pages read on the UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "modbus/frame_bytes.h"

namespace modbus {

enum class TrafficOutcome : uint8_t {
  kOk,
  kTimeout,
  kBadCrc,
  kException,
  kTruncated,
  kMalformed,
  kPortError,
  kUnproven,  // a reply came that could not be shown to answer this request
};
inline constexpr int kTrafficOutcomeCount = 8;

// "ok", "timeout", "badCrc", "exception", "truncated", "malformed", "portError",
// "unproven".
const char* OutcomeName(TrafficOutcome outcome);
// English name of a Modbus exception code ("Illegal data address"), "" when unknown.
const char* ExceptionName(int code);

struct TrafficRecord {
  uint64_t sequence = 0;                    // set by the log
  int64_t time_ms = 0;                      // wall clock, milliseconds since the epoch
  std::shared_ptr<const std::string> line;  // "RTU /dev/ttyUSB0 19200 8E1", "TCP 10.0.0.5:502"
  uint8_t slave = 0;
  uint8_t function = 0;
  uint16_t address = 0;
  uint16_t count = 0;
  Bytes request;             // exactly as sent
  Bytes reply;               // as received; empty unless reply_known
  bool reply_known = false;  // false when no valid reply came (its bytes are not known)
  uint32_t round_trip_us = 0;
  TrafficOutcome outcome = TrafficOutcome::kOk;
  uint8_t exception_code = 0;
  int error_number = 0;  // errno of a port error
  // Sent by the program's own probing: identification, asked of every
  // address of a scan and of each register a model may hold its code in.
  bool probe = false;
};

// Whether |record| ended as its probing expects when nothing is wrong: an
// empty address stays silent, a model without the register refuses it
// (exception 2). Such a request is counted apart, never as a failure.
bool ExpectedOfProbing(const TrafficRecord& record);

// Response times in microseconds; all zero while nothing was answered.
struct RoundTrips {
  uint64_t answered = 0;
  uint32_t min_us = 0;
  uint32_t median_us = 0;
  uint32_t p95_us = 0;
  uint32_t max_us = 0;
};

struct TrafficFigures {
  uint64_t requests = 0;
  // Indexed by TrafficOutcome; requests that ended as their probing expects
  // are in |expected| instead.
  std::array<uint64_t, kTrafficOutcomeCount> outcomes{};
  uint64_t expected = 0;
  RoundTrips round_trips;
  uint64_t failures() const { return requests - outcomes[0] - expected; }
};

struct TrafficStatistics {
  TrafficFigures session;
  TrafficFigures last_minute;
  // Per slave address, only those that saw requests.
  std::map<int, TrafficFigures> device_session;
  std::map<int, TrafficFigures> device_last_minute;
};

class TrafficLog {
 public:
  static constexpr size_t kDefaultCapacity = 20000;

  explicit TrafficLog(size_t capacity = kDefaultCapacity);
  ~TrafficLog();
  TrafficLog(const TrafficLog&) = delete;
  TrafficLog& operator=(const TrafficLog&) = delete;

  // Counts |record| in the statistics and, unless paused, keeps it under the
  // next sequence number, dropping the oldest record once the log is full.
  void Add(TrafficRecord record);

  struct Slice {
    uint64_t first = 0;                  // oldest sequence number still held (== next when empty)
    uint64_t next = 0;                   // sequence number the next record will get
    std::vector<TrafficRecord> records;  // oldest first
  };
  // Records numbered above |after|, oldest first, at most |max|. A reader
  // that finds first > after + 1 has missed records the log dropped.
  Slice Since(uint64_t after, size_t max) const;

  void SetPaused(bool paused);
  bool paused() const;
  // Drops every record and the statistics; numbering continues.
  void Clear();
  size_t capacity() const { return capacity_; }

  TrafficStatistics Statistics(int64_t now_ms) const;

 private:
  class Histogram;
  struct Totals;
  struct MinuteSample {
    int64_t time_ms;
    uint32_t round_trip_us;
    uint8_t slave;
    TrafficOutcome outcome;
    bool expected;
  };
  void DropOldMinuteSamples(int64_t now_ms) const REQUIRES(mutex_);

  const size_t capacity_;
  mutable base::Mutex mutex_;
  std::vector<TrafficRecord> ring_ GUARDED_BY(mutex_);  // record n sits at (n - 1) % capacity_
  uint64_t first_ GUARDED_BY(mutex_) = 1;
  uint64_t next_ GUARDED_BY(mutex_) = 1;
  bool paused_ GUARDED_BY(mutex_) = false;
  std::unique_ptr<Totals> line_totals_ GUARDED_BY(mutex_);
  std::map<int, std::unique_ptr<Totals>> device_totals_ GUARDED_BY(mutex_);
  mutable std::deque<MinuteSample> minute_ GUARDED_BY(mutex_);
};

}  // namespace modbus
