#include "modbus/serial_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace modbus {

namespace {

// The rates the library maps to termios speeds; anything else would be
// silently replaced by 9600.
constexpr std::array<int, 21> kSupportedBaudRates = {
    110,    300,    600,    1200,   2400,   4800,    9600,    19200,   38400,   57600,  115200,
    230400, 460800, 500000, 576000, 921600, 1000000, 1152000, 1500000, 2500000, 3000000};

}  // namespace

bool IsSupportedBaudRate(int baud) {
  return std::find(kSupportedBaudRates.begin(), kSupportedBaudRates.end(), baud) !=
         kSupportedBaudRates.end();
}

namespace {

// Reports the first fault only: baud 12345 with parity 'X' yields just the baud rate message.
std::string LineSettingsProblem(int baud, char parity, int data_bits, int stop_bits) {
  if (!IsSupportedBaudRate(baud)) {
    return "Baud rate " + std::to_string(baud) + " is not supported by the serial port";
  }
  if (parity != 'N' && parity != 'E' && parity != 'O') {
    return std::string("Parity '") + parity + "' is not one of N, E or O";
  }
  if (data_bits < 5 || data_bits > 8) {
    return "Data bits " + std::to_string(data_bits) + " is not in 5 to 8";
  }
  if (stop_bits != 1 && stop_bits != 2) {
    return "Stop bits " + std::to_string(stop_bits) + " is neither 1 nor 2";
  }
  return "";
}

Result<int> PortRefused(const std::string& path, int error_number, const std::string& lock_dir) {
  return Result<int>::Failed(query::kConnectionFailure,
                             DescribePortError(path, error_number, lock_dir));
}

Result<int> StaleLockRefused(const std::string& path, const std::string& lock_dir) {
  const std::string file = LockFilePath(path, lock_dir);
  return Result<int>::Failed(
      query::kConnectionFailure,
      "Serial port " + path + " cannot be locked: the stale lock file " + file +
          " of an ended program cannot be removed; remove it (sudo rm " + file + ") and try again");
}

// Unix98 pseudo-terminal slaves (136 to 143) and the old BSD ones (3).
bool IsPseudoTerminal(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned number = major(st.st_rdev);
  return (number >= 136 && number <= 143) || number == 3;
}

}  // namespace

Outcome CheckLineSettings(int baud, char parity, int data_bits, int stop_bits) {
  std::string problem = LineSettingsProblem(baud, parity, data_bits, stop_bits);
  if (problem.empty()) return Outcome::Success();
  return Outcome::Failure(query::kInvalidArgument, std::move(problem));
}

std::string DescribePortError(const std::string& path, int error_number,
                              const std::string& lock_dir) {
  switch (error_number) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "Serial port " + path + " does not exist (is the adapter plugged in?)";
    case EACCES:
    case EPERM:
      return "Permission denied on " + path + ": add yourself to the dialout group";
    case EBUSY: {
      std::string holder = OtherHolderOf(path, lock_dir);
      return "Serial port " + path + " is busy: another program is using it" +
             (holder.empty() ? "" : " (" + holder + ")");
    }
    case ENOTTY:
      return path + " is not a serial port";
    default:
      return "Cannot open serial port " + path + ": " + std::strerror(error_number);
  }
}

Result<int> ClaimSerialPort(const std::string& path, const std::string& lock_dir) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return PortRefused(path, errno, lock_dir);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int reason = errno == EWOULDBLOCK ? EBUSY : errno;
    close(fd);
    return PortRefused(path, reason, lock_dir);
  }
  // A program that takes no flock may have written a lock file. Without a
  // lock file of our own, a program that only looks for lock files would
  // take the line under us: a stale one we cannot remove is refused. A
  // folder we cannot write to at all leaves the flock alone.
  switch (WriteLockFile(path, lock_dir)) {
    case LockFileWrite::kHeld:
      close(fd);
      return PortRefused(path, EBUSY, lock_dir);
    case LockFileWrite::kStale:
      close(fd);
      return StaleLockRefused(path, lock_dir);
    case LockFileWrite::kWritten:
    case LockFileWrite::kNoFolder:
      break;
  }
  return Result<int>::Of(fd);
}

void KeepOthersOut(int fd) {
  if (!IsPseudoTerminal(fd)) ioctl(fd, TIOCEXCL);
}

void ReleaseSerialPort(int fd, const std::string& path, const std::string& lock_dir) {
  // Clears a flag left by an older run of ours on this terminal as well.
  ioctl(fd, TIOCNXCL);
  RemoveLockFile(path, lock_dir);
  close(fd);
}

}  // namespace modbus
