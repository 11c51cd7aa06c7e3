/*
 * Finds which other live process holds a serial device, and keeps this process's own lock file for
 * it. The lock file is consulted first; when it is missing, stale or our own, the search moves on
 * to the open descriptors under /proc. Nothing is remembered between calls: the file system holds
 * all the state.
 */
#include "modbus/port_claim.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace modbus {

namespace {

constexpr const char* kLockDirectory = "/run/lock";

}  // namespace

// Outside /dev/ only the last component counts: /tmp/a/tty1 gives LCK..tty1. A path with no slash
// is used whole, since npos + 1 wraps to 0.
std::string LockFilePath(const std::string& path) {
  // /dev/ttyUSB0 is LCK..ttyUSB0; a device in a folder (/dev/pts/3) gets
  // its folders joined with '_' (LCK..pts_3).
  std::string name =
      path.rfind("/dev/", 0) == 0 ? path.substr(5) : path.substr(path.rfind('/') + 1);
  std::replace(name.begin(), name.end(), '/', '_');
  return std::string(kLockDirectory) + "/LCK.." + name;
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

pid_t LockFileHolder(const std::string& path) {
  std::ifstream lock(LockFilePath(path));
  long pid = 0;
  if (!(lock >> pid)) return 0;
  return static_cast<pid_t>(pid);
}

// Descriptor links in /proc show the resolved name, so a symlinked device path must be resolved
// before comparing; if that fails, the path is used as given.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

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

}  // namespace

std::string OtherHolderOf(const std::string& path) {
  pid_t locker = LockFileHolder(path);
  if (locker != getpid() && Alive(locker)) return Describe(locker);
  pid_t opener = OpenHolder(RealPath(path));
  return opener ? Describe(opener) : std::string();
}

bool WriteLockFile(const std::string& path) {
  std::string lock_path = LockFilePath(path);
  pid_t holder = LockFileHolder(path);
  // A lock left by a process that has ended is stale.
  if (holder && holder != getpid() && !Alive(holder)) unlink(lock_path.c_str());
  // O_EXCL makes this fail if a lock file is still there, so a live holder's file is never
  // overwritten.
  int fd = open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  char text[16];
  int size = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
  bool written = write(fd, text, static_cast<size_t>(size)) == size;
  close(fd);
  return written;
}

void RemoveLockFile(const std::string& path) {
  if (LockFileHolder(path) == getpid()) unlink(LockFilePath(path).c_str());
}

}  // namespace modbus
