// A serial line opened only to listen. The descriptor is opened read-only,
// so no byte can reach the line from here, and nothing else that would
// disturb the master is done to it: no exclusive flag (TIOCEXCL would lock
// the plant's own tools out of a shared converter), no modem-line change
// (RTS steers the direction of many two-wire converters), no lock file, no
// flush of what the line holds. Only the receiver's speed and framing are
// set, which changes nothing on the wire. Parity and framing errors drop
// the byte (IGNPAR), so a wrong guess of the settings shows as CRC errors.
#pragma once

#include <cstdint>
#include <string>

#include "modbus/listen/byte_source.h"

namespace modbus::listen {

class ListenPort : public ByteSource {
 public:
  ListenPort() = default;
  ~ListenPort() override;
  ListenPort(const ListenPort&) = delete;
  ListenPort& operator=(const ListenPort&) = delete;

  Outcome Open(const std::string& path);
  // Sets the receiver; drops nothing the line already delivered.
  Outcome Configure(const ReceiverSettings& settings) override;
  // Appends what arrives within |timeout_ms| (at most one read) to |out|.
  // Success with nothing appended is a quiet line.
  Outcome Read(int timeout_ms, Bytes* out) override;
  void Close();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace modbus::listen
