// The two ways a scan asks the addresses of a range, counted in requests on
// the simulator's line (no timing is asserted).
#include <gtest/gtest.h>

#include <string>

#include "modbus/device_session.h"
#include "tools/sim/testing/simulator_process.h"

namespace modbus {
namespace {

constexpr int kTimeoutMs = 40;

long Requests(sim::testing::SimulatorProcess& sim) {
  const std::string answer = sim.Command("requests");
  return answer.rfind("requests ", 0) == 0 ? std::stol(answer.substr(9)) : -1;
}

TEST(ScanPace, AQuickSearchAsksEachSilentAddressOnceAndStillFindsEveryModel) {
  // A VSX-30 at 2, and at 5 a model that answers only at register 4096
  // (register 11 refuses with an exception).
  sim::testing::SimulatorProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start({"--no-tcp", "--device", "2:1234:19200:E:1,profile=VSX-30", "--device",
                         "5:777:19200:E:1,idreg=4096"},
                        &error))
      << error;
  const struct {
    ScanPace pace;
    long requests;  // 8 silent addresses, 2 starters
  } cases[] = {
      // Two requests at every silent address, one at 2, two at 5.
      {ScanPace::kStandard, 8 * 2 + 1 + 2},
      // One at every silent address: the second register only where the
      // first was refused.
      {ScanPace::kQuick, 8 * 1 + 1 + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pace == ScanPace::kQuick ? "quick" : "standard");
    DeviceSession session;
    const long before = Requests(sim);
    ASSERT_TRUE(session.Connect(LineSettings::Serial(sim.serial_path(), 19200, 'E'), {1, 10},
                                kTimeoutMs, nullptr, {}, c.pace));
    EXPECT_EQ(Requests(sim) - before, c.requests);
    ASSERT_EQ(session.Devices().size(), 2u);
    EXPECT_EQ(session.Devices()[0].address, 2);
    EXPECT_EQ(session.Devices()[1].address, 5);
    EXPECT_EQ(session.Devices()[1].deviceIDCode, 777);
  }
}

}  // namespace
}  // namespace modbus
