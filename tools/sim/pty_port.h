// The simulator's end of the serial line: the master side of a
// pseudo-terminal whose slave path the client opens as its serial port.
#pragma once

#include <termios.h>

#include <string>

#include "tools/sim/line_settings.h"

namespace sim {

class PtyPort {
 public:
  PtyPort() = default;
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  // Opens a new pty pair (raw, non-blocking master) and, when |link| is not
  // empty, points the symlink |link| at the slave. False with |error| set on
  // failure; an existing non-symlink file at |link| is never replaced.
  bool Open(const std::string& link, std::string* error);
  // Closes the master: the client's open slave gets EIO, as when a USB
  // adapter is pulled. The symlink is removed.
  void Close();

  bool is_open() const { return master_ >= 0; }
  int fd() const { return master_; }
  // Becomes readable when a process opens the slave (inotify); -1 when
  // unavailable. Drain it with DrainOpenEvents.
  int open_watch_fd() const { return watch_; }
  void DrainOpenEvents() const;
  const std::string& slave_path() const { return slave_path_; }

  // The line settings the client has put on the slave; false when unreadable.
  bool ReadLine(LineSettings* line) const;
  // True when no process has the slave open (the master then sees a hang-up).
  bool SlaveClosed() const;
  // Once no process has the slave open, puts back the settings the line had
  // when it was created. A client that died without restoring its own would
  // otherwise lock out the next one asking for the same parity: the kernel
  // drops parity on a pty, so that request changes nothing and tcsetattr
  // refuses it with EINVAL.
  void ForgetClientSettings();
  // Writes all of |data|; false when the client is gone.
  bool Write(const void* data, size_t size);

 private:
  int master_ = -1;
  int watch_ = -1;
  termios initial_{};
  bool have_initial_ = false;
  std::string slave_path_;
  std::string link_;
};

}  // namespace sim
