// The paths to the line that once went around the session's guarantees: the
// register tool beside the reply proof, a connect made between the words of
// a value or between two settings of one command, and a write whose
// confirmation did not come.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "modbus/device_session.h"
#include "modbus/line_binding.h"
#include "modbus/worker_stop.h"
#include "tools/sim/testing/simulator_process.h"

namespace modbus {
namespace {

constexpr int kLsw = 2;
constexpr int kTimeoutMs = 100;
const char* const kStarter = "1:1234:19200:E:1,profile=VSX-30";

class LineOwnerTest : public ::testing::Test {
 protected:
  static void Start(sim::testing::SimulatorProcess& sim) {
    std::string error;
    ASSERT_TRUE(sim.Start({"--no-tcp", "--device", kStarter}, &error)) << error;
  }
  Outcome Connect(sim::testing::SimulatorProcess& sim) {
    return session_.Connect(LineSettings::Serial(sim.serial_path(), 19200, 'E'), {1, 1},
                            kTimeoutMs);
  }
  static std::string Get(sim::testing::SimulatorProcess& sim, int reg) {
    return sim.Command("get 1 " + std::to_string(reg));
  }
  static void Set(sim::testing::SimulatorProcess& sim, int reg, int value) {
    ASSERT_EQ(sim.Command("set 1 " + std::to_string(reg) + " " + std::to_string(value)), "ok");
  }

  sim::testing::SimulatorProcess sim_;
  DeviceSession session_;
};

// Every register holds a value derived from its address, so a reply taken
// for the wrong request shows as a wrong value.
TEST_F(LineOwnerTest, TheRegisterToolNeverTakesAnotherRequestsReply) {
  Start(sim_);
  ASSERT_TRUE(Connect(sim_));
  for (int reg = 768; reg < 774; ++reg) Set(sim_, reg, 1000 + reg);
  // Each reply comes a second time a little later, as from a confused
  // repeater: the copy lands where the next request's reply is awaited.
  ASSERT_EQ(sim_.Command("fault 1 duplicate ms=15"), "ok");
  int wrong = 0, proven = 0;
  for (int round = 0; round < 12; ++round) {
    uint32_t session_value = 0;
    session_.ReadUnsigned(1, 768, 1, 0, Counting::kNone, &session_value);
    for (int reg = 769; reg < 774; ++reg) {
      uint16_t word = 0;
      Result<int> read = session_.RegisterToolRequest(1, 4, reg, 1, &word);
      if (!read.ok()) continue;
      ++proven;
      if (word != 1000 + reg) {
        ++wrong;
        ADD_FAILURE() << "register " << reg << " read as " << word;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(proven, 0) << "the tool proved no reply at all";
}

// A command bound to line A (as every bus command is) never sends on line B,
// and a connect waits for the value being written.
TEST_F(LineOwnerTest, AConnectBetweenTwoSettingsSendsNothingOfTheFirstLineToTheSecond) {
  sim::testing::SimulatorProcess line_b;
  Start(sim_);
  Start(line_b);
  for (int reg = 783; reg < 787; ++reg) {
    Set(sim_, reg, 0);
    Set(line_b, reg, 0);
  }
  ASSERT_TRUE(Connect(sim_));
  constexpr int kPauseMs = 150;  // the connect lands inside the first value
  Outcome first, second;
  std::thread apply([&] {
    LineBinding binding(session_);
    first = session_.WriteValue(1, 783, 70000, 2, kLsw, kPauseMs);
    second = session_.WriteValue(1, 785, 90000, 2, kLsw, kPauseMs);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  ASSERT_TRUE(Connect(line_b));
  apply.join();

  // Line A holds the first value whole; the second never went anywhere.
  EXPECT_TRUE(first.ok()) << first.text;
  EXPECT_EQ(Get(sim_, 783), "value 4464");
  EXPECT_EQ(Get(sim_, 784), "value 1");
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(second.code, query::kHandlerState);
  EXPECT_EQ(second.text, "The connection changed while this command ran: nothing more was sent");
  for (int reg = 783; reg < 787; ++reg) {
    EXPECT_EQ(Get(line_b, reg), "value 0") << "line B register " << reg;
    if (reg >= 785) EXPECT_EQ(Get(sim_, reg), "value 0") << "line A register " << reg;
  }
  // The command that connected is bound to nothing and goes on working.
  EXPECT_TRUE(session_.WriteValue(1, 785, 90000, 2, kLsw, 0).ok());
  EXPECT_EQ(Get(line_b, 785), "value 24464");
}

TEST_F(LineOwnerTest, AWriteWithoutItsConfirmationIsReadBackAndNamed) {
  Start(sim_);
  ASSERT_TRUE(Connect(sim_));
  for (int reg = 783; reg < 785; ++reg) Set(sim_, reg, 0);

  // The second word refused: the device holds half of the value.
  ASSERT_EQ(sim_.Command("fault 1 exception 784 writes"), "ok");
  Outcome cut = session_.WriteValue(1, 783, 70000, 2, kLsw, 0);
  EXPECT_FALSE(cut.ok());
  EXPECT_EQ(cut.text,
            "Slave 1 did not confirm the value 70000 for register 783: the device now holds 4464, "
            "neither the old nor the new value: write again");

  // Only the confirmation is late: the device took the value, and that is
  // what the write reports.
  ASSERT_EQ(sim_.Command("clear"), "ok");
  ASSERT_EQ(sim_.Command("fault 1 late 768 writes ms=250"), "ok");
  Outcome late = session_.WriteValue(1, 768, 321, 1, 0, 0);
  EXPECT_TRUE(late.ok()) << late.text;
  EXPECT_EQ(Get(sim_, 768), "value 321");
}

// After a lost request the line is watched for its late reply before the
// device is asked again; a cancel that comes meanwhile sends nothing more.
TEST_F(LineOwnerTest, ACancelWhileTheLineIsWatchedForALateReplySendsNothing) {
  Start(sim_);
  ASSERT_TRUE(Connect(sim_));
  ASSERT_EQ(sim_.Command("fault 1 late 768 ms=250"), "ok");
  uint32_t value = 0;
  EXPECT_EQ(session_.ReadUnsigned(1, 768, 1, 0, Counting::kNone, &value), -1);
  const std::string before = sim_.Command("requests");
  std::stop_source cancel;
  int result = 0;
  std::thread scan([&] {
    WorkerStopScope scope(cancel.get_token());
    result = session_.ReadUnsigned(1, 768, 1, 0, Counting::kNone, &value);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // inside the watch
  cancel.request_stop();
  scan.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(sim_.Command("requests"), before);
}

// An adapter pulled while a scan's identification read is on the line: the
// line closes once the read ends, and the device that answered on it is not
// listed on a line that is gone.
TEST_F(LineOwnerTest, AnUnplugDuringAScanListsNoDeviceOnTheClosedLine) {
  Start(sim_);
  ASSERT_EQ(sim_.Command("fault 1 late 11 ms=80"), "ok");  // slow, but within the time-out
  Outcome scanned;
  std::thread scan([&] {
    scanned = session_.Connect(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {1, 1}, 200);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(40));  // the reply is on its way
  session_.CloseSoon();
  scan.join();
  EXPECT_FALSE(scanned.ok());
  EXPECT_TRUE(session_.Devices().empty());
  EXPECT_FALSE(session_.IsConnected());
}

}  // namespace
}  // namespace modbus
