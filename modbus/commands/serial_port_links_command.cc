/*
 * Turns the links that the platform layer finds under a folder into a JSON array with one object
 * per link, kept in the order received, and wraps that text in a successful outcome.
 */
#include "modbus/commands/serial_port_links_command.h"

#include "query/json_writer.h"

namespace modbus {

std::string SerialPortLinksJson(const std::vector<platform::SerialPortLink>& links) {
  query::JsonWriter json;
  json.StartArray();
  for (const platform::SerialPortLink& link : links) {
    json.StartObject();
    json.Key("link");
    json.String(link.link);
    json.Key("port");
    json.String(link.port);
    json.EndObject();
  }
  json.EndArray();
  return json.Take();
}

Outcome ListSerialPortLinks(const std::string& by_id_folder) {
  return Outcome::Success(SerialPortLinksJson(platform::ListSerialPortLinks(by_id_folder)));
}

}  // namespace modbus
