// The session against the simulator's Modbus TCP side playing a gateway
// with several starters behind it by unit id, one that drops idle
// connections, and exception 0x0B for units it has nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "modbus/device_session.h"
#include "modbus/traffic_log.h"
#include "modbus/traffic_recorder.h"
#include "tools/sim/testing/simulator_process.h"

namespace modbus {
namespace {

constexpr int kTimeoutMs = 200;

class GatewayTest : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> extra) {
    // Unit 3 is a model that answers its identity only at register 4096.
    std::vector<std::string> args = {"--no-serial", "--tcp-device", "4660,unit=3", "--tcp-device",
                                     "4661,unit=7"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string error;
    ASSERT_TRUE(sim_.Start(args, &error)) << error;
    session_.SetTrafficRecorder(std::make_shared<TrafficRecorder>(log_));
  }
  Outcome Connect(AddressRange range) {
    return session_.Connect(LineSettings::Tcp("127.0.0.1", sim_.tcp_port()), range, kTimeoutMs);
  }
  std::vector<TrafficRecord> Records() {
    return log_->Since(0, TrafficLog::kDefaultCapacity).records;
  }

  sim::testing::SimulatorProcess sim_;
  DeviceSession session_;
  std::shared_ptr<TrafficLog> log_ = std::make_shared<TrafficLog>();
};

TEST_F(GatewayTest, AScanOverTcpFindsEveryStarterBehindTheGatewayByUnitId) {
  Start({});
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(Connect({1, 10}));
  const auto took = std::chrono::steady_clock::now() - begin;
  std::vector<FoundDevice> devices = session_.Devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].address, 3);
  EXPECT_EQ(devices[0].deviceIDCode, 4660);
  EXPECT_EQ(devices[1].address, 7);
  EXPECT_EQ(devices[1].deviceIDCode, 4661);
  // Absent units answer 0x0B at once: the scan waits out no time-out.
  EXPECT_LT(took, std::chrono::milliseconds(8 * kTimeoutMs));
  std::set<int> silent_units;
  for (const TrafficRecord& record : Records()) {
    if (record.outcome == TrafficOutcome::kException && record.exception_code == 0x0B) {
      silent_units.insert(record.slave);
    }
  }
  EXPECT_EQ(silent_units, (std::set<int>{1, 2, 4, 5, 6, 8, 9, 10}));
  // Without a range a gateway is asked for unit 1 only, as before.
  EXPECT_FALSE(Connect({0, 0}));
}

TEST_F(GatewayTest, NothingBehindTheAskedUnitsIsNamedAsTheGatewaysTargetNotAnswering) {
  Start({});
  const Outcome outcome = Connect({4, 6});
  EXPECT_FALSE(outcome);
  EXPECT_NE(outcome.text.find("its target device did not answer (exception 0x0B)"),
            std::string::npos)
      << outcome.text;
}

TEST_F(GatewayTest, AConnectionTheGatewayDroppedWhileIdleIsOpenedAgainUnnoticed) {
  Start({"--tcp-idle", "1"});
  ASSERT_TRUE(Connect({7, 7}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  // The first request after the drop is answered, and nothing counts as a
  // failure: every read of the threshold's worth still succeeds.
  uint16_t word = 0;
  for (int i = 0; i < DeviceSession::kFailureThreshold; ++i) {
    ASSERT_EQ(session_.ReadBlock(7, 11, 1, &word, Counting::kAll), 1) << i;
    EXPECT_EQ(word, 4661);
  }
  EXPECT_TRUE(session_.IsConnected());
  // The bus log says where it reconnected.
  int noted = 0;
  for (const TrafficRecord& record : Records()) {
    if (record.line->find("reconnected: the gateway had closed the idle connection") !=
        std::string::npos) {
      ++noted;
      EXPECT_EQ(record.outcome, TrafficOutcome::kOk);
    }
  }
  EXPECT_EQ(noted, 1);
}

}  // namespace
}  // namespace modbus
