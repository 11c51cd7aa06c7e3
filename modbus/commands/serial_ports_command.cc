// GetSerialPorts: the serial ports present on this machine as a JSON list.
#include "modbus/commands/device_commands.h"
#include "platform/serial_ports.h"
#include "query/json_writer.h"

namespace modbus {

std::string SerialPortsJson(const std::vector<std::string>& names) {
  query::JsonWriter json;
  json.StartArray();
  for (const std::string& name : names) json.String(name);
  json.EndArray();
  return json.Take();
}

std::optional<Outcome> GetSerialPorts(std::stop_token stop, const std::string& sys_class_tty) {
  std::string answer = SerialPortsJson(platform::ListSerialPorts(sys_class_tty));
  if (stop.stop_requested()) return std::nullopt;
  return Outcome::Success(std::move(answer));
}

}  // namespace modbus
