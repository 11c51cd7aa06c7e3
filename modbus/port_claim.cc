#include "modbus/port_claim.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace modbus {

std::string SystemLockDirectory() {
  struct stat st {};
  if (stat("/run/lock", &st) != 0 && stat("/var/lock", &st) == 0) return "/var/lock";
  return "/run/lock";
}

std::string RealDevicePath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

namespace {

// The lock's name for a node outside /dev, which no other program agrees
// on: a device by its number (every node of one device shares it), any
// other file by its file system and inode. Neither repeats for another
// port, as the last part of the path did.
std::string NameOutsideDev(const std::string& real) {
  struct stat st {};
  if (stat(real.c_str(), &st) != 0) {
    std::string name = real;
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
  }
  if (S_ISCHR(st.st_mode)) {
    return "dev." + std::to_string(major(st.st_rdev)) + "." + std::to_string(minor(st.st_rdev));
  }
  return "file." + std::to_string(st.st_dev) + "." + std::to_string(st.st_ino);
}

}  // namespace

std::string LockFilePath(const std::string& path, const std::string& lock_dir) {
  // For the resolved node in /dev the UUCP name other programs use: the
  // path below /dev, a folder's '/' as '_' (LCK..ttyUSB0, LCK..pts_3).
  const std::string real = RealDevicePath(path);
  std::string name;
  if (real.rfind("/dev/", 0) == 0) {
    name = real.substr(5);
    std::replace(name.begin(), name.end(), '/', '_');
  } else {
    name = NameOutsideDev(real);
  }
  return lock_dir + "/LCK.." + name;
}

namespace {

// Signal 0 delivers nothing and only tests that the pid exists; EPERM means it does, under another
// user. Zero and negative pids would address process groups, hence the first test.
bool Alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

std::string CommandName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name.empty() ? "a program" : name;
}

std::string Describe(pid_t pid) { return CommandName(pid) + ", pid " + std::to_string(pid); }

bool HoldsOpen(pid_t pid, const std::string& device) {
  std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fd_dir.c_str());
  if (!dir) return false;  // another user's process: not ours to see
  bool holds = false;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char target[PATH_MAX];
    std::string link = fd_dir + "/" + entry->d_name;
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (device == target) {
      holds = true;
      break;
    }
  }
  closedir(dir);
  return holds;
}

pid_t OpenHolder(const std::string& device) {
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Skips entries that are not pids, such as "self", and our own process, which is no rival
    // holder.
    if (*end != '\0' || pid <= 0 || pid == getpid()) continue;
    if (HoldsOpen(static_cast<pid_t>(pid), device)) {
      found = static_cast<pid_t>(pid);
      break;
    }
  }
  closedir(proc);
  return found;
}

// The process with a flock on the node |device| (other than us), from
// /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF", the file
// as its file system's major:minor in hex and its inode.
pid_t FlockHolder(const std::string& device) {
  struct stat st {};
  if (stat(device.c_str(), &st) != 0) return 0;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, file;
    long pid = 0;
    if (!(fields >> number >> kind >> mode >> access >> pid >> file)) continue;  // "->" waiters
    if (kind != "FLOCK" || pid <= 0 || pid == getpid()) continue;
    unsigned file_major = 0, file_minor = 0;
    unsigned long inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%lu", &file_major, &file_minor, &inode) != 3) continue;
    if (file_major == major(st.st_dev) && file_minor == minor(st.st_dev) && inode == st.st_ino) {
      return static_cast<pid_t>(pid);
    }
  }
  return 0;
}

pid_t LiveLockHolder(const std::string& path, const std::string& lock_dir) {
  pid_t locker = LockFileOwnerPid(path, lock_dir);
  return locker != getpid() && Alive(locker) ? locker : 0;
}

}  // namespace

pid_t LockFileOwnerPid(const std::string& path, const std::string& lock_dir) {
  std::ifstream lock(LockFilePath(path, lock_dir));
  long pid = 0;
  if (!(lock >> pid)) return 0;
  return static_cast<pid_t>(pid);
}

std::string OtherHolderOf(const std::string& path, const std::string& lock_dir) {
  const std::string real = RealDevicePath(path);
  pid_t holder = LiveLockHolder(path, lock_dir);
  if (!holder) holder = FlockHolder(real);
  if (!holder) holder = OpenHolder(real);
  return holder ? Describe(holder) : std::string();
}

LockFileWrite WriteLockFile(const std::string& path, const std::string& lock_dir) {
  const std::string lock_path = LockFilePath(path, lock_dir);
  if (LiveLockHolder(path, lock_dir)) return LockFileWrite::kHeld;
  // Any other lock file there (an ended process's, or one we cannot read)
  // is stale.
  if (access(lock_path.c_str(), F_OK) == 0 && unlink(lock_path.c_str()) != 0 && errno != ENOENT) {
    return LockFileWrite::kStale;
  }
  int fd = open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? LockFileWrite::kHeld : LockFileWrite::kNoFolder;
  char text[16];
  int size = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
  bool written = write(fd, text, static_cast<size_t>(size)) == size;
  close(fd);
  if (!written) {
    unlink(lock_path.c_str());
    return LockFileWrite::kNoFolder;
  }
  return LockFileWrite::kWritten;
}

void RemoveLockFile(const std::string& path, const std::string& lock_dir) {
  if (LockFileOwnerPid(path, lock_dir) == getpid()) unlink(LockFilePath(path, lock_dir).c_str());
}

}  // namespace modbus
