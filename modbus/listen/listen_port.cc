/*
 * Opens a serial port for listening, sets its speed and framing, and hands on the received bytes
 * with the driver's error marks taken out. Open comes first, then Configure, which works on the
 * descriptor Open left in fd_, then Read as often as wanted. Read waits in poll, makes one read
 * and passes the raw bytes through Unmark, whose place inside a mark survives in mark_stage_ from
 * one call to the next. Failed system calls are reported with the port's path.
 */
#include "modbus/listen/listen_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "modbus/serial_line.h"

namespace modbus::listen {

namespace {

// B0 stands for a rate not in the list. Configure must refuse it before tcsetattr, where an output
// speed of B0 means hang up.
speed_t SpeedOf(int baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B0;
  }
}

// A pseudo-terminal drops PARENB and then refuses the same settings again
// (EINVAL): the receiver is set when what it reads by is already so.
bool AlreadySet(int fd, const termios& wanted) {
  termios now{};
  if (tcgetattr(fd, &now) != 0) return false;
  constexpr tcflag_t kFraming = CSIZE | PARODD | CSTOPB;
  return cfgetispeed(&now) == cfgetispeed(&wanted) &&
         (now.c_iflag & (INPCK | PARMRK)) == (wanted.c_iflag & (INPCK | PARMRK)) &&
         (now.c_cflag & kFraming) == (wanted.c_cflag & kFraming);
}

}  // namespace

ListenPort::~ListenPort() { Close(); }

// Closes an earlier port first, so one object can be opened again. O_NONBLOCK keeps the open from
// waiting for a carrier, since CLOCAL is set only later, in Configure.
Outcome ListenPort::Open(const std::string& path) {
  Close();
  // O_RDONLY: this descriptor cannot write to the line, whatever follows.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    return Outcome::Failure(query::kConnectionFailure, DescribePortError(path, errno));
  }
  path_ = path;
  return Outcome::Success();
}

Outcome ListenPort::Configure(const ReceiverSettings& settings) {
  speed_t speed = SpeedOf(settings.baud_rate);
  if (speed == B0)
    return Outcome::Failure(query::kInvalidArgument,
                            "No such speed to listen at: " + std::to_string(settings.baud_rate));
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0)
    return Outcome::Failure(query::kConnectionFailure, DescribePortError(path_, errno));
  cfmakeraw(&tio);
  // CLOCAL: no wait for a carrier; no HUPCL, so closing leaves DTR and RTS
  // as they were.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  if (settings.parity != 'N') tio.c_cflag |= PARENB | (settings.parity == 'O' ? PARODD : 0);
  if (settings.stop_bits == 2) tio.c_cflag |= CSTOPB;
  // IGNPAR would drop a bad byte before PARMRK could mark it. With parity 'N' INPCK stays off, and
  // framing errors are still marked.
  tio.c_iflag &= ~(INPCK | IGNPAR);
  tio.c_iflag |= (settings.parity != 'N' ? INPCK : 0) | PARMRK;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  // TCSANOW keeps the bytes already received; TCSAFLUSH would discard them.
  if (tcsetattr(fd_, TCSANOW, &tio) != 0 && !(errno == EINVAL && AlreadySet(fd_, tio)))
    return Outcome::Failure(query::kConnectionFailure, DescribePortError(path_, errno));
  mark_stage_ = 0;
  line_errors_ = 0;
  return Outcome::Success();
}

Outcome ListenPort::Read(int timeout_ms, Bytes* out) {
  pollfd watch{fd_, POLLIN, 0};
  int ready = ::poll(&watch, 1, timeout_ms);
  if (ready < 0 && errno != EINTR)
    return Outcome::Failure(query::kConnectionFailure, DescribePortError(path_, errno));
  // A wait cut short by a signal (EINTR) counts as a quiet line, like a timeout.
  if (ready <= 0) return Outcome::Success();
  uint8_t buffer[512];
  ssize_t got = ::read(fd_, buffer, sizeof buffer);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return Outcome::Success();
  // Here poll reported an event, so zero bytes are taken as a lost device; read sets no errno for
  // that, hence EIO.
  if (got <= 0) {
    int error = got < 0 ? errno : EIO;
    return Outcome::Failure(query::kConnectionFailure, DescribePortError(path_, error));
  }
  Unmark(buffer, static_cast<size_t>(got), out);
  return Outcome::Success();
}

// FF FF yields one FF. FF 00 41 goes through stages 1 and 2 back to 0, yields nothing and adds one
// to line_errors_.
void ListenPort::Unmark(const uint8_t* data, size_t size, Bytes* out) {
  for (size_t i = 0; i < size; ++i) {
    uint8_t byte = data[i];
    switch (mark_stage_) {
      case 0:
        if (byte == 0xFF)
          mark_stage_ = 1;
        else
          out->push_back(byte);
        break;
      case 1:
        mark_stage_ = 0;
        if (byte == 0xFF)
          out->push_back(0xFF);
        else if (byte == 0x00)
          mark_stage_ = 2;
        else
          out->insert(out->end(), {0xFF, byte});  // not a mark the driver makes
        break;
      default:
        mark_stage_ = 0;
        ++line_errors_;  // the byte that came with the error, left out
        break;
    }
  }
}

void ListenPort::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace modbus::listen
