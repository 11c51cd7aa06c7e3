/*
 * Builds the settings of a serial or TCP line, names the line, checks IPv4 address text and turns
 * port names into device paths.
 */
#include "modbus/line_settings.h"

#include <utility>

namespace modbus {

LineSettings LineSettings::Serial(std::string path, int baud, char parity, int stop_bits,
                                  int data_bits) {
  // Data bits come before stop bits in the struct, the reverse of the parameter order.
  return {SerialSettings{std::move(path), baud, parity, data_bits, stop_bits, {}}};
}

LineSettings LineSettings::Tcp(std::string address, int port) {
  return {TcpSettings{std::move(address), port}};
}

const std::string& LineSettings::Where() const {
  if (const TcpSettings* gateway = tcp()) return gateway->address;
  return serial()->path;
}

bool IsIPv4Address(const std::string& text) {
  if (text.size() < 7 || text.size() > 15) return false;
  int parts[4] = {0, 0, 0, 0};
  int index = 0;
  for (char c : text) {
    if (c == '.') {
      if (++index > 3) return false;
      continue;
    }
    if (c < '0' || c > '9') return false;
    parts[index] = parts[index] * 10 + (c - '0');
    // Tested after each digit, so the number cannot grow past 2559 before it is refused.
    if (parts[index] > 255) return false;
  }
  return index == 3 && parts[0] != 0 && parts[3] != 0;
}

std::string SerialDevicePath(const std::string& port_name) {
  if (!port_name.empty() && port_name[0] == '/') return port_name;
  return "/dev/" + port_name;
}

}  // namespace modbus
