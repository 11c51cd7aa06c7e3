// ConnectionHistory: where SaveConnectionInfo keeps the connection it saves.
// modbus/ knows only this interface, so it builds and is tested without the
// history database; the program passes in the database behind it (host/).
// Record is called on a command worker thread: an implementation must be
// safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace modbus {

// One saved connection as the session saw it.
struct SavedConnection {
  std::string port;
  int64_t speed = 0;   // the baud rate; the TCP port for a TCP connection
  std::string parity;  // the serial parity letter, "@" for TCP, empty before any connection
  int64_t stop_bits = 0;
  int64_t timeout = 0;  // milliseconds
  int64_t min_address = 0;
  int64_t max_address = 0;
  int64_t devices_count = 0;
  bool is_auto = false;
  int64_t timestamp = 0;  // seconds since the epoch
  bool is_successful = false;
  bool rs485_mode = false;  // serial direction control asked for
  bool rts_direction = false;
};

class ConnectionHistory {
 public:
  virtual ~ConnectionHistory() = default;
  // Stores |connection| as a new entry and returns its id, or nothing when
  // it could not be stored.
  virtual std::optional<std::string> Record(const SavedConnection& connection) = 0;
};

}  // namespace modbus
