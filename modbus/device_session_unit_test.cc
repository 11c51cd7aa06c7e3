// The bus-free parts of the device session: word orders, address and port
// texts, time-out rule, line-setting checks, argument reading, what a closed
// session answers, and the wait for a late reply after a failure.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "modbus/device_session.h"
#include "modbus/late_reply.h"
#include "modbus/register_words.h"
#include "modbus/scan_arguments.h"
#include "modbus/serial_line.h"

namespace modbus {
namespace {

// Calls the word, text, settings and argument helpers directly, and drives DeviceSession objects
// whose Connect, when called, is expected to fail, so no simulator is needed. The helper tests pin
// the rules that the session tests then meet again: word order, the time-out floor and ceiling,
// and the refusal of unsupported baud rates. The closed-session tests check both the returned
// outcome and what the session keeps afterwards. The last test replaces the serial port with a
// socket pair and a writer thread to time the wait for a quiet line.
constexpr int kMsw = 1;
constexpr int kLsw = 2;

TEST(RegisterWords, CombinesRegistersByWordOrder) {
  const uint16_t two[] = {0x0001, 0x0002};
  // With the high word first this is 1 * 65536 + 2 = 65538; with the low word first it is 2 *
  // 65536 + 1 = 131073.
  EXPECT_EQ(WordsToUnsigned(two, 2, kMsw), 65538u);
  EXPECT_EQ(WordsToUnsigned(two, 2, kLsw), 131073u);
  EXPECT_EQ(WordsToUnsigned(two, 2, 0), 131073u);  // any order but 1 is LSW first

  // Four registers: the low 32 bits of the 64-bit value.
  const uint16_t four[] = {0x1111, 0x2222, 0x3333, 0x4444};
  // High word first, the low half sits in the last two registers, so 0x1111 and 0x2222 are
  // dropped. Low word first, it sits in the first two, and the second of them is the upper one:
  // 0x2222 then 0x1111.
  EXPECT_EQ(WordsToUnsigned(four, 4, kMsw), 0x33334444u);
  EXPECT_EQ(WordsToUnsigned(four, 4, kLsw), 0x22221111u);

  const uint16_t one[] = {0xFFFF};
  EXPECT_EQ(WordsToUnsigned(one, 1, kMsw), 65535u);
  // A count of 3 is no valid width: the result is 0, not a value built from the first words.
  EXPECT_EQ(WordsToUnsigned(four, 3, kLsw), 0u);
}

TEST(RegisterWords, SplitsValuesByWordOrder) {
  struct Case {
    int value, count, order;
    std::vector<uint16_t> words;
  };
  // One word keeps only the low 16 bits (0x5678), without an error for the lost high half. A count
  // of 3 yields an empty list, so a caller can tell that there is nothing to write.
  const Case cases[] = {
      {0x12345678, 2, kMsw, {0x1234, 0x5678}},
      {0x12345678, 2, kLsw, {0x5678, 0x1234}},
      {-2, 4, kLsw, {0xFFFE, 0xFFFF, 0xFFFF, 0xFFFF}},  // sign-extended to 64 bits
      {0x12345678, 4, kMsw, {0x0000, 0x0000, 0x1234, 0x5678}},
      {0x12345678, 1, kMsw, {0x5678}},
      {7, 3, kLsw, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValueToWords(c.value, c.count, c.order), c.words)
        << c.value << " over " << c.count << " order " << c.order;
  }
}

TEST(RegisterWords, FloatsRoundTripInBothOrders) {
  uint16_t words[2];
  FloatToWords(1.5f, kLsw, words);  // 1.5f is 0x3FC00000
  EXPECT_EQ(words[0], 0x0000);
  EXPECT_EQ(words[1], 0x3FC0);
  EXPECT_EQ(WordsToFloat(words, kLsw), 1.5f);
  // -273.25f is 0xC388A000, so the high word 0xC388 comes first. Both test values are exact in
  // binary, which is why the round trip may be compared with plain equality.
  FloatToWords(-273.25f, kMsw, words);
  EXPECT_EQ(words[0], 0xC388);
  EXPECT_EQ(WordsToFloat(words, kMsw), -273.25f);
}

TEST(SessionTexts, WordOrderFromText) {
  EXPECT_EQ(WordOrderFromText("MSW"), 1);
  EXPECT_EQ(WordOrderFromText("LSW"), 2);
  // The match is case-sensitive: lower-case "msw" gives the low-word-first order instead of an
  // error.
  EXPECT_EQ(WordOrderFromText("msw"), 2);
}

TEST(SessionTexts, RecognisesIPv4Addresses) {
  for (const char* yes : {"192.168.1.10", "127.0.0.1", "10.0.0.1", "255.255.255.255"}) {
    EXPECT_TRUE(IsIPv4Address(yes)) << yes;
  }
  for (const char* no : {"0.1.2.3", "10.0.0.0", "COM3", "1.2.3.4.5", "256.1.1.1", "1.2.3",
                         "ttyUSB0", "1a.2.3.4", "/dev/ttyS0", ""}) {
    EXPECT_FALSE(IsIPv4Address(no)) << no;
  }
}

TEST(SessionTexts, SerialDevicePathAndTimeoutRule) {
  // A bare name gets the /dev/ prefix; an absolute path is kept, which lets a pseudo-terminal
  // elsewhere be used.
  EXPECT_EQ(SerialDevicePath("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(SerialDevicePath("/tmp/sim-pty"), "/tmp/sim-pty");
  // Below the 40 ms floor the result jumps to the default of 100 and is not raised to 40: 39 gives
  // 100, yet 40 stays 40.
  EXPECT_EQ(EffectiveTimeoutMs(39), 100);
  EXPECT_EQ(EffectiveTimeoutMs(40), 40);
  EXPECT_EQ(EffectiveTimeoutMs(0), 100);
  EXPECT_EQ(EffectiveTimeoutMs(1500), 1500);
}

TEST(SerialLine, RefusesSettingsTheLibraryWouldChangeSilently) {
  EXPECT_TRUE(CheckLineSettings(9600, 'E', 8, 1).ok());
  const Outcome unsupported = CheckLineSettings(12345, 'N', 8, 1);
  EXPECT_FALSE(unsupported.ok());
  EXPECT_EQ(unsupported.code, query::kInvalidArgument);
  EXPECT_EQ(unsupported.text, "Baud rate 12345 is not supported by the serial port");
  EXPECT_FALSE(CheckLineSettings(9600, 'X', 8, 1).ok());
  EXPECT_FALSE(CheckLineSettings(9600, 'N', 8, 3).ok());
  EXPECT_TRUE(IsSupportedBaudRate(115200));
  // Rates are matched one by one, not by range: 14400 lies between the accepted 9600 and 115200
  // and is still refused.
  EXPECT_FALSE(IsSupportedBaudRate(14400));
}

TEST(SerialLine, PortErrorsSayWhatToDo) {
  EXPECT_EQ(DescribePortError("/dev/ttyUSB0", EACCES),
            "Permission denied on /dev/ttyUSB0: add yourself to the dialout group");
  EXPECT_EQ(DescribePortError("/dev/ttyUSB0", EBUSY),
            "Serial port /dev/ttyUSB0 is busy: another program is using it");
  EXPECT_NE(DescribePortError("/dev/ttyUSB9", ENOENT).find("does not exist"), std::string::npos);
}

TEST(ScanArguments, ReadsSerialAndTcpForms) {
  const Result<ManualConnectArguments> serial = ParseManualConnectArguments(
      R"({"port":"ttyUSB0","baud_rate":19200,"parity":"Even","stop_bits":1,)"
      R"("min_address":1,"max_address":3})");
  // Asserted, not expected, because the lines below read the value, which means nothing after a
  // failed parse.
  ASSERT_TRUE(serial.ok()) << serial.outcome.text;
  const ManualConnectArguments& args = serial.value;
  EXPECT_FALSE(args.tcp);
  EXPECT_EQ(args.baud_rate, 19200);
  EXPECT_EQ(args.parity, 'E');
  EXPECT_EQ(args.max_address, 3);
  EXPECT_EQ(args.timeout, 0);  // absent

  // An IPv4 address as port selects the TCP form. The baud rate is then ignored, even as a text, a
  // type that the serial form refuses.
  const Result<ManualConnectArguments> gateway = ParseManualConnectArguments(
      R"({"port":"192.168.0.10","ipPort":502,"timeout":40,"baud_rate":"not read"})");
  ASSERT_TRUE(gateway.ok());
  const ManualConnectArguments& tcp = gateway.value;
  EXPECT_TRUE(tcp.tcp);
  EXPECT_EQ(tcp.ip_port, 502);
  EXPECT_EQ(tcp.timeout, 40);
}

TEST(ScanArguments, RejectsUnusableArguments) {
  for (const char* bad : {"", "not json", "[1,2]", R"({"baud_rate":9600})", R"({"port":5})",
                          R"({"port":"ttyS0","baud_rate":"9600","parity":"N"})",
                          R"({"port":"ttyS0","baud_rate":9600})"}) {
    const Result<ManualConnectArguments> refused = ParseManualConnectArguments(bad);
    EXPECT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.outcome.code, query::kInvalidArgument) << bad;
    EXPECT_FALSE(refused.outcome.text.empty()) << bad;
  }
  const Result<std::string> port = ParseAutoConnectPort(R"({"port":"ttyUSB1"})");
  EXPECT_TRUE(port.ok());
  EXPECT_EQ(port.value, "ttyUSB1");
  EXPECT_FALSE(ParseAutoConnectPort("{").ok());
  EXPECT_FALSE(ParseAutoConnectPort(R"({"port":""})").ok());
}

TEST(ClosedSession, AnswersWithoutTheBus) {
  DeviceSession session;
  uint32_t value = 1;
  float number = 1;
  uint16_t cells[2];
  EXPECT_FALSE(session.IsConnected());
  // A read without an open line returns -1, distinct from the 0 that an open session gives for an
  // unsupported count.
  EXPECT_EQ(session.ReadUnsigned(1, 11, 1, 0, Counting::kAll, &value), -1);
  EXPECT_EQ(session.ReadFloat(1, 11, 1, Counting::kAll, &number), -1);
  EXPECT_EQ(session.ReadBlock(1, 11, 2, cells, Counting::kAll), -1);
  EXPECT_FALSE(session.WriteValue(1, 11, 5, 1, 0, 0));
  EXPECT_FALSE(session.WriteFloat(1, 11, 5, 1, 0));
  EXPECT_FALSE(session.ChangeDeviceAddress(3, 7));
  EXPECT_EQ(session.DevicesJson(), "[]");
  EXPECT_FALSE(session.Close());
}

TEST(ClosedSession, RefusesUnsupportedBaudRateWithoutOpening) {
  DeviceSession session;
  Outcome outcome = session.Connect(LineSettings::Serial("/dev/null", 12345, 'N'), {1, 1}, 39);
  EXPECT_FALSE(outcome);
  EXPECT_EQ(outcome.code, query::kInvalidArgument);
  EXPECT_EQ(outcome.text, "Baud rate 12345 is not supported by the serial port");
  EXPECT_FALSE(session.IsConnected());
  // Connect stores its parameters before it opens the line, so the corrected time-out is visible
  // even though the connect failed.
  EXPECT_EQ(session.Parameters().timeout_ms, 100);  // 39 ms is below the floor
  EXPECT_FALSE(session.Close());                    // nothing was opened
}

TEST(ClosedSession, NamesAMissingPort) {
  DeviceSession session;
  Outcome outcome =
      session.Connect(LineSettings::Serial("/dev/tolvastra-no-such-port", 9600, 'N'), {1, 1}, 40);
  EXPECT_FALSE(outcome);
  EXPECT_EQ(outcome.code, query::kConnectionFailure);
  EXPECT_EQ(outcome.text,
            "Serial port /dev/tolvastra-no-such-port does not exist (is the adapter "
            "plugged in?)");
  EXPECT_EQ(session.Parameters().timeout_ms, 40);
}

// A connect that fails after the port was opened (not a serial line, nobody
// listening) keeps nothing open: the session is closed, and its reads fail
// without a bus and count towards no lost connection.
TEST(ClosedSession, AFailedConnectLeavesNothingOpen) {
  int notices = 0;
  DeviceSession session;
  session.SetLostConnectionSubscriber([&notices] { ++notices; });
  Outcome outcome = session.Connect(LineSettings::Serial("/dev/null", 9600, 'N'), {1, 1}, 40);
  EXPECT_FALSE(outcome);
  EXPECT_EQ(outcome.code, query::kConnectionFailure);
  EXPECT_EQ(outcome.text, "/dev/null is not a serial port");
  EXPECT_FALSE(session.IsConnected());
  uint32_t value = 1;
  // Runs one read more than the threshold, because an open session sends its notice on the call
  // after the last counted failure. A loop that stopped at the threshold would pass even if these
  // reads were counted.
  for (int i = 0; i <= DeviceSession::kFailureThreshold; ++i) {
    EXPECT_EQ(session.ReadUnsigned(1, 11, 1, 0, Counting::kAll, &value), -1);
  }
  EXPECT_EQ(notices, 0);
  EXPECT_FALSE(session.Close());

  // Nothing listens on TCP port 1 of this machine.
  outcome = session.Connect(LineSettings::Tcp("127.0.0.1", 1), {}, 40);
  EXPECT_FALSE(outcome);
  EXPECT_EQ(outcome.code, query::kConnectionFailure);
  EXPECT_EQ(outcome.text, "Cannot connect to 127.0.0.1:1: Connection refused");
  EXPECT_FALSE(session.IsConnected());
  EXPECT_FALSE(session.Close());
}

TEST(SessionTexts, TimeOutsAreBoundedAtWhatARealBusNeeds) {
  EXPECT_EQ(EffectiveTimeoutMs(DeviceSession::kMaxTimeoutMs), DeviceSession::kMaxTimeoutMs);
  EXPECT_EQ(EffectiveTimeoutMs(5000), DeviceSession::kMaxTimeoutMs);
  DeviceSession session;
  // The outcome is ignored: /dev/null cannot serve as a line, and only the stored time-out matters
  // here.
  session.Connect(LineSettings::Serial("/dev/null", 9600, 'N'), {1, 1}, 2500);
  EXPECT_EQ(session.Parameters().timeout_ms, DeviceSession::kMaxTimeoutMs);
}

// After a failure the line is read until it has been quiet long enough; a
// line that never falls silent is given up on, not waited for forever.
TEST(LateReply, WaitsForQuietAndGivesUpOnALineThatNeverIsQuiet) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  // A long silence, so that a busy machine pausing the babbling writer does
  // not pass for a quiet line.
  const QuietRule rule{milliseconds(100), milliseconds(200), milliseconds(600)};
  for (bool babbling : {false, true}) {
    SCOPED_TRACE(babbling ? "babbling line" : "late reply");
    int fds[2];
    // fds[0] plays the port being read, fds[1] the device at the far end.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::atomic<bool> done{false};
    // A late reply of 7 bytes already waiting, or bytes without end.
    ASSERT_EQ(write(fds[1], "\x01\x04\x02\x11\x11\xAA\xBB", 7), 7);
    // In the late-reply case the loop ends at once and only the seven bytes are sent. MSG_NOSIGNAL
    // makes a send after the shutdown below return an error; without it SIGPIPE would end the
    // whole test program.
    std::thread device([&] {
      while (babbling && !done && send(fds[1], "\x55", 1, MSG_NOSIGNAL) == 1) {
      }
    });
    auto failed_at = Clock::now();
    size_t discarded = DiscardLateReply(fds[0], failed_at, rule);
    auto waited = Clock::now() - failed_at;
    done = true;
    // Must come before the join: once nobody reads, a writer blocked in send never looks at the
    // done flag, and the join would hang.
    shutdown(fds[0], SHUT_RDWR);  // a writer blocked on a full line gets an error
    device.join();
    if (babbling) {
      // More than the first seven bytes shows that reading went on into the endless stream. The
      // upper bound adds two seconds of slack for a loaded machine.
      EXPECT_GT(discarded, 7u);
      EXPECT_GE(waited, rule.limit);
      EXPECT_LT(waited, rule.limit + milliseconds(2000));
    } else {
      EXPECT_EQ(discarded, 7u);
      EXPECT_GE(waited, rule.settle);
      EXPECT_GE(waited, rule.silence);  // after the last byte
    }
    // Closed only after the join, so the writer cannot send on a descriptor number that has been
    // closed or reused.
    close(fds[0]);
    close(fds[1]);
  }
}

}  // namespace
}  // namespace modbus
