#include "modbus/commands/serial_port_links_command.h"

#include "modbus/commands/command_json.h"

namespace modbus {

std::string SerialPortLinksJson(const std::vector<platform::SerialPortLink>& links) {
  std::string items;
  for (const platform::SerialPortLink& link : links) {
    items += "{\"link\":";
    commands::AppendJsonString(&items, link.link);
    items += ",\"port\":";
    commands::AppendJsonString(&items, link.port);
    items += "},";
  }
  return commands::CloseJsonList(std::move(items));
}

void ListSerialPortLinks(engine::QueryCallback& callback, const std::string& by_id_folder) {
  callback.Success(SerialPortLinksJson(platform::ListSerialPortLinks(by_id_folder)));
}

}  // namespace modbus
