/*
 * Offers a serial port as a pseudo-terminal: this side holds the master, and a client opens the
 * slave by its path or through a symlink. Open builds everything in a fixed order, and Close
 * undoes it, also for the destructor and for an Open that fails halfway. A descriptor of -1 means
 * closed, and the other methods test for that before using it.
 */
#include "tools/sim/pty_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

// Raw 8-bit line at 19200 E 1 until the client sets its own; without raw mode
// the slave would echo our replies back to us as requests.
void MakeSlaveRaw(const std::string& path) {
  int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return;
  termios tio{};
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    cfsetspeed(&tio, B19200);
    tio.c_iflag |= INPCK;
    tio.c_cflag |= CLOCAL | CREAD;
    tcsetattr(slave, TCSANOW, &tio);
  }
  // On Linux the master reports a hang-up once the slave has been opened and closed, so after this
  // SlaveClosed is true until a client opens it.
  close(slave);
}

bool PlaceLink(const std::string& link, const std::string& target, std::string* error) {
  struct stat st {};
  // lstat looks at the link itself, so a dangling link left behind is found and replaced too.
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      *error = link + " exists and is not a symlink; not replacing it";
      return false;
    }
    unlink(link.c_str());
  }
  if (symlink(target.c_str(), link.c_str()) != 0) {
    *error = "cannot create symlink " + link + ": " + strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

PtyPort::~PtyPort() { Close(); }

bool PtyPort::Open(const std::string& link, std::string* error) {
  // Lets Open be called again without leaking the previous descriptors or link.
  Close();
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char name[128];
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, name, sizeof name) != 0) {
    *error = std::string("cannot create a pseudo-terminal: ") + strerror(errno);
    // Comes after the message is built, because close may change errno.
    if (master >= 0) close(master);
    return false;
  }
  master_ = master;
  slave_path_ = name;
  MakeSlaveRaw(slave_path_);
  // Taken after MakeSlaveRaw, so the state that ForgetClientSettings restores is the raw one.
  have_initial_ = tcgetattr(master_, &initial_) == 0;
  // Set up after MakeSlaveRaw, whose own open would otherwise be queued like a client's. The watch
  // is optional: if it fails, Open still succeeds.
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ >= 0 && inotify_add_watch(watch_, slave_path_.c_str(), IN_OPEN) < 0) {
    close(watch_);
    watch_ = -1;
  }
  if (!link.empty()) {
    if (!PlaceLink(link, slave_path_, error)) {
      // link_ is not set yet, so this Close does not delete a file that PlaceLink refused to
      // replace.
      Close();
      return false;
    }
    link_ = link;
  }
  return true;
}

void PtyPort::Close() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  have_initial_ = false;
  if (watch_ >= 0) close(watch_);
  watch_ = -1;
  if (!link_.empty()) unlink(link_.c_str());
  link_.clear();
}

void PtyPort::DrainOpenEvents() const {
  char buffer[1024];
  // The descriptor is non-blocking, so read fails once the queue is empty and ends the loop.
  while (watch_ >= 0 && read(watch_, buffer, sizeof buffer) > 0) {
  }
}

bool PtyPort::ReadLine(LineSettings* line) const {
  termios tio{};
  if (master_ < 0 || tcgetattr(master_, &tio) != 0) return false;
  *line = LineFromTermios(tio);
  return true;
}

bool PtyPort::SlaveClosed() const {
  pollfd pfd{master_, POLLIN, 0};
  // poll reports POLLHUP without being asked for it. Waiting input also makes it return 1, so the
  // flag itself has to be tested.
  return master_ < 0 || (poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLHUP));
}

void PtyPort::ForgetClientSettings() {
  // Termios calls on the master act on the slave's settings. Setting them
  // only when they differ keeps an idle line (a hang-up every retry) from
  // being rewritten over and over.
  termios now{};
  if (!have_initial_ || master_ < 0 || tcgetattr(master_, &now) != 0) return;
  bool same = now.c_iflag == initial_.c_iflag && now.c_oflag == initial_.c_oflag &&
              now.c_cflag == initial_.c_cflag && now.c_lflag == initial_.c_lflag &&
              memcmp(now.c_cc, initial_.c_cc, sizeof now.c_cc) == 0 &&
              cfgetispeed(&now) == cfgetispeed(&initial_) &&
              cfgetospeed(&now) == cfgetospeed(&initial_);
  // Restores only while no client holds the slave, so settings in use are not overwritten.
  if (!same && SlaveClosed()) tcsetattr(master_, TCSANOW, &initial_);
}

bool PtyPort::Write(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  int waits = 0;
  while (size > 0 && master_ >= 0) {
    ssize_t n = write(master_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    // The count covers the whole call: after ten waits of up to 100 ms, about a second, the next
    // EAGAIN ends in false, and part of the data may already have been sent.
    if (n < 0 && errno == EAGAIN && ++waits <= 10) {  // a client that stopped reading
      pollfd pfd{master_, POLLOUT, 0};
      poll(&pfd, 1, 100);
      continue;
    }
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return size == 0;
}

}  // namespace sim
