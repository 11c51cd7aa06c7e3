// The serial ports present on this machine, read from sysfs without opening
// any device (opening a tty can toggle modem lines or block on carrier).
#pragma once

#include <string>
#include <vector>

namespace platform {

// Names (e.g. "ttyUSB0", "ttyS0", "rfcomm0") of the serial ports under
// |sys_class_tty| that are backed by real hardware, in natural order
// ("ttyUSB2" before "ttyUSB10"). Empty when none, or when the folder is
// unreadable. Safe on any thread.
std::vector<std::string> ListSerialPorts(const std::string& sys_class_tty = "/sys/class/tty");

// Natural order: runs of digits compare by value, everything else by byte.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace platform
