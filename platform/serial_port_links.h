// Stable names of serial adapters: the links udev keeps under
// /dev/serial/by-id, which stay the same whichever socket an adapter is
// plugged into, unlike ttyUSB0.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct SerialPortLink {
  std::string link;  // full path of the link, e.g. /dev/serial/by-id/usb-Maker_Cable-if00-port0
  std::string port;  // name of the port it leads to, e.g. ttyUSB0
};

// The links under |by_id_folder| that lead to a device, sorted by link name.
// Empty when the folder is missing (no adapter plugged in) or unreadable.
std::vector<SerialPortLink> ListSerialPortLinks(
    const std::string& by_id_folder = "/dev/serial/by-id");

}  // namespace platform
