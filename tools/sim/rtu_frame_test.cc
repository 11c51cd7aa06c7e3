/*
 * Checks the framing and line-setting helpers with fixed bytes and computed times, without a port
 * or any sleeping. The assembler test passes its own time points to Feed and Take, so silence is
 * simulated by adding to t0. The table-driven cases name the function code or line settings in the
 * failure message.
 */
#include "rtu/rtu_frame.h"

#include <gtest/gtest.h>
#include <termios.h>

#include "tools/sim/line_settings.h"
#include "tools/sim/rtu_assembler.h"
#include "tools/sim/rtu_request_length.h"

namespace sim {
namespace {

using std::chrono::milliseconds;

TEST(SimRtuFrame, RequestLengthFollowsTheFunctionCode) {
  struct Case {
    std::vector<uint8_t> bytes;
    int expected;
  } cases[] = {
      {{0x01}, 0},
      {{0x01, 0x04}, 8},
      {{0x01, 0x06, 0x00}, 8},
      {{0x01, 0x10, 0x00, 0x10, 0x00, 0x02}, 0},  // byte count not yet seen
      {{0x01, 0x10, 0x00, 0x10, 0x00, 0x02, 0x04}, 13},
      {{0x01, 0x2B, 0x0E}, -1},  // unknown: ends at silence
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpectedRequestLength(c.bytes.data(), c.bytes.size()), c.expected)
        << "function " << (c.bytes.size() > 1 ? int(c.bytes[1]) : -1);
}

TEST(SimRtuAssembler, CutsBackToBackFramesAndFlushesGarbageAtSilence) {
  RtuAssembler assembler;
  Clock::time_point t0 = Clock::now();
  auto gap = milliseconds(5);
  std::vector<uint8_t> a = rtu::Frame(1, {0x04, 0x00, 0x0B, 0x00, 0x01});
  std::vector<uint8_t> b = rtu::Frame(3, {0x10, 0x03, 0x00, 0x00, 0x01, 0x02, 0x00, 0x07});
  std::vector<uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  assembler.Feed(both.data(), 5, t0);  // half of the first frame
  // Five of eight bytes with no time passed: neither the length nor the silence rule may release
  // them.
  EXPECT_FALSE(assembler.Take(t0, gap));
  assembler.Feed(both.data() + 5, both.size() - 5, t0);
  EXPECT_EQ(assembler.Take(t0, gap), a);
  // The second frame must come out without another Feed, its length taken from byte count 2: 9 + 2
  // = 11.
  EXPECT_EQ(assembler.Take(t0, gap), b);
  EXPECT_FALSE(assembler.Take(t0, gap));
  EXPECT_FALSE(assembler.SilenceDeadline(gap));

  // 0x99 has no known length, so only silence can end this; 1 ms is too early and exactly 5 ms is
  // enough, since the gap test is >=.
  const uint8_t garbage[] = {0x07, 0x99, 0x01};
  assembler.Feed(garbage, sizeof garbage, t0);
  EXPECT_FALSE(assembler.Take(t0 + milliseconds(1), gap));
  EXPECT_EQ(assembler.SilenceDeadline(gap), t0 + gap);
  EXPECT_EQ(assembler.Take(t0 + gap, gap), std::vector<uint8_t>(garbage, garbage + 3));
}

TEST(SimRtuAssembler, FrameGapIsThreeAndAHalfCharactersWithAFloor) {
  using std::chrono::microseconds;
  EXPECT_NEAR(std::chrono::duration<double>(FrameGap(9600)).count(), 3.5 * 11 / 9600, 1e-6);
  // 3.5 characters at this rate take about 0.33 ms, so the floor decides.
  EXPECT_EQ(FrameGap(115200), std::chrono::duration_cast<Clock::duration>(microseconds(1750)));
}

TEST(SimMbapFrame, LengthAndValidation) {
  const uint8_t good[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x04};
  // Six bytes are one short of the seven-byte header.
  EXPECT_EQ(MbapFrameLength(good, 6), 0);
  EXPECT_EQ(MbapFrameLength(good, sizeof good), 12);
  const uint8_t wrong_protocol[] = {0x00, 0x01, 0x00, 0x01, 0x00, 0x06, 0x01};
  EXPECT_EQ(MbapFrameLength(wrong_protocol, 7), -1);
  // The length field reads 0x0100 = 256, above the limit of 254.
  const uint8_t too_long[] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01};
  EXPECT_EQ(MbapFrameLength(too_long, 7), -1);
}

TEST(SimLineSettings, ReadsTheClientsSettingsFromPtyFlags) {
  struct Case {
    speed_t speed;
    tcflag_t iflag, cflag;
    LineSettings expected;
  } cases[] = {
      {B9600, 0, 0, {9600, 'N', 1}},
      {B19200, INPCK, 0, {19200, 'E', 1}},  // the kernel cleared PARENB
      {B38400, INPCK, PARODD | CSTOPB, {38400, 'O', 2}},
      {B57600, 0, PARENB, {57600, 'E', 1}},
      {B4800, 0, PARODD, {4800, 'N', 1}},  // PARODD without checking: no parity
      {B110, 0, 0, {0, 'N', 1}},
  };
  for (const Case& c : cases) {
    termios tio{};
    cfsetospeed(&tio, c.speed);
    tio.c_iflag = c.iflag;
    // OR, not assignment: on Linux cfsetospeed has stored the speed in c_cflag, and assigning
    // would wipe it.
    tio.c_cflag |= c.cflag;
    EXPECT_EQ(LineFromTermios(tio), c.expected) << DescribeLine(c.expected);
  }
}

}  // namespace
}  // namespace sim
