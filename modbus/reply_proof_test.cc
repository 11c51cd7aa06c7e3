// Every reply a value is reported from must answer its own request, whatever
// the line does: replies later than the time-out by any amount, replies sent
// twice, stray bytes before a reply, and a line that returns the request's
// own bytes. Against the simulator; every register holds its own value, so a
// value taken from another request's reply shows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "modbus/device_session.h"
#include "modbus/manual_scan.h"
#include "tools/sim/testing/simulator_process.h"

namespace modbus {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 100;
constexpr int kFirstRegister = 256;
constexpr int kRegisters = 7;
constexpr int kWritableRegister = 768;

int ValueOf(int reg) { return 1000 + reg; }

struct Tally {
  int good = 0;
  int failed = 0;
  int wrong = 0;
};

class ReplyProofTest : public ::testing::Test {
 protected:
  void SetUp() override { StartSimulator({}); }
  // |extra|: more simulator options, such as real character times.
  void StartSimulator(const std::vector<std::string>& extra, int baud = 19200) {
    sim_.Stop();
    baud_ = baud;
    std::vector<std::string> args{"--no-tcp", "--device",
                                  "1:1234:" + std::to_string(baud) + ":E:1"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string error;
    ASSERT_TRUE(sim_.Start(args, &error)) << error;
    for (int i = 0; i < kRegisters; ++i) {
      int reg = kFirstRegister + i;
      Command("set 1 " + std::to_string(reg) + " " + std::to_string(ValueOf(reg)));
    }
  }
  void Command(const std::string& line) { ASSERT_EQ(sim_.Command(line), "ok") << line; }
  Outcome Connect(DeviceSession& session, int timeout_ms = kTimeoutMs) {
    return session.Connect(LineSettings::Serial(sim_.serial_path(), baud_, 'E'), {1, 1},
                           timeout_ms);
  }
  // Reads the registers in turn |rounds| times and counts what the session
  // reported.
  Tally ReadAll(DeviceSession& session, int rounds) {
    Tally tally;
    for (int round = 0; round < rounds; ++round) {
      for (int i = 0; i < kRegisters; ++i) {
        int reg = kFirstRegister + i;
        uint32_t value = 0;
        if (session.ReadUnsigned(1, reg, 1, 0, Counting::kNone, &value) != 1) {
          ++tally.failed;
        } else if (value == static_cast<uint32_t>(ValueOf(reg))) {
          ++tally.good;
        } else {
          ++tally.wrong;
        }
      }
    }
    return tally;
  }

  sim::testing::SimulatorProcess sim_;
  int baud_ = 19200;
};

// A whole device answering later than the time-out, from just above it to
// fifteen times it: no read reports another read's value, and the user
// learns how late the device is.
TEST_F(ReplyProofTest, ADeviceLaterThanTheTimeOutNeverLendsAReplyToTheNextRead) {
  const int lateness_ms[] = {110, 150, 190, 210, 250, 400, 1000, 1500};
  for (int late : lateness_ms) {
    SCOPED_TRACE(std::to_string(late) + " ms late");
    DeviceSession session;
    ASSERT_TRUE(Connect(session));
    Command("fault 1 late ms=" + std::to_string(late));
    Tally tally = ReadAll(session, late >= 1000 ? 1 : 2);
    EXPECT_EQ(tally.wrong, 0);
    // The longest cases end before the first late reply comes.
    if (late < 1000) {
      EXPECT_GE(session.LineCondition().late_ms, late * 9 / 10);
    }
    Command("clear");
    // Once its late replies have passed the device is believed again.
    std::this_thread::sleep_for(std::chrono::milliseconds(late * 2));
    Tally after = ReadAll(session, 1);
    EXPECT_EQ(after.wrong, 0);
    EXPECT_GE(after.good, kRegisters - 1);
  }
}

// One register late: the others keep their own values and go on answering.
TEST_F(ReplyProofTest, OneLateRegisterLeavesTheOthersTheirOwnValues) {
  const int lateness_ms[] = {150, 300, 1500};
  for (int late : lateness_ms) {
    SCOPED_TRACE(std::to_string(late) + " ms late");
    DeviceSession session;
    ASSERT_TRUE(Connect(session));
    Command("fault 1 late " + std::to_string(kFirstRegister + 3) + " ms=" + std::to_string(late));
    Tally first = ReadAll(session, 1);
    Tally later = ReadAll(session, 2);
    EXPECT_EQ(first.wrong + later.wrong, 0);
    // Once the lateness is known only the late register fails.
    EXPECT_GE(later.good, 2 * (kRegisters - 1) - 2);
    Command("clear");
    std::this_thread::sleep_for(std::chrono::milliseconds(late * 2));
  }
}

// A line that delivers every reply twice, the copy 5 to 50 ms after it.
TEST_F(ReplyProofTest, ACopiedReplyIsNeverTakenForTheNextOne) {
  const int gaps_ms[] = {5, 10, 20, 35, 50};
  // On the wire a reply takes its characters' time after the request's, so
  // a copy can come before the reply it must not be taken for.
  for (bool wire_timing : {false, true}) {
    SCOPED_TRACE(wire_timing ? "with character times" : "at once");
    if (wire_timing) StartSimulator({"--wire-timing"});
    for (int gap : gaps_ms) {
      SCOPED_TRACE(std::to_string(gap) + " ms apart");
      DeviceSession session;
      ASSERT_TRUE(Connect(session));
      Command("fault 1 duplicate ms=" + std::to_string(gap));
      Tally tally = ReadAll(session, 3);
      EXPECT_EQ(tally.wrong, 0);
      EXPECT_GE(tally.good, 3 * kRegisters - 2);
      EXPECT_TRUE(session.LineCondition().duplicates);
      Command("clear");
    }
  }
}

// A copy that comes while the next request is still on the wire is not
// that request's reply, even when the reply itself is slower than usual this
// time: no reply ends before its request and itself have crossed the wire,
// nor sooner than this device has ever answered. At 4800 baud, so that the
// copy lands mid-request whatever the machine's load.
TEST_F(ReplyProofTest, ACopyBeforeTheReplyCanComeIsNotTakenForASlowReply) {
  StartSimulator({"--wire-timing"}, 4800);
  const int copied = kFirstRegister + 2;
  const int slow = copied + 1;
  for (bool timing_known : {false, true}) {
    SCOPED_TRACE(timing_known ? "after 14 replies" : "on the first replies");
    DeviceSession session;
    ASSERT_TRUE(Connect(session, 400));
    if (timing_known) ReadAll(session, 2);
    // The copy comes 26 ms after its reply: the next request takes 18 ms on
    // the wire from 10 ms after that reply, and its own reply 16 ms more.
    Command("fault 1 duplicate " + std::to_string(copied) + " ms=26");
    Command("fault 1 late " + std::to_string(slow) + " ms=100");
    uint32_t value = 0;
    ASSERT_EQ(session.ReadUnsigned(1, copied, 1, 0, Counting::kNone, &value), 1);
    EXPECT_EQ(value, static_cast<uint32_t>(ValueOf(copied)));
    ASSERT_EQ(session.ReadUnsigned(1, slow, 1, 0, Counting::kNone, &value), 1);
    EXPECT_EQ(value, static_cast<uint32_t>(ValueOf(slow)));
    EXPECT_TRUE(session.LineCondition().duplicates);
    Command("clear");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

// The device gets its 10 ms of quiet after each reply before it is asked
// again, also when its replies look like copies of each other (equal values)
// and the session listens on after them.
TEST_F(ReplyProofTest, ADeviceIsAskedAgainOnlyAfterTenMillisecondsOfQuiet) {
  for (bool equal_values : {false, true}) {
    SCOPED_TRACE(equal_values ? "equal values" : "values of their own");
    if (equal_values) {
      for (int i = 0; i < kRegisters; ++i)
        Command("set 1 " + std::to_string(kFirstRegister + i) + " 7");
    }
    DeviceSession session;
    ASSERT_TRUE(Connect(session));
    sim_.Command("quiet");  // from here on
    uint32_t value = 0;
    for (int i = 0; i < 3 * kRegisters; ++i) {
      ASSERT_EQ(
          session.ReadUnsigned(1, kFirstRegister + i % kRegisters, 1, 0, Counting::kNone, &value),
          1);
    }
    const std::string quiet = sim_.Command("quiet");
    ASSERT_EQ(quiet.rfind("quiet ", 0), 0u) << quiet;
    EXPECT_GE(std::stol(quiet.substr(6)), 10000) << quiet;
  }
}

TEST_F(ReplyProofTest, StrayBytesBeforeAReplyAreSkipped) {
  DeviceSession session;
  ASSERT_TRUE(Connect(session));
  Command("fault 1 noise");
  Tally tally = ReadAll(session, 1);
  EXPECT_EQ(tally.wrong, 0);
  EXPECT_EQ(tally.good, kRegisters);
  EXPECT_TRUE(session.LineCondition().noise);
}

// A converter with local echo: named and refused until the user asks for
// the echo to be dropped; then every value is its own.
TEST_F(ReplyProofTest, AnEchoingLineIsNamedAndWorksOnceTheEchoIsDropped) {
  Command("echo on");
  DeviceSession session;
  EXPECT_FALSE(Connect(session));
  EXPECT_TRUE(session.LineCondition().echo);

  session.SetEchoStripped(true);
  ASSERT_TRUE(Connect(session));
  Tally tally = ReadAll(session, 1);
  EXPECT_EQ(tally.wrong, 0);
  EXPECT_EQ(tally.good, kRegisters);
  // A single-register write's reply repeats its request: the first copy
  // is the echo, the second the device's answer.
  EXPECT_TRUE(session.WriteValue(1, kWritableRegister, 999, 1, 0, 0));
  uint32_t value = 0;
  EXPECT_EQ(session.ReadUnsigned(1, kWritableRegister, 1, 0, Counting::kNone, &value), 1);
  EXPECT_EQ(value, 999u);
}

// The connection page's scan names the echo, and connects once asked to
// ignore it.
TEST_F(ReplyProofTest, AScanOnAnEchoingLineSaysSoAndIgnoresTheEchoWhenAsked) {
  Command("echo on");
  DeviceSession session;
  const std::string settings = "{\"port\":\"" + sim_.serial_path() +
                               "\",\"baud_rate\":19200,\"parity\":\"E\",\"stop_bits\":1,"
                               "\"min_address\":1,\"max_address\":1,\"timeout\":100";
  ScanTaskData refused;
  refused.argument = settings + "}";
  ScanAnswer answer = RunManualScan(session, refused, {});
  EXPECT_FALSE(answer.success);
  EXPECT_NE(answer.text.find("local echo"), std::string::npos) << answer.text;

  ScanTaskData taken;
  taken.argument = settings + ",\"ignore_echo\":true}";
  answer = RunManualScan(session, taken, {});
  EXPECT_TRUE(answer.success) << answer.text;
  EXPECT_EQ(session.FoundDeviceCount(), 1);
}

}  // namespace
}  // namespace modbus
