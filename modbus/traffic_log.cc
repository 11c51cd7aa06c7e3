/*
 * Keeps the latest exchanges in a ring buffer and counts all of them for the session and
 * last-minute figures. Add feeds the totals and the minute samples first and the ring only when
 * not paused, so a pause stops the record list but not the statistics. A stored record's sequence
 * number also fixes its slot, which lets Since find records by number and Clear drop them by
 * moving first_ up to next_. Methods that use this state lock mutex_, while DropOldMinuteSamples
 * relies on its caller's lock.
 */
#include "modbus/traffic_log.h"

#include <algorithm>
#include <cmath>

namespace modbus {
namespace {

constexpr int64_t kMinuteMs = 60000;
// Beyond any time-out a page can set; longer round trips share the last bucket.
constexpr double kLongestRoundTripUs = 120e6;
// Buckets 2 % wide: percentiles of a day-long session in a few kilobytes.
constexpr double kBucketRatio = 1.02;

// 1-based nearest rank of the |percent| percentile among |n| values.
uint64_t Rank(uint64_t n, int percent) { return std::max<uint64_t>(1, (n * percent + 99) / 100); }

// An exception is a reply as well, so its round trip counts in the response times.
bool Answered(TrafficOutcome outcome) {
  return outcome == TrafficOutcome::kOk || outcome == TrafficOutcome::kException;
}

constexpr uint8_t kIllegalDataAddress = 2;

// Exact figures of a short list (the last minute).
TrafficFigures FiguresOf(std::vector<uint32_t> answered, uint64_t requests,
                         const std::array<uint64_t, kTrafficOutcomeCount>& outcomes,
                         uint64_t expected) {
  TrafficFigures figures;
  figures.requests = requests;
  figures.outcomes = outcomes;
  figures.expected = expected;
  // front() and back() below need at least one value.
  if (answered.empty()) return figures;
  std::sort(answered.begin(), answered.end());
  RoundTrips& r = figures.round_trips;
  r.answered = answered.size();
  r.min_us = answered.front();
  r.max_us = answered.back();
  // Rank counts from 1, hence the -1. Of 10 sorted values the median is the 5th and the 95th
  // percentile the 10th.
  r.median_us = answered[Rank(answered.size(), 50) - 1];
  r.p95_us = answered[Rank(answered.size(), 95) - 1];
  return figures;
}

}  // namespace

// While probing, silence or "illegal data address" is a normal finding. Other outcomes, such as a
// bad CRC, count as usual even for a probe.
bool ExpectedOfProbing(const TrafficRecord& record) {
  if (!record.probe) return false;
  return record.outcome == TrafficOutcome::kTimeout ||
         (record.outcome == TrafficOutcome::kException &&
          record.exception_code == kIllegalDataAddress);
}

// traffic_json.cc uses these strings both as the value of "outcome" and as member names of the
// figures, so changing one changes the JSON.
const char* OutcomeName(TrafficOutcome outcome) {
  switch (outcome) {
    case TrafficOutcome::kOk:
      return "ok";
    case TrafficOutcome::kTimeout:
      return "timeout";
    case TrafficOutcome::kBadCrc:
      return "badCrc";
    case TrafficOutcome::kException:
      return "exception";
    case TrafficOutcome::kTruncated:
      return "truncated";
    case TrafficOutcome::kMalformed:
      return "malformed";
    case TrafficOutcome::kUnproven:
      return "unproven";
    case TrafficOutcome::kPortError:
      return "portError";
  }
  return "";
}

const char* ExceptionName(int code) {
  switch (code) {
    case 1:
      return "Illegal function";
    case 2:
      return "Illegal data address";
    case 3:
      return "Illegal data value";
    case 4:
      return "Server device failure";
    case 5:
      return "Acknowledge";
    case 6:
      return "Server device busy";
    case 7:
      return "Negative acknowledge";
    case 8:
      return "Memory parity error";
    case 10:
      return "Gateway path unavailable";
    case 11:
      return "Gateway target device failed to respond";
    default:
      return "";
  }
}

// Session-long response times in logarithmic buckets: bounded memory,
// percentiles within 2 %.
class TrafficLog::Histogram {
 public:
  // 120 s falls in bucket 940, so there are 941 counters however long the session lasts.
  Histogram() : buckets_(BucketOf(kLongestRoundTripUs) + 1, 0) {}

  void Add(uint32_t us) {
    ++buckets_[std::min(BucketOf(us), buckets_.size() - 1)];
    // The first value is taken as it is; compared with the initial 0, the minimum would never
    // rise.
    r_.min_us = r_.answered ? std::min(r_.min_us, us) : us;
    r_.max_us = std::max(r_.max_us, us);
    ++r_.answered;
  }

  RoundTrips Summary() const {
    RoundTrips r = r_;
    if (!r.answered) return r;
    r.median_us = Percentile(50);
    r.p95_us = Percentile(95);
    return r;
  }

 private:
  // Bucket 0 holds times below 1 us; bucket i from 1 on covers 1.02^(i-1) up to 1.02^i. 1000 us
  // falls in bucket 349, which starts near 984.
  static size_t BucketOf(double us) {
    return us < 1 ? 0 : 1 + static_cast<size_t>(std::log(us) / std::log(kBucketRatio));
  }

  uint32_t Percentile(int percent) const {
    uint64_t rank = Rank(r_.answered, percent);
    uint64_t seen = 0;
    // Adds up the counts from the shortest times until the wanted rank is reached.
    for (size_t i = 0; i < buckets_.size(); ++i) {
      seen += buckets_[i];
      if (seen < rank) continue;
      // The bucket's middle, never outside what was seen.
      double middle = i == 0 ? 0 : std::pow(kBucketRatio, i - 1) * (1 + kBucketRatio) / 2;
      // A single answer of 1000 us has a bucket middle of about 994; clamping to the exact minimum
      // and maximum gives 1000 again.
      return std::clamp(static_cast<uint32_t>(std::lround(middle)), r_.min_us, r_.max_us);
    }
    return r_.max_us;
  }

  std::vector<uint32_t> buckets_;
  RoundTrips r_;
};

// The session's running counts, kept once for the whole line and once per slave.
struct TrafficLog::Totals {
  uint64_t requests = 0;
  std::array<uint64_t, kTrafficOutcomeCount> outcomes{};
  uint64_t expected = 0;
  Histogram round_trips;

  void Add(const TrafficRecord& record) {
    ++requests;
    // A record goes either to |expected| or to its outcome, so those counts together equal
    // |requests|. An expected exception still adds its round trip below.
    if (ExpectedOfProbing(record)) {
      ++expected;
    } else {
      ++outcomes[static_cast<int>(record.outcome)];
    }
    if (Answered(record.outcome)) round_trips.Add(record.round_trip_us);
  }
  TrafficFigures Figures() const {
    TrafficFigures figures;
    figures.requests = requests;
    figures.outcomes = outcomes;
    figures.expected = expected;
    figures.round_trips = round_trips.Summary();
    return figures;
  }
};

// At least 1, because slots are computed modulo the capacity.
TrafficLog::TrafficLog(size_t capacity)
    : capacity_(std::max<size_t>(1, capacity)), line_totals_(std::make_unique<Totals>()) {}

// Defined here, where Totals is complete, as the unique_ptr members need that to delete it.
TrafficLog::~TrafficLog() = default;

void TrafficLog::Add(TrafficRecord record) {
  base::MutexLock lock(mutex_);
  line_totals_->Add(record);
  std::unique_ptr<Totals>& device = device_totals_[record.slave];
  if (!device) device = std::make_unique<Totals>();
  device->Add(record);
  DropOldMinuteSamples(record.time_ms);
  minute_.push_back({record.time_ms, record.round_trip_us, record.slave, record.outcome,
                     ExpectedOfProbing(record)});
  // Leaves before a sequence number is taken, so a pause makes no gap in the numbering.
  if (paused_) return;

  record.sequence = next_++;
  // With a capacity of 100, sequence 101 goes to slot 0 and overwrites sequence 1. The buffer
  // grows by one record at a time until it is full.
  size_t slot = (record.sequence - 1) % capacity_;
  if (ring_.size() <= slot) {
    ring_.push_back(std::move(record));
  } else {
    ring_[slot] = std::move(record);
  }
  // The oldest number still held: at capacity 100, once next_ is 102, first_ becomes 2.
  if (next_ - first_ > capacity_) first_ = next_ - capacity_;
}

TrafficLog::Slice TrafficLog::Since(uint64_t after, size_t max) const {
  base::MutexLock lock(mutex_);
  Slice slice;
  slice.first = first_;
  slice.next = next_;
  // |after| is the last number the caller has. If the records following it were overwritten,
  // reading resumes at the oldest one left, and slice.first shows the gap.
  uint64_t from = std::max(after + 1, first_);
  uint64_t to = next_;
  if (from >= to) return slice;
  to = std::min<uint64_t>(to, from + max);
  slice.records.reserve(to - from);
  for (uint64_t n = from; n < to; ++n) slice.records.push_back(ring_[(n - 1) % capacity_]);
  return slice;
}

void TrafficLog::SetPaused(bool paused) {
  base::MutexLock lock(mutex_);
  paused_ = paused;
}

bool TrafficLog::paused() const {
  base::MutexLock lock(mutex_);
  return paused_;
}

void TrafficLog::Clear() {
  base::MutexLock lock(mutex_);
  // The numbering goes on instead of restarting, so a reader's last number stays valid and no
  // number is used twice.
  first_ = next_;
  // Slot positions follow the sequence numbers, so the buffer is kept as it
  // is; its records are simply no longer reachable.
  line_totals_ = std::make_unique<Totals>();
  device_totals_.clear();
  minute_.clear();
}

// A sample exactly 60000 ms old is dropped. The loop stops at the first younger one, so it counts
// on samples being added in time order.
void TrafficLog::DropOldMinuteSamples(int64_t now_ms) const {
  while (!minute_.empty() && minute_.front().time_ms <= now_ms - kMinuteMs) minute_.pop_front();
}

TrafficStatistics TrafficLog::Statistics(int64_t now_ms) const {
  base::MutexLock lock(mutex_);
  TrafficStatistics statistics;
  statistics.session = line_totals_->Figures();
  for (const auto& [slave, totals] : device_totals_) {
    statistics.device_session[slave] = totals->Figures();
  }
  // Add trims only when traffic arrives; after a quiet spell the old samples have to go here,
  // before they are counted.
  DropOldMinuteSamples(now_ms);
  // Splits expected and other outcomes as Totals does, but keeps each answered time, so the
  // minute's percentiles are exact.
  struct Window {
    uint64_t requests = 0;
    std::array<uint64_t, kTrafficOutcomeCount> outcomes{};
    uint64_t expected = 0;
    std::vector<uint32_t> answered;
    void Add(const MinuteSample& sample) {
      ++requests;
      if (sample.expected) {
        ++expected;
      } else {
        ++outcomes[static_cast<int>(sample.outcome)];
      }
      if (Answered(sample.outcome)) answered.push_back(sample.round_trip_us);
    }
  };
  Window line;
  std::map<int, Window> devices;
  for (const MinuteSample& sample : minute_) {
    line.Add(sample);
    devices[sample.slave].Add(sample);
  }
  statistics.last_minute =
      FiguresOf(std::move(line.answered), line.requests, line.outcomes, line.expected);
  // Only devices with a sample in the last minute get an entry, so a reader must be ready to find
  // none.
  for (auto& [slave, window] : devices) {
    statistics.device_last_minute[slave] =
        FiguresOf(std::move(window.answered), window.requests, window.outcomes, window.expected);
  }
  return statistics;
}

}  // namespace modbus
