// GetSerialPorts: the serial ports present on this machine as a JSON list.
#include "modbus/commands/command_json.h"
#include "modbus/commands/device_commands.h"
#include "platform/serial_ports.h"

namespace modbus {

std::string SerialPortsJson(const std::vector<std::string>& names) {
  std::string items;
  for (const std::string& name : names) {
    commands::AppendJsonString(&items, name);
    items += ',';
  }
  return commands::CloseJsonList(std::move(items));
}

void GetSerialPorts(engine::QueryCallback& callback, std::stop_token stop,
                    const std::string& sys_class_tty) {
  const std::string answer = SerialPortsJson(platform::ListSerialPorts(sys_class_tty));
  if (stop.stop_requested()) return;
  callback.Success(answer);
}

}  // namespace modbus
