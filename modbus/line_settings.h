// How the program reaches a bus: a serial line or a Modbus TCP gateway, each
// with only the settings that mean something for it, and the connection the
// session keeps (line, address range, time-out).
#pragma once

#include <string>
#include <variant>

#include "modbus/serial_options.h"

namespace modbus {

// A serial line. All zero until a line is chosen.
struct SerialSettings {
  std::string path;  // device path, e.g. /dev/ttyUSB0
  int baud_rate = 0;
  char parity = 0;    // 'N', 'E', 'O'
  int data_bits = 0;  // 8 in practice
  int stop_bits = 0;  // 1 or 2
  // Direction control of a two-wire line.
  SerialLineOptions options;
};

// A Modbus TCP gateway.
struct TcpSettings {
  std::string address;  // dotted IPv4 address
  int port = 0;
};

// One of the two; an unset serial line when default-made.
struct LineSettings {
  std::variant<SerialSettings, TcpSettings> link;

  static LineSettings Serial(std::string path, int baud, char parity, int stop_bits = 1,
                             int data_bits = 8);
  static LineSettings Tcp(std::string address, int port);

  bool IsTcp() const { return std::holds_alternative<TcpSettings>(link); }
  // Null when the line is of the other kind.
  const SerialSettings* serial() const { return std::get_if<SerialSettings>(&link); }
  SerialSettings* serial() { return std::get_if<SerialSettings>(&link); }
  const TcpSettings* tcp() const { return std::get_if<TcpSettings>(&link); }
  // The serial device path or the gateway's address: what names the line.
  const std::string& Where() const;
};

// Addresses a scan asks, both included.
struct AddressRange {
  int first = 1;
  int last = 1;
};

// What the session connected with, kept for a reconnect and for the
// connection history.
struct ConnectionParameters {
  LineSettings line;
  int min_address = 0;
  int max_address = 0;
  int timeout_ms = 0;  // 40 to 2000 (smaller values become 100, larger 2000)
};

// True for a dotted-quad IPv4 address text (7 to 15 characters, four parts
// of 0 to 255, first and last part not 0).
bool IsIPv4Address(const std::string& text);

// Serial device path of a port name: a name beginning with '/' is a path,
// anything else is a name under /dev.
std::string SerialDevicePath(const std::string& port_name);

}  // namespace modbus
