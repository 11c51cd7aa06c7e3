// ResolveSerialPortPath: the real device node behind a serial port name, so
// the pages tell two starters with the same address apart by the line they
// are on, whichever link (by-id, a pty link) named the line.
#pragma once

#include <string>

#include "modbus/outcome.h"

namespace modbus {

// {"port":"/dev/serial/by-id/..."} -> {"path":"/dev/ttyUSB0"}: every link
// followed. Fails with kInvalidArgument for a bad argument and
// kConnectionFailure, naming the port, when the name leads to nothing.
Outcome ResolveSerialPortPath(const std::string& argument);

}  // namespace modbus
