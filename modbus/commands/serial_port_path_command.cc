/*
 * Turns a JSON argument into a real file system path in three steps, each returning its own
 * failure at once: parse the object, read the port text, resolve it on disk. The port is only
 * looked up, not opened.
 */
#include "modbus/commands/serial_port_path_command.h"

#include <filesystem>
#include <system_error>

#include "modbus/commands/command_json.h"
#include "query/json_writer.h"

namespace modbus {

Outcome ResolveSerialPortPath(const std::string& argument) {
  rapidjson::Document document;
  if (Outcome read = commands::ReadArgumentObject(argument, &document); !read) return read;
  std::string port;
  if (Outcome text = commands::ReadText(document, "port", true, &port); !text) return text;
  if (port.empty()) {
    return Outcome::Failure(query::kInvalidArgument, "Member \"port\" must not be empty");
  }
  std::error_code error;
  // This overload reports a missing target or a loop of links through error instead of throwing.
  const std::filesystem::path real = std::filesystem::canonical(port, error);
  if (error) {
    return Outcome::Failure(query::kConnectionFailure,
                            "Serial port " + port + " cannot be resolved: " + error.message());
  }
  query::JsonWriter json;
  json.StartObject();
  json.Key("path");
  json.String(real.string());
  json.EndObject();
  return Outcome::Success(json.Take());
}

}  // namespace modbus
