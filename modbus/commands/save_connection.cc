// SaveConnectionInfo: stores the current connection as a new row of the
// connection history and answers that row as JSON.
#include <ctime>
#include <optional>

#include "modbus/commands/device_commands.h"
#include "query/json_writer.h"

namespace modbus {
namespace {

// The stored Parity column: the serial parity letter, '@' for TCP (saved
// histories mark TCP rows that way), empty before any connection.
std::string StoredParity(const LineSettings& line) {
  const SerialSettings* serial = line.serial();
  if (!serial) return "@";
  return serial->parity ? std::string(1, serial->parity) : std::string();
}

// The stored Speed column holds the baud rate, or the TCP port.
int StoredSpeed(const LineSettings& line) {
  if (const TcpSettings* gateway = line.tcp()) return gateway->port;
  return line.serial()->baud_rate;
}

int StoredStopBits(const LineSettings& line) {
  const SerialSettings* serial = line.serial();
  return serial ? serial->stop_bits : 0;
}

}  // namespace

Outcome SaveConnectionInfo(DeviceSession& session, ConnectionHistory* history,
                           const std::string& argument) {
  // The saved range is that of the devices found, when there are any.
  if (session.FoundDeviceCount() > 0) session.NarrowAddressRange();
  const ConnectionParameters p = session.Parameters();
  const int count = session.FoundDeviceCount();
  const SerialSettings* serial = p.line.serial();
  SavedConnection row;
  row.port = p.line.Where();
  row.speed = StoredSpeed(p.line);
  row.parity = StoredParity(p.line);
  row.stop_bits = StoredStopBits(p.line);
  row.timeout = p.timeout_ms;
  row.min_address = p.min_address;
  row.max_address = p.max_address;
  row.devices_count = count;
  row.is_auto = argument.find("Auto") != std::string::npos;
  row.timestamp = static_cast<int64_t>(std::time(nullptr));
  row.is_successful = count > 0;
  row.rs485_mode = serial && serial->options.rs485_mode;
  row.rts_direction = serial && serial->options.rts_direction;
  std::optional<std::string> id;
  if (history != nullptr) id = history->Record(row);

  query::JsonWriter json;
  json.StartObject();
  json.Member("id", id.value_or(""));
  json.Member("port", row.port);
  json.Member("baud_rate", StoredSpeed(p.line));
  json.Member("parity", row.parity);
  json.Member("stop_bits", StoredStopBits(p.line));
  json.Member("timeout", p.timeout_ms);
  json.Member("min_address", p.min_address);
  json.Member("max_address", p.max_address);
  json.Member("devicesCount", count);
  json.EndObject();
  return Outcome::Success(json.Take());
}

}  // namespace modbus
