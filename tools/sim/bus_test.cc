/*
 * Passes raw request bytes to a simulated Modbus bus through ServeRtu and ServeTcp and compares
 * the planned reply bytes and delays with expected ones. The fixture parses options, loads the
 * profiles and builds a fresh bus before each test. Control sends text commands to that same bus,
 * so a test can set a fault or write a register and then see the effect in the next served
 * request. One time point, taken when the fixture is created, goes into each of these calls, so no
 * simulated time passes between them.
 */
#include "tools/sim/bus.h"

#include <gtest/gtest.h>

#include "rtu/rtu_frame.h"
#include "tools/sim/control.h"
#include "tools/sim/setup.h"

namespace sim {
namespace {

using std::chrono::milliseconds;

const LineSettings k19200E1{19200, 'E', 1};

// The register goes out high byte first, so 801 (0x0321) becomes 03 21. The count's high byte is
// fixed at 0, so |count| must stay within 255. With address and CRC the frame is 8 bytes long.
std::vector<uint8_t> ReadRequest(uint8_t address, int reg, int count = 1) {
  return rtu::Frame(address, {0x04, uint8_t(reg >> 8), uint8_t(reg), 0, uint8_t(count)});
}

std::vector<uint8_t> WriteRequest(uint8_t address, int reg, int value) {
  return rtu::Frame(address,
                    {0x06, uint8_t(reg >> 8), uint8_t(reg), uint8_t(value >> 8), uint8_t(value)});
}

// Header fields are transaction 0x1234, protocol 0 and length 6, which counts the unit byte plus
// the five PDU bytes. Modbus TCP carries no CRC, so rtu::Frame is not used.
std::vector<uint8_t> TcpRead(uint8_t unit, int reg) {
  return {0x12, 0x34, 0, 0, 0, 6, unit, 0x04, uint8_t(reg >> 8), uint8_t(reg), 0, 1};
}

// The default bus from the shipped profiles: VSX-30 at 1 (ID at 11), VSM-12
// at 3 (ID at 4096), both 19200 E 1, one TCP unit.
class SimBusTest : public ::testing::Test {
 protected:
  void SetUp() override { Build({}); }
  // Returns void because gtest's ASSERT macros do a plain return on failure; the result is handed
  // over in bus_. Calling it again replaces the bus and drops its state, which is how a test picks
  // other options. The profile path is relative, so the tests must run from the folder that
  // contains webapp.
  void Build(const std::vector<std::string>& args) {
    std::string error;
    auto options = ParseOptions(args, &error);
    ASSERT_TRUE(options) << error;
    std::vector<std::string> problems;
    bus_ = BuildBus(*options, LoadProfiles("webapp/profiles", &problems), now_, &error);
    ASSERT_TRUE(bus_) << error;
  }
  std::string Control(const std::string& line) {
    std::vector<std::string> words;
    for (const std::string& w : Split(line, ' ')) words.push_back(w);
    return HandleBusCommand(*bus_, words, now_);
  }

  Clock::time_point now_ = Clock::now();
  std::unique_ptr<Bus> bus_;
};

TEST_F(SimBusTest, DevicesAnswerOnlyAtTheirAddressAndLineSettings) {
  auto reply = bus_->ServeRtu(ReadRequest(1, 11), k19200E1, now_);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes, rtu::Frame(1, {0x04, 2, 0x30, 0x39}));  // 12345
  EXPECT_EQ(reply->delay, Clock::duration::zero());

  reply = bus_->ServeRtu(ReadRequest(3, 11), k19200E1, now_);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes, rtu::Frame(3, {0x84, 0x02}));  // no register 11 on this model
  reply = bus_->ServeRtu(ReadRequest(3, 4096), k19200E1, now_);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes, rtu::Frame(3, {0x04, 2, 0x12, 0x34}));

  EXPECT_FALSE(bus_->ServeRtu(ReadRequest(2, 11), k19200E1, now_));
  // Each of these differs from the device's own settings in exactly one field, so a comparison
  // that skipped a field would show up here.
  for (LineSettings other : {LineSettings{9600, 'E', 1}, LineSettings{19200, 'N', 1},
                             LineSettings{19200, 'O', 1}, LineSettings{19200, 'E', 2}})
    EXPECT_FALSE(bus_->ServeRtu(ReadRequest(1, 11), other, now_)) << DescribeLine(other);
  std::vector<uint8_t> corrupt = ReadRequest(1, 11);
  // Changes the low register byte from 11 to 75 but keeps the old CRC, so the frame must be
  // dropped rather than answered as a read of register 75.
  corrupt[3] ^= 0x40;
  EXPECT_FALSE(bus_->ServeRtu(corrupt, k19200E1, now_));
  // One read that succeeds, one exception, one read of the ID at 4096, one absent address, four
  // line mismatches and one corrupt frame make nine.
  EXPECT_EQ(bus_->requests(), 9);  // unanswered requests count too
}

TEST_F(SimBusTest, BaudChangeAppliesAfterTheReplyIsSent) {
  auto reply = bus_->ServeRtu(WriteRequest(1, 801, 1), k19200E1, now_);  // 9600 baud
  ASSERT_TRUE(reply && reply->device);
  // A reply to function 06 repeats the request byte for byte, so the request builder also yields
  // the expected reply.
  EXPECT_EQ(reply->bytes, WriteRequest(1, 801, 1));                 // echo
  EXPECT_TRUE(bus_->ServeRtu(ReadRequest(1, 11), k19200E1, now_));  // not yet sent
  // The new baud rate stays pending until the sender calls this. Applying it during the write
  // would put the reply itself on the wrong line settings.
  reply->device->ApplyPendingComm();
  EXPECT_FALSE(bus_->ServeRtu(ReadRequest(1, 11), k19200E1, now_));
  EXPECT_TRUE(bus_->ServeRtu(ReadRequest(1, 11), {9600, 'E', 1}, now_));
  EXPECT_EQ(Control("line 1"), "line 9600 E 1 1");
}

TEST_F(SimBusTest, BroadcastWritesReachEveryMatchingDeviceWithoutReply) {
  // Address 0 is the Modbus broadcast address and gets no reply, so the effect of the write has to
  // be read back through the control command.
  EXPECT_FALSE(bus_->ServeRtu(WriteRequest(0, 512, 1), k19200E1, now_));
  EXPECT_EQ(Control("get 1 512"), "value 1");
}

TEST_F(SimBusTest, FaultsShapeTheReply) {
  auto normal = bus_->ServeRtu(ReadRequest(1, 259), k19200E1, now_);
  ASSERT_TRUE(normal);
  // |check| receives the optional itself because under some faults the absence of a reply is the
  // expected result.
  struct Case {
    std::string fault;
    int reg;
    std::function<void(const std::optional<PlannedReply>&)> check;
  } cases[] = {
      {"fault 1 silence", 11, [](auto& r) { EXPECT_FALSE(r); }},
      {"fault 1 silence 768", 11, [](auto& r) { EXPECT_TRUE(r); }},  // other register
      {"fault 1 silence 768", 768, [](auto& r) { EXPECT_FALSE(r); }},
      {"fault 1 exception", 11,
       [](auto& r) {
         ASSERT_TRUE(r);
         // 0x84 is function 0x04 with the exception bit 0x80 set; the second byte is the exception
         // code.
         EXPECT_EQ(r->bytes, rtu::Frame(1, {0x84, 0x04}));
       }},
      {"fault 1 badcrc", 11,
       [](auto& r) {
         ASSERT_TRUE(r);
         // The length stays that of a normal reply: address, function, byte count, two data bytes
         // and two CRC bytes.
         EXPECT_EQ(r->bytes.size(), 7u);
         EXPECT_FALSE(rtu::CrcValid(r->bytes));
       }},
      {"fault 1 truncated", 11,
       [](auto& r) {
         ASSERT_TRUE(r);
         EXPECT_EQ(r->bytes.size(), 3u);
       }},
      {"fault 1 late", 11,
       [](auto& r) {
         ASSERT_TRUE(r);
         // With no ms= in the fault, the delay comes from SimOptions::late_ms, which is 1500 by
         // default.
         EXPECT_EQ(r->delay, milliseconds(1500));
         EXPECT_TRUE(rtu::CrcValid(r->bytes));
       }},
      {"fault 3 silence", 11, [](auto& r) { EXPECT_TRUE(r); }},  // another device
      {"fault 1 late 11 ms=250", 11,
       [](auto& r) {
         ASSERT_TRUE(r);
         EXPECT_EQ(r->delay, milliseconds(250));
       }},
      {"fault 1 duplicate ms=30", 11,
       [](auto& r) {
         ASSERT_TRUE(r);
         ASSERT_TRUE(r->copy_after);
         EXPECT_EQ(*r->copy_after, milliseconds(30));
         EXPECT_TRUE(rtu::CrcValid(r->bytes));
       }},
      {"fault 1 noise", 11,
       [](auto& r) {
         ASSERT_TRUE(r);
         ASSERT_GT(r->bytes.size(), 4u);
         EXPECT_FALSE(rtu::CrcValid(r->bytes));
         // The stray bytes are the first four; the remainder must still be an intact frame.
         EXPECT_TRUE(rtu::CrcValid(std::vector<uint8_t>(r->bytes.begin() + 4, r->bytes.end())));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault + " / register " + std::to_string(c.reg));
    // Faults stay on the bus until cleared, so without this a case would also meet those of the
    // cases before it.
    ASSERT_EQ(Control("clear"), "ok");
    ASSERT_EQ(Control(c.fault), "ok");
    c.check(bus_->ServeRtu(ReadRequest(1, c.reg), k19200E1, now_));
  }
  Control("clear 1");
  EXPECT_TRUE(bus_->ServeRtu(ReadRequest(1, 11), k19200E1, now_));
  // The text after "error " is the message ParseFault sets, compared word for word, so a new fault
  // kind changes this string too.
  EXPECT_EQ(Control("fault 1 melt"),
            "error fault kind must be silence, late, badcrc, exception, truncated, duplicate or "
            "noise, not 'melt'");
}

// "writes" and "blocks" narrow a fault to writes, or to reads wider than
// one value, so the same registers still answer otherwise.
TEST_F(SimBusTest, FaultsCanBeNarrowedToWritesOrToBlockReads) {
  // An exception frame is five bytes: address, function with bit 0x80 set, code and two CRC bytes.
  auto refused = [](const std::optional<PlannedReply>& r) {
    return r && r->bytes.size() == 5 && (r->bytes[1] & 0x80);
  };
  // A block is a read of more than kLongestValueWords (4) registers, so 19 is refused while 4, the
  // widest single value, and 1 pass.
  const struct {
    std::string fault;
    std::vector<uint8_t> request;
    bool refused;
  } cases[] = {
      {"fault 1 exception 769 writes", WriteRequest(1, 769, 5), true},
      {"fault 1 exception 769 writes", ReadRequest(1, 769), false},
      {"fault 1 exception 256 blocks", ReadRequest(1, 256, 19), true},
      {"fault 1 exception 256 blocks", ReadRequest(1, 256, 4), false},
      {"fault 1 exception 256 blocks", ReadRequest(1, 256), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_EQ(Control("clear"), "ok");
    ASSERT_EQ(Control(c.fault), "ok");
    EXPECT_EQ(refused(bus_->ServeRtu(c.request, k19200E1, now_)), c.refused);
  }
}

TEST_F(SimBusTest, WireTimingDelaysByCharacterTimes) {
  Build({"--wire-timing"});
  // The request is 8 bytes and the reply 7, so 18.5 characters of 11 bits at 19200 baud take about
  // 10.6 ms.
  auto reply = bus_->ServeRtu(ReadRequest(1, 11), {19200, 'E', 1}, now_);
  ASSERT_TRUE(reply);
  double seconds = std::chrono::duration<double>(reply->delay).count();
  // Request, the silence that ends it, reply.
  EXPECT_NEAR(seconds, (8 + 3.5 + 7) * 11.0 / 19200, 1e-6);
}

TEST_F(SimBusTest, TcpUnitsAndGatewayAddresses) {
  // All three unit numbers reach the single TCP device, and the reply must carry the unit that was
  // asked for, not the device's own. The length field is 5: unit, function, byte count and two
  // data bytes.
  for (uint8_t unit : {1, 0, 255}) {
    auto reply = bus_->ServeTcp(TcpRead(unit, 11), now_);
    ASSERT_TRUE(reply) << int(unit);
    EXPECT_EQ(reply->bytes,
              (std::vector<uint8_t>{0x12, 0x34, 0, 0, 0, 5, unit, 0x04, 2, 0x30, 0x39}));
  }
  auto other = bus_->ServeTcp(TcpRead(7, 11), now_);
  ASSERT_TRUE(other);
  // Skips the 7-byte header to compare the PDU alone: function 0x04 with bit 0x80 set, then code
  // 0x0B for an absent unit.
  EXPECT_EQ(std::vector<uint8_t>(other->bytes.begin() + 7, other->bytes.end()),
            (std::vector<uint8_t>{0x84, 0x0B}));
  Control("fault tcp silence");
  EXPECT_FALSE(bus_->ServeTcp(TcpRead(1, 11), now_));
  EXPECT_TRUE(bus_->ServeRtu(ReadRequest(1, 11), k19200E1, now_));  // "tcp" spares the line
}

TEST_F(SimBusTest, ControlCommands) {
  // The cases share one bus and run in order: "get 1 770" reads what the "set" before it wrote,
  // and "devices" shows device 1 tripped because of the earlier "trip". The TCP unit stays
  // stopped, which shows it is separate from serial device 1.
  struct Case {
    std::string command, answer;
  } cases[] = {
      {"get 1 11", "value 12345"},
      {"get 3 4096", "value 4660"},
      {"get 1 282", "value 28"},    // energy 1843210 = 0x001C200A over four
      {"get 1 283", "value 8202"},  // registers, most significant first
      {"set 1 770 12", "ok"},
      {"get 1 770", "value 12"},
      {"get 1 9999", "error register 9999 not mapped"},
      {"get 9 11", "error no device 9"},
      {"line 3", "line 19200 E 1 3"},
      {"trip 1 2", "ok"},
      {"get 1 260", "value 4"},
      {"get 1 267", "value 2"},
      {"get tcp 11", "value 12345"},
      {"devices", "devices 1:VSX-30:tripped 3:VSM-12:stopped tcp1:VSX-30:stopped"},
      {"bogus", "error unknown command 'bogus'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Control(c.command), c.answer) << c.command;
}

}  // namespace
}  // namespace sim
