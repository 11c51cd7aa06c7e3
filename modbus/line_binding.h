// Which opening of the line a command runs on. A command that starts on
// line A must never send a request on line B: a connect made by another
// command between two of its requests would otherwise carry its remaining
// writes to a different bus. The session numbers every opening and closing
// of its line; a command binds its thread to the number current when it
// starts, and every session operation on that thread fails once the number
// has moved on. A line change the bound thread makes itself (a reconnect at
// new line settings while applying them) moves its binding along.
#pragma once

#include <cstdint>

namespace modbus {

class DeviceSession;

class LineBinding {
 public:
  // Binds the calling thread to |session|'s current line.
  explicit LineBinding(DeviceSession& session);
  ~LineBinding();
  LineBinding(const LineBinding&) = delete;
  LineBinding& operator=(const LineBinding&) = delete;

  // The opening the calling thread is bound to for |session|; 0 when it is
  // bound to none (a scan or a test calling the session directly).
  static uint64_t BoundGeneration(const DeviceSession* session);
  // The calling thread changed |session|'s line itself: its binding follows.
  static void Follow(const DeviceSession* session, uint64_t generation);

 private:
  const DeviceSession* session_;
  uint64_t generation_;
  LineBinding* previous_;
};

}  // namespace modbus
