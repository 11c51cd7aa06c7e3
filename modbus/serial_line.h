// Checks and messages for opening a serial line: the baud rates the Modbus
// library really supports (it silently turns any other into 9600), the
// reasons a port cannot be opened in words a technician can act on, and the
// exclusive claim that keeps two programs off one line.
#pragma once

#include <string>

#include "modbus/outcome.h"
#include "modbus/port_claim.h"

namespace modbus {

// True for a baud rate the serial backend can set.
bool IsSupportedBaudRate(int baud);

// Success when the line settings can be used, otherwise a failure
// (kInvalidArgument) saying why not.
Outcome CheckLineSettings(int baud, char parity, int data_bits, int stop_bits);

// A message for a failed open or configure of |path| with |error_number|;
// a busy port names the holder it finds (lock files in |lock_dir|).
std::string DescribePortError(const std::string& path, int error_number,
                              const std::string& lock_dir = SystemLockDirectory());

// Claims |path| before anything touches its line settings: opens it without
// waiting for a carrier, takes an advisory lock, which also holds against
// privileged users, and writes our lock file into |lock_dir|. Refuses only
// what the system or a live holder's lock refuses, never because another
// process merely holds the port open (a pseudo-terminal's maker holds its
// far end). Yields the descriptor that holds the claim (give it to
// ReleaseSerialPort to give the line up), or a failure (kConnectionFailure)
// saying why, "busy" when another program holds the line.
Result<int> ClaimSerialPort(const std::string& path,
                            const std::string& lock_dir = SystemLockDirectory());

// Keeps other openers of the configured line |fd| out (TIOCEXCL; set only
// once the line is configured, since it would refuse our own second open).
// Not on a pseudo-terminal: there the flag lives as long as the far end is
// open, so a kill before ReleaseSerialPort would leave the port refused to
// every normal user; on a real device it ends with the last close.
void KeepOthersOut(int fd);

// Gives up the claim ClaimSerialPort returned for |path|: lets others open
// the line again, removes our lock file from |lock_dir|, closes |fd|.
void ReleaseSerialPort(int fd, const std::string& path,
                       const std::string& lock_dir = SystemLockDirectory());

}  // namespace modbus
