// Who else holds a serial port, and our UUCP lock file for it. A port is
// known by the device node it names after links are resolved: a
// /dev/serial/by-id/... link and the /dev/ttyUSB0 it points to are one port,
// two links elsewhere ending in the same name are two.
//
// Holders show in three places: the lock file (LCK..ttyUSB0 with the
// holder's pid), written by programs that follow the convention;
// /proc/locks, which shows every flock with its pid; and /proc/PID/fd,
// where a process holding the device open shows it, readable only for
// processes of the same user (or by root).
#pragma once

#include <sys/types.h>

#include <string>

namespace modbus {

// The folder other programs look for lock files in: /run/lock, or
// /var/lock where only that exists.
std::string SystemLockDirectory();

// The device node |path| names after all links are resolved; |path| itself
// when it does not resolve.
std::string RealDevicePath(const std::string& path);

// The lock file in |lock_dir| for the port |path|.
std::string LockFilePath(const std::string& path, const std::string& lock_dir);

// "picocom, pid 1234" for another live process holding |path|: by its lock
// file, else by its flock, else by its open descriptors. Empty when none can
// be seen. Only a name for a refusal: holding a port open takes nothing
// from us (a pseudo-terminal's maker holds both its ends).
std::string OtherHolderOf(const std::string& path, const std::string& lock_dir);

// How writing our lock file for a port went.
enum class LockFileWrite {
  kWritten,
  kNoFolder,  // the folder cannot be written to: the flock alone holds
  kHeld,      // a live process other than us has the lock file
  kStale,     // an ended process's lock file is there and cannot be removed
};

// Writes our lock file for |path| into |lock_dir|, first removing one left
// by a process that has ended.
LockFileWrite WriteLockFile(const std::string& path, const std::string& lock_dir);

// The pid an existing lock file for |path| names (0 for none or unreadable).
pid_t LockFileOwnerPid(const std::string& path, const std::string& lock_dir);

// Removes the lock file if it is ours.
void RemoveLockFile(const std::string& path, const std::string& lock_dir);

}  // namespace modbus
