/*
 * Runs the line interface on a real descriptor with poll, read and write, turning errno values
 * into the few results an exchange must tell apart.
 */
#include "modbus/rtu_line.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace modbus {

namespace {

int PollMs(RtuLine::Clock::duration wait) {
  if (wait <= RtuLine::Clock::duration::zero()) return 0;
  // Rounded up, so a wait never ends a little early and polls again at 0.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

}  // namespace

RtuLine::Wait FdLine::WaitReadable(Clock::time_point until) {
  while (true) {
    pollfd entry{fd_, POLLIN, 0};
    // The wait is recomputed from the fixed deadline on each pass, so a signal restarts poll
    // without extending it.
    int ready = poll(&entry, 1, PollMs(until - Clock::now()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Wait::kFailed;
    return ready == 0 ? Wait::kTimedOut : Wait::kReadable;
  }
}

ssize_t FdLine::Read(uint8_t* into, size_t size) {
  ssize_t n = read(fd_, into, size);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  // A read of 0 bytes means end of file here, so it becomes -1 like a real error; 0 is kept for an
  // interrupted or empty read.
  return n <= 0 ? -1 : n;
}

bool FdLine::Write(const Bytes& bytes) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The output queue is full: wait up to 10 ms for room, then retry from the first unsent
      // byte.
      pollfd entry{fd_, POLLOUT, 0};
      poll(&entry, 1, 10);
      continue;
    }
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  // The reply's clock starts when the last byte has left.
  tcdrain(fd_);
  return true;
}

void FdLine::SleepUntil(Clock::time_point until) { std::this_thread::sleep_until(until); }

bool FdModemLines::SetRts(bool up) {
  int rts = TIOCM_RTS;
  return ioctl(fd_, up ? TIOCMBIS : TIOCMBIC, &rts) == 0;
}

}  // namespace modbus
