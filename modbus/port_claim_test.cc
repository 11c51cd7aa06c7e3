// Claiming a serial port as the user runs the program: a normal user opens
// the same port again after closing it, or after a run of ours was killed,
// and another program's lock file is honoured and names it.
// port_identity_test.cc has the table of ports and holders.
#include "modbus/port_claim.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "modbus/device_session.h"
#include "modbus/testing/child_process.h"
#include "tools/sim/testing/simulator_process.h"

namespace modbus {
namespace {

using testing::Spawn;
using testing::WaitFor;

constexpr const char* kPtyVariable = "TOLVASTRA_TEST_PTY";
constexpr const char* kKilledVariable = "TOLVASTRA_TEST_KILLED_PTY";

Outcome ConnectTo(const std::string& path) {
  DeviceSession session;
  return session.Connect(LineSettings::Serial(path, 19200, 'E'), {1, 1}, 100);
}

class PortClaimTest : public ::testing::Test {
 protected:
  void StartSimulator() {
    std::string error;
    ASSERT_TRUE(sim_.Start({"--no-tcp", "--device", "1:1234:19200:E:1"}, &error)) << error;
  }
  sim::testing::SimulatorProcess sim_;
};

// Only the child run below does this: connects, closes, connects again.
TEST_F(PortClaimTest, ConnectsTwiceAsThisUser) {
  const char* path = std::getenv(kPtyVariable);
  if (!path) GTEST_SKIP() << "run by NormalUserTest";
  const Outcome first = ConnectTo(path);
  ASSERT_TRUE(first) << "first connect: " << first.text;
  const Outcome second = ConnectTo(path);
  EXPECT_TRUE(second) << "second connect: " << second.text;
}

// Only the child run below does this: connects and is killed before it can
// give the line up.
TEST_F(PortClaimTest, ConnectsAndIsKilled) {
  const char* path = std::getenv(kKilledVariable);
  if (!path) GTEST_SKIP() << "run by AKilledRunLeavesThePortToANormalUser";
  DeviceSession session;
  const Outcome connected = session.Connect(LineSettings::Serial(path, 19200, 'E'), {1, 1}, 100);
  ASSERT_TRUE(connected) << connected.text;
  raise(SIGKILL);
}

// Runs the test |name| of this binary with |variable| set to the
// simulator's port, as nobody when the tests run as root (root ignores the
// terminal's exclusive flag); its exit code, -1 when it was killed.
int RunAsNormalUser(const std::string& name, const char* variable, const std::string& port) {
  std::string self(4096, '\0');
  self.resize(readlink("/proc/self/exe", self.data(), self.size()));
  setenv(variable, port.c_str(), 1);
  const std::string filter = "--gtest_filter=PortClaimTest." + name;
  pid_t child = getuid() == 0 ? Spawn({"runuser", "-u", "nobody", "--", self, filter})
                              : Spawn({self, filter});
  unsetenv(variable);
  return child > 0 ? WaitFor(child) : -2;
}

class NormalUserTest : public PortClaimTest {
 protected:
  void SetUp() override {
    if (getuid() == 0 && access("/usr/sbin/runuser", X_OK) != 0 &&
        access("/sbin/runuser", X_OK) != 0) {
      GTEST_SKIP() << "runuser is not installed";
    }
    StartSimulator();
    if (getuid() == 0) {
      ASSERT_EQ(chmod(sim_.serial_path().c_str(), 0666), 0);
    }
  }
};

TEST_F(NormalUserTest, ANormalUserOpensThePortAgainAfterClosingIt) {
  EXPECT_EQ(RunAsNormalUser("ConnectsTwiceAsThisUser", kPtyVariable, sim_.serial_path()), 0);
}

// Nothing we set on a pseudo-terminal may outlive us: its exclusive flag
// would last as long as the simulator holds the far end.
TEST_F(NormalUserTest, AKilledRunLeavesThePortToANormalUser) {
  const int killed = RunAsNormalUser("ConnectsAndIsKilled", kKilledVariable, sim_.serial_path());
  EXPECT_TRUE(killed == -1 || killed == 128 + SIGKILL) << killed;  // runuser reports it so
  EXPECT_EQ(RunAsNormalUser("ConnectsTwiceAsThisUser", kPtyVariable, sim_.serial_path()), 0);
}

TEST_F(PortClaimTest, ALockFileOfALiveProgramIsHonouredAndAStaleOneIgnored) {
  StartSimulator();
  const std::string lock = LockFilePath(sim_.serial_path(), SystemLockDirectory());
  pid_t holder = Spawn({"sleep", "30"});
  ASSERT_GT(holder, 0);
  {
    std::ofstream file(lock);
    file << "     " << holder << "\n";
  }
  const Outcome refused = ConnectTo(sim_.serial_path());
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.text.find("sleep, pid " + std::to_string(holder)), std::string::npos)
      << refused.text;
  kill(holder, SIGKILL);
  WaitFor(holder);

  // The holder has ended: its lock is stale. Ours is there while connected
  // and gone after.
  DeviceSession session;
  const Outcome connected =
      session.Connect(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {1, 1}, 100);
  ASSERT_TRUE(connected) << connected.text;
  std::ifstream ours(lock);
  long pid = 0;
  EXPECT_TRUE(ours >> pid);
  EXPECT_EQ(pid, getpid());
  session.Close();
  EXPECT_NE(access(lock.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace modbus
