// SaveConnectionInfo: stores the current connection as a new row of the
// connection history and answers that row as JSON.
#include <ctime>

#include "modbus/commands/device_commands.h"
#include "query/connection_database.h"
#include "query/json_writer.h"

namespace modbus {
namespace {

// The stored Parity column: the serial parity letter, '@' for TCP (saved
// histories mark TCP rows that way), empty before any connection.
std::string StoredParity(const ConnectionParameters& p) {
  if (p.IsTcp()) return "@";
  return p.parity ? std::string(1, p.parity) : std::string();
}

}  // namespace

Outcome SaveConnectionInfo(DeviceSession& session, query::ConnectionDatabase* database,
                           const std::string& argument) {
  // The saved range is that of the devices found, when there are any.
  if (session.FoundDeviceCount() > 0) session.NarrowAddressRange();
  const ConnectionParameters p = session.Parameters();
  const int count = session.FoundDeviceCount();
  query::ConnectionRow row;
  row.port = p.port;
  row.speed = p.baudRate;
  row.parity = StoredParity(p);
  row.stop_bits = p.stopBits;
  row.timeout = p.timeoutMs;
  row.min_address = p.minAddress;
  row.max_address = p.maxAddress;
  row.devices_count = count;
  row.is_auto = argument.find("Auto") != std::string::npos;
  row.timestamp = static_cast<int64_t>(std::time(nullptr));
  row.is_successful = count > 0;
  std::string id;
  if (database == nullptr || !database->InsertConnection(row, &id)) id.clear();

  query::JsonWriter json;
  json.StartObject();
  json.Key("id");
  json.String(id);
  json.Key("port");
  json.String(row.port);
  json.Key("baud_rate");
  json.Int(p.baudRate);
  json.Key("parity");
  json.String(row.parity);
  json.Key("stop_bits");
  json.Int(p.stopBits);
  json.Key("timeout");
  json.Int(p.timeoutMs);
  json.Key("min_address");
  json.Int(p.minAddress);
  json.Key("max_address");
  json.Int(p.maxAddress);
  json.Key("devicesCount");
  json.Int(count);
  json.EndObject();
  return Outcome::Success(json.Take());
}

}  // namespace modbus
