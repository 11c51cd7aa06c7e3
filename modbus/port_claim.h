// Who else holds a serial port. Linux shows it in two places: the UUCP lock
// file in /run/lock (LCK..ttyUSB0 with the holder's pid), which programs
// that follow the convention write, and /proc/PID/fd, where a process
// holding the device open shows it, readable only for processes of the same
// user (or by root). A program of another user that takes no lock cannot be
// seen.
#pragma once

#include <string>

namespace modbus {

// "picocom, pid 1234" for another live process holding |path| (by its lock
// file, else by its open descriptors); empty when none can be seen.
std::string OtherHolderOf(const std::string& path);

// /run/lock/LCK..NAME for the device |path|.
std::string LockFilePath(const std::string& path);

// Writes our UUCP lock file for |path|; false when /run/lock cannot be
// written (the flock on the descriptor still holds).
bool WriteLockFile(const std::string& path);
// Removes the lock file if it is ours.
void RemoveLockFile(const std::string& path);

}  // namespace modbus
