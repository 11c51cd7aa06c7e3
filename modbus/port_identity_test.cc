// A port is the device node its path names: table of the ways a user
// names one (links, by-id chains, pts, socat and Python pty pairs) and of
// what holds it (lock files of live and ended programs, a flock, the
// exclusive flag), with the claim each gets and its exact text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <string>
#include <utility>
#include <vector>

#include "modbus/port_claim.h"
#include "modbus/serial_line.h"
#include "modbus/testing/child_process.h"

namespace modbus {
namespace {

using testing::Spawn;
using testing::WaitFor;

// A port by what it names, claimed with lock files in a folder of the
// test's own. Each row is set up while the earlier rows' claims are held.
class PortIdentityTest : public ::testing::Test {
 protected:
  struct Row {
    std::string label;
    std::string path;           // what the user chose
    std::string refusal;        // the exact text, empty when the port is claimed
    std::string lock;           // the lock file a claim writes
    std::string lock_dir = {};  // empty: the test's folder
  };

  void SetUp() override {
    char pattern[] = "/tmp/port-identity-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    chmod(root_.c_str(), 0755);  // for the row claimed as another user
    locks_ = root_ + "/lock";
    ASSERT_EQ(mkdir(locks_.c_str(), 0755), 0);
  }
  void TearDown() override {
    for (pid_t pid : spawned_) {
      kill(pid, SIGKILL);
      WaitFor(pid);
    }
    for (const auto& [fd, path] : claims_) ReleaseSerialPort(fd, path, locks_);
    for (int fd : ptys_) close(fd);
    chmod((root_ + "/stale").c_str(), 0755);
    std::filesystem::remove_all(root_);
  }

  // A new pseudo-terminal, its far end held by us; its slave's path.
  std::string NewPty() {
    int master = -1, slave = -1;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return "";
    // Our children hold only the ports a row gives them.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    ptys_.push_back(master);
    ptys_.push_back(slave);
    fchmod(slave, 0666);  // for the row claimed as another user
    return name;
  }
  std::string Link(const std::string& link, const std::string& target) {
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    std::filesystem::create_symlink(target, link);
    return link;
  }
  std::string LockOf(const std::string& pty, const std::string& dir = "") {
    return (dir.empty() ? locks_ : dir) + "/LCK.." + pty.substr(5).replace(3, 1, "_");
  }
  void WriteLock(const std::string& file, pid_t pid) {
    std::ofstream out(file);
    out << std::setw(10) << pid << "\n";
  }
  pid_t Keep(pid_t pid) {
    if (pid > 0) spawned_.push_back(pid);
    return pid;
  }
  static pid_t EndedPid() {
    pid_t pid = Spawn({"true"});
    WaitFor(pid);
    return pid;
  }
  // The claim's refusal text, or "" once it holds (kept until TearDown).
  std::string Claim(const Row& row) {
    const std::string dir = row.lock_dir.empty() ? locks_ : row.lock_dir;
    Result<int> claim = row.lock_dir.empty() || getuid() != 0 ? ClaimSerialPort(row.path, dir)
                                                              : ClaimAsNobody(row.path, dir);
    if (!claim.ok()) return claim.outcome.text;
    if (claim.value >= 0) claims_.emplace_back(claim.value, row.path);
    return "";
  }
  // Root removes any file: the foreign-owner row claims as nobody.
  static Result<int> ClaimAsNobody(const std::string& path, const std::string& dir) {
    int out[2];
    if (pipe(out) != 0) return Result<int>::Failed(query::kConnectionFailure, "no pipe");
    pid_t child = fork();
    if (child == 0) {
      close(out[0]);
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      Result<int> claim = ClaimSerialPort(path, dir);
      std::string text = claim.ok() ? "" : claim.outcome.text;
      if (write(out[1], text.data(), text.size()) < 0) _exit(3);
      _exit(0);
    }
    close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(out[0]);
    WaitFor(child);
    if (text.empty()) return Result<int>::Of(-1);
    return Result<int>::Failed(query::kConnectionFailure, text);
  }
  // Waits up to 3 s until the flock on |path| is taken by another process.
  static bool LockedByOther(const std::string& path) {
    for (int i = 0; i < 300; ++i) {
      int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      bool taken = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
      if (fd >= 0) close(fd);
      if (taken) return true;
      usleep(10000);
    }
    return false;
  }

  std::string root_;
  std::string locks_;
  std::vector<pid_t> spawned_;
  std::vector<int> ptys_;
  std::vector<std::pair<int, std::string>> claims_;
};

TEST_F(PortIdentityTest, ThePortIsTheRealDeviceAndOnlyALiveHolderRefusesIt) {
  std::vector<Row> rows;
  const std::string busy = " is busy: another program is using it";

  const std::string pts = NewPty();
  ASSERT_FALSE(pts.empty());
  rows.push_back({"/dev/pts/N itself", pts, "", LockOf(pts)});

  // Another instance of ours holds x/ttySIM; y/ttySIM is another port.
  const std::string other_sim = NewPty();
  Link(root_ + "/x/ttySIM", other_sim);
  const pid_t other_instance = Keep(Spawn({"sleep", "30"}));
  WriteLock(LockOf(other_sim), other_instance);
  const std::string sim = NewPty();
  rows.push_back(
      {"a link named like another's link", Link(root_ + "/y/ttySIM", sim), "", LockOf(sim)});

  // by-id link -> ../../ttyUSB7 -> the device, whose lock another program took.
  const std::string usb = NewPty();
  Link(root_ + "/ttyUSB7", usb);
  const std::string by_id =
      Link(root_ + "/serial/by-id/usb-FTDI_Cable_A1-if00-port0", "../../ttyUSB7");
  const pid_t terminal = Keep(Spawn({"sleep", "30"}));
  WriteLock(LockOf(usb), terminal);
  rows.push_back({"a by-id chain meets the device's lock", by_id,
                  "Serial port " + by_id + busy + " (sleep, pid " + std::to_string(terminal) + ")",
                  ""});

  const std::string held = NewPty();
  Keep(Spawn({"sleep", "30"}, held));
  rows.push_back({"held open by another program, unlocked", held, "", LockOf(held)});

  const std::string ended = NewPty();
  WriteLock(LockOf(ended), EndedPid());
  rows.push_back({"the lock of an ended program", ended, "", LockOf(ended)});

  const std::string flocked = NewPty();
  // One process that takes the flock and waits (flock(1) would leave a child).
  const pid_t flocker = Keep(Spawn({"python3", "-c",
                                    "import fcntl, os, sys, time\n"
                                    "fcntl.flock(os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY), "
                                    "fcntl.LOCK_EX)\n"
                                    "time.sleep(30)",
                                    flocked}));
  ASSERT_TRUE(LockedByOther(flocked));
  rows.push_back(
      {"flocked by another program", flocked,
       "Serial port " + flocked + busy + " (python3, pid " + std::to_string(flocker) + ")", ""});

  // Root opens a port however exclusive: the system refuses only others.
  if (getuid() != 0) {
    const std::string exclusive = NewPty();
    const pid_t owner = Keep(Spawn({"python3", "-c",
                                    "import fcntl, os, sys, termios, time\n"
                                    "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                                    "fcntl.ioctl(fd, termios.TIOCEXCL)\n"
                                    "time.sleep(30)",
                                    exclusive}));
    for (int i = 0; i < 300; ++i) {
      int fd = open(exclusive.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (fd < 0) break;
      close(fd);
      usleep(10000);
    }
    rows.push_back(
        {"kept exclusive by another program", exclusive,
         "Serial port " + exclusive + busy + " (python3, pid " + std::to_string(owner) + ")", ""});
  }

  // An ended program's lock we may not remove: claiming without a lock of
  // our own would let a lock-file-only program in.
  const std::string stale_dir = root_ + "/stale";
  ASSERT_EQ(mkdir(stale_dir.c_str(), 0755), 0);
  const std::string stale = NewPty();
  WriteLock(LockOf(stale, stale_dir), EndedPid());
  ASSERT_EQ(chmod(stale_dir.c_str(), getuid() == 0 ? 01777 : 0555), 0);
  rows.push_back({"the lock of an ended program of another owner", stale,
                  "Serial port " + stale + " cannot be locked: the stale lock file " +
                      LockOf(stale, stale_dir) +
                      " of an ended program cannot be removed; remove it (sudo rm " +
                      LockOf(stale, stale_dir) + ") and try again",
                  "", stale_dir});

  // Python's openpty: the maker holds both ends, and links the one it offers.
  const std::string python_link = root_ + "/ttyPY";
  Keep(Spawn({"python3", "-c",
              "import os, sys, time\n"
              "m, s = os.openpty()\n"
              "os.symlink(os.ttyname(s), sys.argv[1])\n"
              "time.sleep(30)",
              python_link}));
  for (int i = 0; i < 300 && access(python_link.c_str(), F_OK) != 0; ++i) usleep(10000);
  rows.push_back({"a Python openpty's end", python_link, "", LockOf(RealDevicePath(python_link))});

  // A socat pair holds both its ends, as every maker of a pty pair does.
  if (access("/usr/bin/socat", X_OK) == 0) {
    const std::string a = root_ + "/socat/A", b = root_ + "/socat/B";
    std::filesystem::create_directories(root_ + "/socat");
    Keep(Spawn({"socat", "pty,link=" + a + ",raw", "pty,link=" + b + ",raw"}));
    for (int i = 0; i < 300 && (access(a.c_str(), F_OK) || access(b.c_str(), F_OK)); ++i)
      usleep(10000);
    rows.push_back({"a socat pair's end", a, "", LockOf(RealDevicePath(a))});
  } else {
    ADD_FAILURE() << "socat is not installed (scripts/install-deps.sh installs it)";
  }

  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(Claim(row), row.refusal);
    if (row.lock.empty()) continue;
    std::ifstream lock(row.lock);
    long pid = 0;
    EXPECT_TRUE(lock >> pid) << row.lock << " is not there";
    EXPECT_EQ(pid, getpid());
  }
  // The other instance's lock is as it was.
  EXPECT_EQ(LockFileOwnerPid(root_ + "/x/ttySIM", locks_), other_instance);
}

// Nodes outside /dev: one device keeps one name whatever the path, two
// files with the same last name never share one.
TEST_F(PortIdentityTest, ALockNameIsTheDeviceNotThePathsLastName) {
  const std::string pts = NewPty();
  EXPECT_EQ(LockFilePath(Link(root_ + "/a/ttySIM", pts), locks_), LockOf(pts));
  std::filesystem::create_directories(root_ + "/b");
  std::ofstream(root_ + "/b/ttySIM") << "";
  std::filesystem::create_directories(root_ + "/c");
  std::ofstream(root_ + "/c/ttySIM") << "";
  EXPECT_NE(LockFilePath(root_ + "/b/ttySIM", locks_), LockFilePath(root_ + "/c/ttySIM", locks_));
  EXPECT_EQ(LockFilePath("/dev/ttyUSB0", "/run/lock"), "/run/lock/LCK..ttyUSB0");
  // Device nodes made outside /dev (root may): by the device's number.
  if (getuid() == 0) {
    std::filesystem::create_directories(root_ + "/d");
    std::filesystem::create_directories(root_ + "/e");
    ASSERT_EQ(mknod((root_ + "/d/ttySIM").c_str(), S_IFCHR | 0600, makedev(188, 4)), 0);
    ASSERT_EQ(mknod((root_ + "/e/ttySIM").c_str(), S_IFCHR | 0600, makedev(188, 5)), 0);
    ASSERT_EQ(mknod((root_ + "/e/copy").c_str(), S_IFCHR | 0600, makedev(188, 4)), 0);
    EXPECT_EQ(LockFilePath(root_ + "/d/ttySIM", locks_), locks_ + "/LCK..dev.188.4");
    EXPECT_EQ(LockFilePath(root_ + "/e/ttySIM", locks_), locks_ + "/LCK..dev.188.5");
    EXPECT_EQ(LockFilePath(root_ + "/e/copy", locks_), locks_ + "/LCK..dev.188.4");
  }
}

}  // namespace
}  // namespace modbus
