// Claiming a serial port as the user runs the program: a normal user opens
// the same port again after closing it, and another program on the port,
// whether it took a lock file or only holds the port open, is named.
#include "modbus/port_claim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "modbus/device_session.h"
#include "tools/sim/testing/simulator_process.h"

extern char** environ;

namespace modbus {
namespace {

constexpr const char* kPtyVariable = "TOLVASTRA_TEST_PTY";

Outcome ConnectTo(const std::string& path) {
  DeviceSession session;
  return session.Connect(LineSettings::Serial(path, 19200, 'E'), {1, 1}, 100);
}

// Runs |argv| with standard input read from |input| (empty: inherited);
// returns its pid.
pid_t Spawn(const std::vector<std::string>& args, const std::string& input = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!input.empty())
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDWR | O_NOCTTY, 0);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Until the child runs the program: before that it bears our own name.
  const std::string comm_path = "/proc/" + std::to_string(pid) + "/comm";
  for (int i = 0; pid > 0 && i < 300; ++i) {
    std::ifstream file(comm_path);
    std::string comm;
    std::getline(file, comm);
    if (comm == args[0]) break;
    usleep(10000);
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  if (!path) GTEST_SKIP() << "run by ANormalUserOpensThePortAgainAfterClosingIt";
  const Outcome first = ConnectTo(path);
  ASSERT_TRUE(first) << "first connect: " << first.text;
  const Outcome second = ConnectTo(path);
  EXPECT_TRUE(second) << "second connect: " << second.text;
}

// The terminal's exclusive flag outlives our descriptors unless cleared;
// root ignores it, so the check runs as nobody when the tests run as root.
TEST_F(PortClaimTest, ANormalUserOpensThePortAgainAfterClosingIt) {
  StartSimulator();
  std::string self(4096, '\0');
  self.resize(readlink("/proc/self/exe", self.data(), self.size()));
  setenv(kPtyVariable, sim_.serial_path().c_str(), 1);
  pid_t child;
  if (getuid() == 0) {
    if (access("/usr/sbin/runuser", X_OK) != 0 && access("/sbin/runuser", X_OK) != 0)
      GTEST_SKIP() << "runuser is not installed";
    ASSERT_EQ(chmod(sim_.serial_path().c_str(), 0666), 0);
    child = Spawn({"runuser", "-u", "nobody", "--", self,
                   "--gtest_filter=PortClaimTest.ConnectsTwiceAsThisUser"});
  } else {
    child = Spawn({self, "--gtest_filter=PortClaimTest.ConnectsTwiceAsThisUser"});
  }
  unsetenv(kPtyVariable);
  ASSERT_GT(child, 0);
  EXPECT_EQ(WaitFor(child), 0);
}

TEST_F(PortClaimTest, AProgramHoldingThePortOpenIsNamed) {
  StartSimulator();
  pid_t holder = Spawn({"sleep", "30"}, sim_.serial_path());
  ASSERT_GT(holder, 0);
  // Until the child has opened the port.
  for (int i = 0; i < 200 && OtherHolderOf(sim_.serial_path()).empty(); ++i) usleep(10000);
  const Outcome refused = ConnectTo(sim_.serial_path());
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.text.find("busy"), std::string::npos) << refused.text;
  EXPECT_NE(refused.text.find("sleep, pid " + std::to_string(holder)), std::string::npos)
      << refused.text;
  kill(holder, SIGKILL);
  WaitFor(holder);
  const Outcome freed = ConnectTo(sim_.serial_path());
  EXPECT_TRUE(freed) << freed.text;
}

TEST_F(PortClaimTest, ALockFileOfALiveProgramIsHonouredAndAStaleOneIgnored) {
  StartSimulator();
  const std::string lock = LockFilePath(sim_.serial_path());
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
