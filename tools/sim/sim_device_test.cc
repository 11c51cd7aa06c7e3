/*
 * Drives a SimDevice directly, with no port or bus in between, and checks what register reads,
 * register writes, trips and pokes do to it. Time is an argument of the device calls, so a test
 * can start the motor at t0_ and read it at t0_ plus 60 seconds without waiting. The fixture tests
 * share one small profile, and each test gets a new device. Within a test, accepted writes stay in
 * force for later reads, so the order of the steps matters.
 */
#include "tools/sim/sim_device.h"

#include <gtest/gtest.h>

#include "tools/sim/value_codec.h"

namespace sim {
namespace {

using std::chrono::seconds;

// The limit at 201 also takes 202, while 204 and 250 stay unmapped for the error cases. Register
// 11 is not in the list: it answers through the identification settings given to the SimDevice
// constructor.
std::shared_ptr<const Profile> TestProfile() {
  std::string error;
  auto profile = ParseProfile(R"({
    "model": "T-1", "deviceIdCode": 777, "idRegister": 11,
    "registers": [
      {"id": "current", "register": 100, "kind": "live", "max": 9999,
       "sim": {"source": "motor", "nominal": 500}},
      {"id": "state", "register": 101, "kind": "live", "sim": {"source": "state"}},
      {"id": "trip", "register": 102, "kind": "live", "sim": {"source": "trip"}},
      {"id": "power", "register": 103, "format": "FLOAT", "kind": "live",
       "sim": {"source": "motor", "nominal": 30, "noise": 0.5}},
      {"id": "surge", "register": 106, "kind": "live", "max": 9999,
       "sim": {"source": "motor", "nominal": 100, "surge": true}},
      {"id": "climit", "register": 205, "min": 100, "max": 500, "default": 300,
       "sim": {"role": "currentLimit"}},
      {"id": "ramp", "register": 200, "min": 1, "max": 60, "default": 4, "sim": {"role": "startRamp"}},
      {"id": "limit", "register": 201, "length": 2, "min": 0, "max": 100000, "default": 20000},
      {"id": "mode", "register": 203, "default": 1,
       "choices": [{"value": 0, "name": "Coast"}, {"value": 1, "name": "Soft"}]},
      {"id": "address", "register": 300, "comm": "address", "min": 1, "max": 247},
      {"id": "baud", "register": 301, "comm": "baudRate",
       "choices": [{"value": 1, "name": "9600", "setting": "9600"},
                   {"value": 2, "name": "19200", "setting": "19200"}]},
      {"id": "parity", "register": 302, "comm": "parity",
       "choices": [{"value": 0, "name": "None", "setting": "conf.connection.parity.no"},
                   {"value": 1, "name": "Even", "setting": "conf.connection.parity.even"}]}
    ],
    "commands": {"motor": {"register": 400}, "reset": {"register": 401, "value": 21930}}
  })",
                              &error);
  // EXPECT instead of ASSERT, because a failing ASSERT returns without a value and does not
  // compile in a function that returns one.
  EXPECT_TRUE(profile) << error;
  return profile;
}

class SimDeviceTest : public ::testing::Test {
 protected:
  // Address 5, code 777 in register 11, and a line of 19200 baud, even parity and one stop bit.
  // The reads of registers 300 and 301 depend on these numbers.
  SimDeviceTest() : device_({5, 777, 11, {19200, 'E', 1}, TestProfile()}, t0_) {}

  // Reads one register and records a failure, with the register number, if the device answers with
  // an exception. The size test keeps words[0] from being taken out of an empty vector in that
  // case.
  uint16_t Read(int reg, Clock::time_point at) {
    std::vector<uint16_t> words;
    EXPECT_EQ(device_.ReadRegisters(reg, 1, at, &words), kNoException) << reg;
    return words.empty() ? 0 : words[0];
  }

  // Must stay declared above device_: members are initialised in order of declaration, and the
  // constructor of device_ takes t0_.
  Clock::time_point t0_ = Clock::now();
  SimDevice device_;
};

TEST_F(SimDeviceTest, ReadsIdentificationSettingsAndRejectsUnmappedRegisters) {
  EXPECT_EQ(Read(11, t0_), 777);
  EXPECT_EQ(Read(200, t0_), 4);
  EXPECT_EQ(Read(300, t0_), 5);  // the address register holds the configured address
  EXPECT_EQ(Read(301, t0_), 2);  // 19200 baud
  std::vector<uint16_t> words;
  EXPECT_EQ(device_.ReadRegisters(201, 2, t0_, &words), kNoException);
  // The high word comes first; 20000 fits in 16 bits, so that word is 0.
  EXPECT_EQ(words, (std::vector<uint16_t>{0, 20000}));
  EXPECT_EQ(device_.ReadRegisters(4096, 1, t0_, &words), kIllegalDataAddress);
  EXPECT_EQ(device_.ReadRegisters(203, 2, t0_, &words), kIllegalDataAddress);  // 204 unmapped
}

// Identification values are read-only, and each starter has its own serial
// number (the profile's base plus the start-up address).
TEST(SimDeviceInfo, FirmwareAndSerialNumberAreReadOnlyAndPerDevice) {
  std::string error;
  auto profile = ParseProfile(R"({"model": "T-2", "deviceIdCode": 9,
    "registers": [{"id": "ramp", "register": 200, "max": 60, "default": 4}],
    "deviceInfo": [
      {"id": "firmware_version", "register": 500, "default": 515},
      {"id": "serial_number", "register": 501, "length": 2, "default": 70000,
       "sim": {"source": "serial"}}]})",
                              &error);
  ASSERT_TRUE(profile) << error;
  Clock::time_point now = Clock::now();
  SimDevice first({1, 9, 11, {19200, 'E', 1}, profile}, now);
  SimDevice second({2, 9, 11, {19200, 'E', 1}, profile}, now);
  std::vector<uint16_t> words;
  // One request covers two entries: the firmware version at 500 and the two-word serial number at
  // 501.
  ASSERT_EQ(first.ReadRegisters(500, 3, now, &words), kNoException);
  // 70001 is 1 x 65536 + 4465, so the words are 1 and 4465; the second device ends in 4466.
  EXPECT_EQ(words, (std::vector<uint16_t>{515, 1, 70001 - 65536}));
  ASSERT_EQ(second.ReadRegisters(501, 2, now, &words), kNoException);
  EXPECT_EQ(words, (std::vector<uint16_t>{1, 70002 - 65536}));
  EXPECT_EQ(first.WriteRegisters(500, {600}, now), kIllegalDataAddress);
  // The deviceInfo entry claims register 200, which the ramp already holds, so the profile must be
  // refused.
  EXPECT_FALSE(ParseProfile(R"({"model": "T-3", "deviceIdCode": 9,
    "registers": [{"id": "ramp", "register": 200}],
    "deviceInfo": [{"id": "fw", "register": 200}]})",
                            &error));
}

TEST_F(SimDeviceTest, OnlyIdRegister4096ModelsFailAtRegister11) {
  // The profile still says idRegister 11, but the device settings decide: the code moves to 4096
  // and register 11 becomes unmapped.
  SimDevice device({1, 4660, 4096, {19200, 'E', 1}, TestProfile()}, t0_);
  std::vector<uint16_t> words;
  EXPECT_EQ(device.ReadRegisters(11, 1, t0_, &words), kIllegalDataAddress);
  EXPECT_EQ(device.ReadRegisters(4096, 1, t0_, &words), kNoException);
  EXPECT_EQ(words, std::vector<uint16_t>{4660});
}

TEST_F(SimDeviceTest, WritesAreCheckedAndChangeLaterReads) {
  struct Case {
    int start;
    std::vector<uint16_t> words;
    ExceptionCode expected;
  } cases[] = {
      {200, {30}, kNoException},
      {200, {61}, kIllegalDataValue},              // above max
      {203, {2}, kIllegalDataValue},               // not a choice
      {100, {1}, kIllegalDataAddress},             // live value
      {11, {1}, kIllegalDataAddress},              // identification
      {250, {1}, kIllegalDataAddress},             // unmapped
      {201, {0x0002, 0x0000}, kIllegalDataValue},  // 131072 > 100000, written whole
      {201, {0x0001}, kNoException},               // one word of a wide value: not checkable
      {202, {0x86A0}, kNoException},               // ... the other word: 100000
      {400, {2}, kIllegalDataValue},               // motor command is 0 or 1
      {401, {1}, kIllegalDataValue},               // wrong reset value
      {300, {0}, kIllegalDataValue},               // address 0
      {301, {3}, kIllegalDataValue},               // baud code not offered
  };
  // The cases run in order on one device, so their effects add up. The two single-word writes to
  // 201 and 202 together give 0x000186A0, which is 100000 and just within the maximum.
  for (const Case& c : cases)
    EXPECT_EQ(device_.WriteRegisters(c.start, c.words, t0_), c.expected) << c.start;
  // The refused 61 has left the earlier 30 in place.
  EXPECT_EQ(Read(200, t0_), 30);
  std::vector<uint16_t> words;
  device_.ReadRegisters(201, 2, t0_, &words);
  EXPECT_EQ(DecodeValue(*device_.profile().Find(201), words), 100000);
}

TEST_F(SimDeviceTest, CommSettingsTakeEffectOnlyAfterTheReply) {
  ASSERT_EQ(device_.WriteRegisters(300, {9}, t0_), kNoException);
  ASSERT_EQ(device_.WriteRegisters(301, {1}, t0_), kNoException);
  ASSERT_EQ(device_.WriteRegisters(302, {0}, t0_), kNoException);
  EXPECT_EQ(device_.address(), 5);
  EXPECT_EQ(device_.line(), (LineSettings{19200, 'E', 1}));
  // Simulator::Send makes this call once the reply has gone out; until then the device keeps its
  // old address and line.
  device_.ApplyPendingComm();
  EXPECT_EQ(device_.address(), 9);
  // The start-up address stays available after the change, so a device can still be named by it.
  EXPECT_EQ(device_.original_address(), 5);
  EXPECT_EQ(device_.line(), (LineSettings{9600, 'N', 1}));
}

TEST_F(SimDeviceTest, MotorRampsUpAndDownWithTheRampTimes) {
  EXPECT_EQ(Read(100, t0_), 0);
  ASSERT_EQ(device_.WriteRegisters(400, {1}, t0_), kNoException);
  EXPECT_EQ(Read(101, t0_ + seconds(1)), static_cast<int>(MotorState::kStarting));
  EXPECT_EQ(Read(100, t0_ + seconds(2)), 250);  // half-way through a 4 s ramp
  // The sum is 2.5 and the nominal value is 100, hence 250; that it equals the reading of register
  // 100 is a coincidence of the numbers.
  EXPECT_EQ(Read(106, t0_ + seconds(2)), 250);  // 0.5 + (300 % - 1) x 4 x 0.5 x 0.5
  EXPECT_EQ(Read(101, t0_ + seconds(5)), static_cast<int>(MotorState::kRunning));
  EXPECT_EQ(Read(100, t0_ + seconds(5)), 500);
  EXPECT_EQ(Read(106, t0_ + seconds(5)), 100);  // the surge is over once running
  std::vector<uint16_t> words;
  // A FLOAT takes two registers. The tolerance of 0.5 matches the noise given in the profile.
  device_.ReadRegisters(103, 2, t0_ + seconds(5), &words);
  EXPECT_NEAR(DecodeValue(*device_.profile().Find(103), words), 30, 0.5);
  EXPECT_EQ(Read(400, t0_ + seconds(5)), 1);
  ASSERT_EQ(device_.WriteRegisters(400, {0}, t0_ + seconds(5)), kNoException);
  EXPECT_EQ(Read(101, t0_ + seconds(6)), static_cast<int>(MotorState::kStopping));
  // The profile sets no stop time, so the test relies only on the stop lasting more than 1 second
  // and less than 55.
  EXPECT_EQ(Read(101, t0_ + seconds(60)), static_cast<int>(MotorState::kStopped));
  EXPECT_EQ(Read(100, t0_ + seconds(60)), 0);
}

TEST_F(SimDeviceTest, TripStopsTheMotorUntilReset) {
  device_.WriteRegisters(400, {1}, t0_);
  // The trip comes 1 second into the 4 second ramp, so it must interrupt a motor that is still
  // starting.
  device_.Trip(3, t0_ + seconds(1));
  EXPECT_EQ(Read(101, t0_ + seconds(1)), static_cast<int>(MotorState::kTripped));
  EXPECT_EQ(Read(102, t0_ + seconds(1)), 3);
  device_.WriteRegisters(400, {1}, t0_ + seconds(2));  // ignored while tripped
  EXPECT_EQ(Read(100, t0_ + seconds(3)), 0);
  ASSERT_EQ(device_.WriteRegisters(401, {21930}, t0_ + seconds(3)), kNoException);
  // The reset clears the trip but does not resume the earlier start command; a new write to 400 is
  // needed for that.
  EXPECT_EQ(Read(101, t0_ + seconds(3)), static_cast<int>(MotorState::kStopped));
  EXPECT_EQ(Read(102, t0_ + seconds(3)), 3);  // the last trip stays on record
  device_.WriteRegisters(400, {1}, t0_ + seconds(3));
  EXPECT_EQ(Read(101, t0_ + seconds(4)), static_cast<int>(MotorState::kStarting));
}

TEST_F(SimDeviceTest, PokePinsLiveValuesAndMovesCommSettingsAtOnce) {
  // WriteRegisters refuses this live register, but Poke sets it, and the value replaces the 0 of a
  // stopped motor.
  EXPECT_TRUE(device_.Poke(100, 1234, t0_));
  EXPECT_EQ(Read(100, t0_), 1234);
  // No ApplyPendingComm follows, unlike after a register write: there is no reply to wait for.
  EXPECT_TRUE(device_.Poke(301, 1, t0_));
  EXPECT_EQ(device_.line().baud, 9600);
  EXPECT_FALSE(device_.Poke(250, 1, t0_));
  EXPECT_EQ(device_.Peek(11, t0_), 777);
  // An unmapped register gives an empty optional, which keeps it apart from a register that holds
  // 0.
  EXPECT_EQ(device_.Peek(250, t0_), std::nullopt);
}

}  // namespace
}  // namespace sim
