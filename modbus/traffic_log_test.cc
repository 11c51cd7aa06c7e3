// The communication log's ring buffer, its incremental reads, pause and
// clear, the statistics, the outcome of libmodbus's error numbers and the
// JSON answers built from them.
#include "modbus/traffic_log.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <rapidjson/document.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <set>
#include <thread>

#include "modbus/traffic_json.h"
#include "modbus/traffic_recorder.h"

namespace modbus {
namespace {

// The log takes its time from the records and from the argument of Statistics, so a fixed instant
// makes the last-minute tests independent of the real clock.
constexpr int64_t kNow = 1'800'000'000'000;

// A record whose address tells which one it is.
TrafficRecord Numbered(uint64_t n, int slave = 1, TrafficOutcome outcome = TrafficOutcome::kOk,
                       uint32_t us = 1000, int64_t time_ms = kNow) {
  TrafficRecord record;
  record.time_ms = time_ms;
  record.slave = static_cast<uint8_t>(slave);
  record.function = 4;
  // The address has 16 bits, so it identifies a record only up to 65535.
  record.address = static_cast<uint16_t>(n);
  record.count = 1;
  // These bytes are the same for every record and do not follow |n|; the JSON test compares their
  // hex text.
  record.request = {1, 4, 0, 11, 0, 1, 0x40, 0x08};
  record.round_trip_us = us;
  record.outcome = outcome;
  return record;
}

TEST(TrafficLog, KeepsTheNewestRecordsAtItsBound) {
  TrafficLog log(5);
  // Twelve records in a log of five leave 8 to 12: next is 13, and first is 13 - 5 = 8.
  for (uint64_t n = 1; n <= 12; ++n) log.Add(Numbered(n));
  TrafficLog::Slice slice = log.Since(0, 100);
  EXPECT_EQ(slice.first, 8u);
  EXPECT_EQ(slice.next, 13u);
  ASSERT_EQ(slice.records.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(slice.records[i].sequence, 8 + i);
    // The address travels with the record while the log assigns the sequence, so checking both
    // shows that each slot holds the record its number promises.
    EXPECT_EQ(slice.records[i].address, 8 + i);
  }
  // A reader that stopped at 9 gets the rest, and only that.
  slice = log.Since(9, 100);
  ASSERT_EQ(slice.records.size(), 3u);
  EXPECT_EQ(slice.records.front().sequence, 10u);
  // 12 is the newest number, so a reader that has it gets nothing.
  EXPECT_TRUE(log.Since(12, 100).records.empty());
}

// A page reading in small slices while requests keep coming and the log
// wraps many times: every record is either read once, in order, or counted
// as dropped before the reader got to it.
TEST(TrafficLog, IncrementalReadsLoseAndDuplicateNothingWhileTheLogWraps) {
  // Small enough for the 16-bit address to stay unique, and sixty times the capacity of the log.
  constexpr uint64_t kTotal = 60000;
  TrafficLog log(1000);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (uint64_t n = 1; n <= kTotal; ++n) {
      log.Add(Numbered(n));
      // Gives the reader a chance to run between batches, so that reads and writes interleave.
      if (n % 64 == 0) std::this_thread::yield();
    }
    done = true;
  });
  uint64_t after = 0;
  uint64_t read = 0;
  uint64_t dropped = 0;
  while (true) {
    // The flag must be read before the slice. Read afterwards, it could turn true just after an
    // empty slice was taken, and the loop would end with the writer's last records unread.
    bool finished = done.load();
    TrafficLog::Slice slice = log.Since(after, 300);
    // With after at 100 and first at 151, records 101 to 150 are gone: 151 - 100 - 1 = 50.
    if (slice.first > after + 1) dropped += slice.first - after - 1;
    for (const TrafficRecord& record : slice.records) {
      // The slice must start right after the last record read, or at the oldest one held if that
      // is later, and go on without gaps; the pointer difference is the index in the slice.
      uint64_t expected = std::max(after + 1, slice.first) + (&record - slice.records.data());
      ASSERT_EQ(record.sequence, expected);
      ASSERT_EQ(record.address, static_cast<uint16_t>(record.sequence));
    }
    if (!slice.records.empty())
      after = slice.records.back().sequence;
    else if (slice.first > after + 1)
      after = slice.first - 1;
    read += slice.records.size();
    if (finished && slice.records.empty()) break;
  }
  writer.join();
  EXPECT_EQ(after, kTotal);
  // Each number was either read or counted as dropped, exactly once; a record delivered twice or
  // lost silently would upset the sum.
  EXPECT_EQ(read + dropped, kTotal);
  EXPECT_GT(read, 0u);
}

TEST(TrafficLog, PauseStopsRecordingButNotCountingAndClearStartsAfresh) {
  TrafficLog log(100);
  log.Add(Numbered(1));
  log.SetPaused(true);
  log.Add(Numbered(2));
  log.SetPaused(false);
  log.Add(Numbered(3));
  TrafficLog::Slice slice = log.Since(0, 100);
  ASSERT_EQ(slice.records.size(), 2u);
  EXPECT_EQ(slice.records[1].address, 3u);
  // The record added during the pause used up no number, so the third one gets sequence 2, while
  // the statistics below count all three.
  EXPECT_EQ(slice.records[1].sequence, 2u);
  EXPECT_EQ(log.Statistics(kNow).session.requests, 3u);

  log.Clear();
  EXPECT_TRUE(log.Since(0, 100).records.empty());
  EXPECT_EQ(log.Statistics(kNow).session.requests, 0u);
  log.Add(Numbered(4));
  // Two numbers were given out before Clear, so a reader that stopped at 2 finds the new record
  // without starting over.
  slice = log.Since(2, 100);
  ASSERT_EQ(slice.records.size(), 1u);
  EXPECT_EQ(slice.records[0].sequence, 3u);  // numbering goes on
}

TEST(TrafficLog, StatisticsPerDeviceAndForTheLine) {
  TrafficLog log(10);  // statistics cover more than the ring holds
  // Two minutes ago: counted for the session only.
  log.Add(Numbered(24, 3, TrafficOutcome::kBadCrc, 9000, kNow - 120000));
  // Slave 1: 1..20 ms answered, two time-outs; slave 3: one exception after 5 ms.
  for (uint32_t ms = 1; ms <= 20; ++ms) log.Add(Numbered(ms, 1, TrafficOutcome::kOk, ms * 1000));
  log.Add(Numbered(21, 1, TrafficOutcome::kTimeout, 100000));
  log.Add(Numbered(22, 1, TrafficOutcome::kTimeout, 100000));
  log.Add(Numbered(23, 3, TrafficOutcome::kException, 5000));

  TrafficStatistics s = log.Statistics(kNow);
  // One bad CRC, twenty answers, two time-outs and one exception make 24, of which all but the
  // twenty are failures. The ring holds only 10, so these counts cannot come from it.
  EXPECT_EQ(s.session.requests, 24u);
  EXPECT_EQ(s.session.failures(), 4u);
  EXPECT_EQ(s.session.outcomes[static_cast<int>(TrafficOutcome::kTimeout)], 2u);
  // The bad CRC is 120000 ms old and has left the window.
  EXPECT_EQ(s.last_minute.requests, 23u);
  EXPECT_EQ(s.last_minute.outcomes[static_cast<int>(TrafficOutcome::kBadCrc)], 0u);

  const RoundTrips& one = s.device_last_minute.at(1).round_trips;
  EXPECT_EQ(one.answered, 20u);  // time-outs are not response times
  EXPECT_EQ(one.min_us, 1000u);
  // Twenty sorted values: rank 10 is 10 ms and rank 19 is 19 ms, both exact.
  EXPECT_EQ(one.median_us, 10000u);
  EXPECT_EQ(one.p95_us, 19000u);
  EXPECT_EQ(one.max_us, 20000u);
  // The session's figures come from 2 % buckets.
  const RoundTrips& session_one = s.device_session.at(1).round_trips;
  EXPECT_EQ(session_one.min_us, 1000u);
  EXPECT_EQ(session_one.max_us, 20000u);
  // The tolerance is 2 % of the expected value. 10000 us falls into a bucket whose middle is about
  // 10079, well within 200.
  EXPECT_NEAR(session_one.median_us, 10000.0, 200.0);
  EXPECT_NEAR(session_one.p95_us, 19000.0, 380.0);
  EXPECT_EQ(s.device_session.at(3).requests, 2u);
  // The exception is the one answer here; the bad CRC is missing from this window and would not
  // count as an answer anyway.
  EXPECT_EQ(s.device_last_minute.at(3).round_trips.answered, 1u);
}

// A healthy demo bus has no failures: the scan's silent addresses and the
// identification's refused register (exception 2) are what probing expects.
// Anything else, probing or not, is a failure of its own kind.
TEST(TrafficLog, ExpectedProbingIsCountedApartFromFailures) {
  struct Case {
    bool probe;
    TrafficOutcome outcome;
    uint8_t exception_code;
    bool expected;
  };
  const Case cases[] = {
      {true, TrafficOutcome::kTimeout, 0, true},      // an empty address of a scan
      {true, TrafficOutcome::kException, 2, true},    // the model keeps its code elsewhere
      {true, TrafficOutcome::kException, 4, false},   // the device failed
      {true, TrafficOutcome::kBadCrc, 0, false},      // the line is noisy
      {false, TrafficOutcome::kTimeout, 0, false},    // a known starter fell silent
      {false, TrafficOutcome::kException, 2, false},  // a profile names a missing register
  };
  TrafficLog log;
  uint64_t n = 0;
  for (const Case& c : cases) {
    TrafficRecord record = Numbered(++n, 5, c.outcome);
    record.probe = c.probe;
    record.exception_code = c.exception_code;
    EXPECT_EQ(ExpectedOfProbing(record), c.expected) << n;
    log.Add(record);
  }
  log.Add(Numbered(++n, 5, TrafficOutcome::kOk));

  const TrafficStatistics s = log.Statistics(kNow);
  for (const TrafficFigures& f :
       {s.session, s.last_minute, s.device_session.at(5), s.device_last_minute.at(5)}) {
    EXPECT_EQ(f.requests, 7u);
    EXPECT_EQ(f.expected, 2u);
    EXPECT_EQ(f.failures(), 4u);
    EXPECT_EQ(f.outcomes[static_cast<int>(TrafficOutcome::kTimeout)], 1u);
    EXPECT_EQ(f.outcomes[static_cast<int>(TrafficOutcome::kException)], 2u);
  }
  // The page reads both, and each record says it was expected.
  const std::string json = TrafficStatisticsJson(s);
  EXPECT_NE(json.find("\"expected\":2"), std::string::npos) << json;
  const std::string slice = TrafficSliceJson(log.Since(0, 10), false, log.capacity());
  EXPECT_NE(slice.find("\"expected\":true"), std::string::npos) << slice;
}

// The log records what the exchange found, named as it was found, with
// the reply as it came: an unproven reply is no "malformed" one.
TEST(TrafficOutcomes, EachExchangeResultIsRecordedByItsOwnName) {
  const Bytes reply = {1, 4, 2, 0, 7, 0xF9, 0x32};
  const Bytes refusal = {1, 0x84, 2, 0xC2, 0xC1};
  const struct {
    ExchangeOutcome exchange;
    const char* name;
    bool reply_known;
    Bytes shown;
    int error_number;
  } cases[] = {
      {{ExchangeResult::kOk, 0, reply}, "ok", true, reply, 0},
      {{ExchangeResult::kException, 2, refusal}, "exception", true, refusal, 0},
      {{ExchangeResult::kTimeout, 0, {}}, "timeout", false, {}, 0},
      {{ExchangeResult::kCutShort, 0, {}}, "truncated", false, {}, 0},
      {{ExchangeResult::kBadReply, 0, {}}, "badCrc", false, {}, 0},
      {{ExchangeResult::kUnproven, 0, {}}, "unproven", false, {}, 0},
      {{ExchangeResult::kEcho, 0, {}}, "malformed", false, {}, 0},
      {{ExchangeResult::kLineError, 0, {}}, "portError", false, {}, EIO},
  };
  auto log = std::make_shared<TrafficLog>(16);
  TrafficRecorder recorder(log);
  recorder.RtuLineOpened("/dev/ttyUSB0", 19200, 'E', 8, 1);
  const uint16_t words[1] = {7};
  for (const auto& c : cases) {
    recorder.Record(TrafficRecorder::Clock::now(), {1, 4, 11, 1}, c.exchange, words, 0, EIO);
  }
  const auto records = log->Since(0, 16).records;
  ASSERT_EQ(records.size(), std::size(cases));
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_STREQ(OutcomeName(records[i].outcome), cases[i].name);
    EXPECT_EQ(records[i].reply_known, cases[i].reply_known);
    EXPECT_EQ(records[i].reply, cases[i].shown);
    EXPECT_EQ(records[i].error_number, cases[i].error_number);
    EXPECT_EQ(records[i].request, (Bytes{1, 4, 0, 11, 0, 1, 0x40, 0x08}));
  }
  // Over TCP the request carries the id it went out with.
  recorder.TcpLineOpened("127.0.0.1", 502);
  recorder.Record(TrafficRecorder::Clock::now(), {1, 4, 11, 1}, {ExchangeResult::kTimeout, 0, {}},
                  nullptr, 0x1234, 0);
  const auto tcp = log->Since(0, 16).records.back();
  EXPECT_EQ(tcp.request[0], 0x12);
  EXPECT_EQ(tcp.request[1], 0x34);
}

TEST(TrafficJson, AnswersParseWhateverTheLocaleAndTheBytes) {
  // Numbers must not take the German decimal comma.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  TrafficLog log(10);
  TrafficRecord ok = Numbered(1);
  // The byte 0xFF never occurs in UTF-8, so it must come out as the three bytes of U+FFFD with the
  // text around it intact.
  ok.line = std::make_shared<const std::string>(ValidUtf8("RTU /dev/tty\xFFUSB0 19200 8E1"));
  ok.reply = {1, 4, 2, 0, 7, 0xF9, 0x32};
  ok.reply_known = true;
  log.Add(ok);
  TrafficRecord refused = Numbered(2, 3, TrafficOutcome::kException);
  refused.exception_code = 2;
  log.Add(refused);
  TrafficRecord unplugged = Numbered(3, 3, TrafficOutcome::kPortError);
  unplugged.error_number = EIO;
  log.Add(unplugged);
  log.Add(Numbered(4, 3, TrafficOutcome::kTimeout));

  rapidjson::Document slice;
  ASSERT_FALSE(slice.Parse(TrafficSliceJson(log.Since(0, 10), false, 10).c_str()).HasParseError());
  const auto& records = slice["records"];
  ASSERT_EQ(records.Size(), 4u);
  EXPECT_STREQ(records[0]["line"].GetString(), "RTU /dev/tty\xEF\xBF\xBDUSB0 19200 8E1");
  EXPECT_STREQ(records[0]["request"].GetString(), "01 04 00 0B 00 01 40 08");
  EXPECT_STREQ(records[0]["reply"].GetString(), "01 04 02 00 07 F9 32");
  EXPECT_STREQ(records[1]["exceptionName"].GetString(), "Illegal data address");
  EXPECT_STREQ(records[2]["error"].GetString(), "Input/output error");
  // No reply was marked as known for the time-out, which must give null rather than an empty
  // string.
  EXPECT_TRUE(records[3]["reply"].IsNull());

  rapidjson::Document stats;
  ASSERT_FALSE(stats.Parse(TrafficStatisticsJson(log.Statistics(kNow)).c_str()).HasParseError());
  // Three of the four records failed. With a decimal comma the rate would be written 0,75, which
  // is not valid JSON.
  EXPECT_DOUBLE_EQ(stats["session"]["errorRate"].GetDouble(), 0.75);
  EXPECT_EQ(stats["devices"].Size(), 2u);
  // Devices are listed by ascending slave address, so index 1 is slave 3.
  EXPECT_EQ(stats["devices"][1]["lastMinute"]["exception"].GetUint(), 1u);
  // The locale belongs to the whole process and would otherwise carry over into later tests.
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
}  // namespace modbus
