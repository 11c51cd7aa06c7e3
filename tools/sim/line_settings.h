// Serial line settings of a simulated device and of the client's side of the
// pseudo-terminal, as read back from the master.
#pragma once

#include <string>

struct termios;

namespace sim {

struct LineSettings {
  int baud = 19200;
  char parity = 'E';  // 'N', 'E' or 'O'
  int stop_bits = 1;

  bool operator==(const LineSettings&) const = default;
};

// The settings the client put on the slave side. On a pty the kernel clears
// PARENB, so parity shows through INPCK (checked) and PARODD (odd).
// |baud| is 0 when the speed is not one of the standard rates.
LineSettings LineFromTermios(const struct termios& tio);

// Baud rate of a termios speed constant, 0 when unknown.
int BaudFromSpeed(unsigned speed);

// True for the rates a device can be set to (1200 .. 115200 standard rates).
bool IsSupportedBaud(int baud);

// "19200 E 1"
std::string DescribeLine(const LineSettings& line);

// Seconds one character takes on the line: start bit, 8 data bits, parity or
// second stop bit, stop bit = 11 bits as the Modbus line rules count it.
double CharacterSeconds(int baud);

}  // namespace sim
