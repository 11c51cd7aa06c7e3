// A serial line opened only to listen. The descriptor is opened read-only,
// so no byte can reach the line from here, and nothing else that would
// disturb the master is done to it: no exclusive flag (TIOCEXCL would lock
// the plant's own tools out of a shared converter), no modem-line change
// (RTS steers the direction of many two-wire converters), no lock file, no
// flush of what the line holds. Only the receiver's speed and framing are
// set, which changes nothing on the wire. (The kernel raises DTR and RTS on
// any open of a serial port; no call here can prevent that.) A byte with a parity or framing
// error is marked by the driver (PARMRK), left out and counted, so a wrong
// guess of the settings shows at once.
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
  uint64_t line_errors() const override { return line_errors_; }
  void Close();
  int fd() const { return fd_; }

 private:
  void Unmark(const uint8_t* data, size_t size, Bytes* out);

  int fd_ = -1;
  // PARMRK sends a byte 0xFF as FF FF and an error as FF 00 X; a read may
  // end inside either.
  int mark_stage_ = 0;
  uint64_t line_errors_ = 0;
  std::string path_;
};

}  // namespace modbus::listen
