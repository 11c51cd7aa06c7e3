// The reply proof against a scripted line in test time: on-time, silent,
// late, late and copied, lossy starters and one back from a long silence.
// Every register holds a value naming it, so a reply taken for the wrong
// request shows as a wrong value; every exchange's time is checked against
// the exchange's stated bound.
#include "modbus/rtu_exchange.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "modbus/late_reply.h"
#include "modbus/testing/scripted_line.h"

namespace modbus {
namespace {

using std::chrono::milliseconds;
using testing::Clock;
using testing::FakeModemLines;
using testing::ScriptedLine;
using testing::StarterScript;

constexpr int kTimeoutMs = 100;
constexpr int kRegister = 256;
// The session's pause before the same starter is asked again.
constexpr auto kSameSlavePause = milliseconds(10);
const int kCharacterUs = CharacterMicroseconds(19200, 'E', 8, 1);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Tally {
  int good = 0;
  int wrong = 0;
  int failed = 0;
  int unproven = 0;
  Clock::duration longest{};
};

// Drives an exchange as the session does: the pause before the same slave,
// then one read of one register.
class Reader {
 public:
  explicit Reader(ScriptedLine& line)
      : line_(line), exchange_(line.Open(), kTimeoutMs, kCharacterUs) {}
  RtuExchange& exchange() { return exchange_; }

  // One read of |reg| at |slave|; the time it took.
  Clock::duration Read(int slave, int reg, Tally* tally) {
    if (slave == last_slave_) line_.SleepUntil(exchange_.QuietSince() + kSameSlavePause);
    last_slave_ = slave;
    const Clock::time_point start = line_.now();
    ExchangeOutcome outcome = exchange_.Exchange({slave, 4, reg, 1}, false);
    const Clock::duration took = line_.now() - start;
    tally->longest = std::max(tally->longest, took);
    if (outcome.result == ExchangeResult::kOk) {
      uint16_t word = 0;
      ReplyWords(outcome.reply, 1, &word);
      ++(word / 10 == reg ? tally->good : tally->wrong);
    } else {
      ++tally->failed;
      if (outcome.result == ExchangeResult::kUnproven) ++tally->unproven;
    }
    return took;
  }
  // |rounds| times registers kRegister.. kRegister+6 of |slave| in turn.
  Tally ReadRounds(int slave, int rounds) {
    Tally tally;
    for (int i = 0; i < rounds * 7; ++i) Read(slave, kRegister + i % 7, &tally);
    return tally;
  }

 private:
  ScriptedLine& line_;
  RtuExchange exchange_;
  int last_slave_ = -1;
};

struct Row {
  std::string name;
  StarterScript script;
  int min_good;                          // of 70 reads
  std::optional<bool> unproven = false;  // any read refused as unproven (none: either)
  bool late_and_copied = false;
};

std::vector<Row> Rows() {
  std::vector<Row> rows;
  rows.push_back({"on time", {}, 70});
  StarterScript silent;
  silent.answers = [](int) { return false; };
  rows.push_back({"silent", silent, 0});
  StarterScript late;
  late.late = milliseconds(250);
  rows.push_back({"250 ms late at a 100 ms time-out", late, 0, true});
  StarterScript late_copied = late;
  late_copied.copy_min = milliseconds(80);
  late_copied.copy_max = milliseconds(160);
  rows.push_back({"250 ms late and copied 80-160 ms later", late_copied, 0, true, true});
  StarterScript every_other;
  every_other.answers = [](int n) { return n % 2 == 0; };
  rows.push_back({"every other request answered", every_other, 0, true});
  for (int loss_percent : {10, 20}) {
    StarterScript lossy;
    auto random = std::make_shared<std::mt19937>(loss_percent);
    lossy.answers = [random, loss_percent](int) {
      return std::uniform_int_distribution<int>(0, 99)(*random) >= loss_percent;
    };
    // A lost request makes the next one doubtful; most are still proven.
    rows.push_back(
        {std::to_string(loss_percent) + " % lost at random", lossy, 70 * 6 / 10, std::nullopt});
  }
  return rows;
}

// No row ever yields a value another request asked for, every wait keeps
// the stated bound, and a late-and-copying line is refused and named.
TEST(RtuExchange, EveryLineConditionKeepsItsValuesAndItsBound) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    ScriptedLine line(kCharacterUs);
    line.SetStarter(1, row.script);
    Reader reader(line);
    Tally tally = reader.ReadRounds(1, 10);
    SCOPED_TRACE(std::to_string(tally.good) + " good, " + std::to_string(tally.unproven) +
                 " unproven, longest " + std::to_string(Ms(tally.longest)) + " ms");
    EXPECT_EQ(tally.wrong, 0);
    EXPECT_GE(tally.good, row.min_good);
    if (row.unproven) EXPECT_EQ(tally.unproven > 0, *row.unproven) << tally.unproven;
    // The bound: at a 100 ms time-out no exchange takes 4 s, whatever the line does.
    const Clock::duration bound = reader.exchange().LongestExchange();
    EXPECT_LE(Ms(bound), 4000);
    EXPECT_LE(tally.longest, bound) << Ms(tally.longest) << " ms";
    const LineReport& report = reader.exchange().Report();
    SCOPED_TRACE("late " + std::to_string(report.late_ms) + " ms, copies " +
                 std::to_string(report.duplicates));
    EXPECT_EQ(report.late_and_copied, row.late_and_copied);
    if (row.late_and_copied) {
      EXPECT_TRUE(report.untrustworthy);
      // What the device would need: its 250 ms and a margin (a copy taken
      // for a late reply may make it more).
      EXPECT_GE(report.needed_timeout_ms, 250);
      EXPECT_LE(report.needed_timeout_ms, 600);
    }
    // No lateness is learnt beyond what can be told.
    EXPECT_LE(report.late_ms, 12 * kTimeoutMs);
  }
}

// One of 16 starters silent for 10 s, then answering: by the second cycle
// after its first reply the line is back to its healthy pace, and no wait
// grew while it was silent.
TEST(RtuExchange, AStarterBackFromSilenceIsTrustedAgainWithinTwoCycles) {
  constexpr int kStarters = 16;
  ScriptedLine line(kCharacterUs);
  bool silent = false;
  for (int slave = 1; slave <= kStarters; ++slave) line.SetStarter(slave, {});
  line.Starter(7).answers = [&silent](int) { return !silent; };
  Reader reader(line);
  Tally tally;
  auto cycle = [&] {
    Clock::time_point start = line.now();
    for (int slave = 1; slave <= kStarters; ++slave) reader.Read(slave, kRegister, &tally);
    return line.now() - start;
  };
  Clock::duration healthy{};
  for (int i = 0; i < 5; ++i) healthy = std::max(healthy, cycle());
  silent = true;
  Clock::time_point silence_began = line.now();
  Clock::duration longest_silent_cycle{};
  while (line.now() - silence_began < std::chrono::seconds(10))
    longest_silent_cycle = std::max(longest_silent_cycle, cycle());
  silent = false;
  std::vector<Clock::duration> after;
  after.push_back(cycle());
  const int good_before = tally.good;
  for (int i = 0; i < 3; ++i) after.push_back(cycle());
  SCOPED_TRACE("healthy " + std::to_string(Ms(healthy)) + " ms, silent " +
               std::to_string(Ms(longest_silent_cycle)) + " ms, back " +
               std::to_string(Ms(after[0])) + " / " + std::to_string(Ms(after[1])) + " ms");
  EXPECT_EQ(tally.wrong, 0);
  // A silent starter costs its own time-out and a watch, never more.
  EXPECT_LE(longest_silent_cycle, healthy + milliseconds(3 * kTimeoutMs));
  // From the second cycle on every starter's value is reported.
  EXPECT_EQ(tally.good - good_before, 3 * kStarters);
  EXPECT_LE(Ms(after[1]), 1.2 * Ms(healthy));
  EXPECT_LE(Ms(after[2]), 1.2 * Ms(healthy));
}

// The time from a lost request's write to the next one to the same starter:
// the watch for the lost reply.
Clock::duration WatchAfterALoss(ScriptedLine& line, Reader& reader) {
  Tally tally;
  line.Starter(1).answers = [](int) { return false; };
  reader.Read(1, kRegister, &tally);
  const Clock::time_point lost = line.writes().back().first;
  line.Starter(1).answers = [](int) { return true; };
  const size_t next = line.writes().size();
  reader.Read(1, kRegister + 1, &tally);
  EXPECT_EQ(tally.wrong, 0);
  return line.writes()[next].first - lost;
}

// Closing the line forgets what was learnt: after a reopen a lost request
// costs the plain watch again, not the lateness learnt before; and a late
// reply still owed at the close is not taken after the reopen.
TEST(RtuExchange, ClosingTheLineForgetsItsLatenessButNotWhatIsOwed) {
  ScriptedLine line(kCharacterUs);
  StarterScript late;
  late.late = milliseconds(800);
  line.SetStarter(1, late);
  Reader reader(line);
  Tally before = reader.ReadRounds(1, 2);
  EXPECT_EQ(before.wrong, 0);
  const int learnt_ms = reader.exchange().Report().late_ms;
  EXPECT_GE(learnt_ms, 250);
  const auto plain_watch = milliseconds(2 * kTimeoutMs + 20);
  EXPECT_GE(WatchAfterALoss(line, reader), plain_watch + milliseconds(learnt_ms / 5));
  // Closed with late replies on their way, reopened at once, the device on
  // time from now on.
  reader.ReadRounds(1, 1);
  reader.exchange().Closed();
  reader.exchange().Reopened(line.Open(), kTimeoutMs, kCharacterUs);
  line.Starter(1).late = milliseconds(0);
  EXPECT_EQ(reader.exchange().Report().late_ms, 0);
  Tally reopened = reader.ReadRounds(1, 2);
  EXPECT_EQ(reopened.wrong, 0);
  EXPECT_GE(reopened.good, 7);
  EXPECT_LE(WatchAfterALoss(line, reader), plain_watch + line.CharactersTime(8) + milliseconds(1));
}

// A late device with constant values back on time: believed again once its
// late replies have passed (replies alike to two requests are no copies).
TEST(RtuExchange, ALateDeviceBackOnTimeIsBelievedOnceItsLateRepliesHavePassed) {
  ScriptedLine line(kCharacterUs);
  StarterScript late;
  late.late = milliseconds(250);
  late.changing = false;
  line.SetStarter(1, late);
  Reader reader(line);
  EXPECT_EQ(reader.ReadRounds(1, 2).wrong, 0);
  line.Starter(1).late = milliseconds(0);
  line.Advance(milliseconds(500));
  Tally after = reader.ReadRounds(1, 1);
  EXPECT_EQ(after.wrong, 0);
  EXPECT_GE(after.good, 6);
  EXPECT_FALSE(reader.exchange().Report().duplicates);
}

// One register answered later than the untellable bound: the others keep
// their own values and, once that register's lateness is known, answer.
TEST(RtuExchange, OneLateRegisterLeavesTheOthersAnswering) {
  for (int late_ms : {150, 300, 1500}) {
    SCOPED_TRACE(std::to_string(late_ms) + " ms late");
    ScriptedLine line(kCharacterUs);
    StarterScript script;
    script.changing = false;
    script.late_register = kRegister + 3;
    script.register_late = milliseconds(late_ms);
    line.SetStarter(1, script);
    Reader reader(line);
    Tally first = reader.ReadRounds(1, 1);
    Tally later = reader.ReadRounds(1, 2);
    EXPECT_EQ(first.wrong + later.wrong, 0);
    EXPECT_GE(later.good, 2 * 6 - 2);
  }
}

// With RTS direction on, RTS is up while each frame is written and drops
// only once its characters have left; without, it is never touched.
TEST(RtuExchange, RtsIsRaisedAroundEveryFrame) {
  for (bool direction : {true, false}) {
    SCOPED_TRACE(direction ? "RTS direction" : "none");
    ScriptedLine line(kCharacterUs);
    line.SetStarter(1, {});
    StarterScript every_other;
    every_other.answers = [](int n) { return n % 2 == 0; };
    line.SetStarter(2, every_other);  // some frames are asked twice
    Reader reader(line);
    auto modem = std::make_unique<FakeModemLines>(line);
    auto changes = modem->changes();
    if (direction) reader.exchange().UseRtsDirection(std::move(modem));
    Tally tally;
    for (int i = 0; i < 10; ++i) reader.Read(1 + i % 2, kRegister + i, &tally);
    const auto& writes = line.writes();
    ASSERT_GE(writes.size(), 10u);
    if (!direction) {
      EXPECT_TRUE(changes->empty());
      continue;
    }
    ASSERT_EQ(changes->size(), 2 * writes.size());
    for (size_t i = 0; i < writes.size(); ++i) {
      const auto& [up_at, up] = (*changes)[2 * i];
      const auto& [down_at, down] = (*changes)[2 * i + 1];
      EXPECT_TRUE(up);
      EXPECT_FALSE(down);
      EXPECT_LE(up_at, writes[i].first);
      EXPECT_GE(down_at, writes[i].first + line.CharactersTime(writes[i].second.size()));
    }
  }
}

}  // namespace
}  // namespace modbus
