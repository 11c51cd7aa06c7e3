// Reading the JSON arguments of ModbusConnect and ModbusAutoConnect. A member
// that is absent reads as 0; a member of the wrong type, a missing port or a
// text that is no JSON object makes the argument unusable, with a reason.
#pragma once

#include <string>

#include "modbus/outcome.h"
#include "modbus/serial_options.h"

namespace modbus {

struct ManualConnectArguments {
  bool tcp = false;   // the port is an IPv4 address
  std::string port;   // IPv4 address, or serial port name as typed
  int ip_port = 0;    // TCP only
  int baud_rate = 0;  // serial only, and below
  char parity = 0;
  int stop_bits = 0;
  int min_address = 0;
  int max_address = 0;
  int timeout = 0;            // both; 0 when absent
  SerialLineOptions options;  // serial only; "rs485" and "rtsDirection", false when absent
  // Serial only: the line returns each request before its reply (a
  // converter's local echo) and the echo is to be dropped.
  bool ignore_echo = false;
  // "quick_search": each address asked once, without a pause after silence.
  bool quick_search = false;
};

// The arguments in |text|, or a failure (kInvalidArgument) saying why they
// cannot be used.
Result<ManualConnectArguments> ParseManualConnectArguments(const std::string& text);

// Reads {"port": text}: the port name, or a failure (kInvalidArgument).
Result<std::string> ParseAutoConnectPort(const std::string& text);

}  // namespace modbus
