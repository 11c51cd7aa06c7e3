// ListSerialPortLinks: the stable by-id names of the serial adapters, so the
// start page can offer them beside ttyUSB0 and friends.
#pragma once

#include <string>
#include <vector>

#include "modbus/outcome.h"
#include "platform/serial_port_links.h"

namespace modbus {

// [{"link":"/dev/serial/by-id/...","port":"ttyUSB0"},...]; "[]" when none.
std::string SerialPortLinksJson(const std::vector<platform::SerialPortLink>& links);

// The links found under |by_id_folder| (tests pass a fake folder); listing
// them cannot fail.
Outcome ListSerialPortLinks(const std::string& by_id_folder = "/dev/serial/by-id");

}  // namespace modbus
