// Checks and messages for opening a serial line: the baud rates the Modbus
// library really supports (it silently turns any other into 9600), the
// reasons a port cannot be opened in words a technician can act on, and the
// exclusive claim that keeps two programs off one line.
#pragma once

#include <string>

namespace modbus {

// True for a baud rate the serial backend can set.
bool IsSupportedBaudRate(int baud);

// Empty when the line settings can be used, otherwise why not.
std::string LineSettingsProblem(int baud, char parity, int data_bits, int stop_bits);

// A message for a failed open or configure of |path| with |error_number|.
std::string DescribePortError(const std::string& path, int error_number);

// Takes the line for this process alone (TIOCEXCL and an advisory lock, the
// latter also holding against privileged users). False with |error| set
// when another program already holds it.
bool ClaimSerialPort(int fd, const std::string& path, std::string* error);

}  // namespace modbus
