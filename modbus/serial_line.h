// Checks and messages for opening a serial line: the baud rates the Modbus
// library really supports (it silently turns any other into 9600), the
// reasons a port cannot be opened in words a technician can act on, and the
// exclusive claim that keeps two programs off one line.
#pragma once

#include <string>

#include "modbus/outcome.h"

namespace modbus {

// True for a baud rate the serial backend can set.
bool IsSupportedBaudRate(int baud);

// Success when the line settings can be used, otherwise a failure
// (kInvalidArgument) saying why not.
Outcome CheckLineSettings(int baud, char parity, int data_bits, int stop_bits);

// A message for a failed open or configure of |path| with |error_number|.
std::string DescribePortError(const std::string& path, int error_number);

// Claims |path| before anything touches its line settings: opens it without
// waiting for a carrier and takes an advisory lock, which also holds against
// privileged users. Yields the descriptor that holds the claim (give it to
// ReleaseSerialPort to give the line up), or a failure (kConnectionFailure)
// saying why, "busy" when another program holds the line.
Result<int> ClaimSerialPort(const std::string& path);

// Keeps other openers of the configured line |fd| out (TIOCEXCL; set only
// once the line is configured, since it would refuse our own second open).
void KeepOthersOut(int fd);

// Gives up the claim ClaimSerialPort returned for |path|: lets others open
// the line again (the exclusive flag stays on the terminal after its last
// close otherwise, and only root may then open it), removes our lock file,
// closes |fd|.
void ReleaseSerialPort(int fd, const std::string& path);

}  // namespace modbus
