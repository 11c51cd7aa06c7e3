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
std::string StoredParity(const ConnectionParameters& p) {
  if (p.IsTcp()) return "@";
  return p.parity ? std::string(1, p.parity) : std::string();
}

}  // namespace

Outcome SaveConnectionInfo(DeviceSession& session, ConnectionHistory* history,
                           const std::string& argument) {
  // The saved range is that of the devices found, when there are any.
  if (session.FoundDeviceCount() > 0) session.NarrowAddressRange();
  const ConnectionParameters p = session.Parameters();
  const int count = session.FoundDeviceCount();
  SavedConnection row;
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
  row.rs485_mode = !p.IsTcp() && p.options.rs485_mode;
  row.rts_direction = !p.IsTcp() && p.options.rts_direction;
  std::optional<std::string> id;
  if (history != nullptr) id = history->Record(row);

  query::JsonWriter json;
  json.StartObject();
  json.Member("id", id.value_or(""));
  json.Member("port", row.port);
  json.Member("baud_rate", p.baudRate);
  json.Member("parity", row.parity);
  json.Member("stop_bits", p.stopBits);
  json.Member("timeout", p.timeoutMs);
  json.Member("min_address", p.minAddress);
  json.Member("max_address", p.maxAddress);
  json.Member("devicesCount", count);
  json.EndObject();
  return Outcome::Success(json.Take());
}

}  // namespace modbus
