// SaveConnectionInfo: stores the current connection as a new row of the
// connection history and answers that row as JSON.
#include <ctime>
#include <vector>

#include "modbus/commands/device_commands.h"
#include "query/connection_database.h"
#include "query/json_writer.h"

namespace modbus {

void SaveConnectionInfo(DeviceSession& session, query::ConnectionDatabase* database,
                        const std::string& argument, engine::QueryCallback& callback) {
  // The saved range is that of the devices found, when there are any.
  const bool has_devices = session.FoundDeviceCount() > 0;
  if (has_devices) session.NarrowAddressRange();
  const ConnectionParameters p = session.Parameters();
  const int count = session.FoundDeviceCount();
  const bool is_auto = argument.find("Auto") != std::string::npos;
  const std::string parity = p.parity ? std::string(1, p.parity) : std::string();

  // Every value travels as a bound parameter, never inside the SQL text.
  static const char kInsert[] =
      "INSERT INTO connections (Port, Speed, Parity, StopBits, Timeout, MinAddr, MaxAddr, "
      "DevicesCount, IsAuto, IsFav, Timestamp, IsSuccessful) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  const std::vector<query::BoundValue> values = {
      p.port,
      int64_t{p.baudRate},
      parity,
      int64_t{p.stopBits},
      int64_t{p.timeoutMs},
      int64_t{p.minAddress},
      int64_t{p.maxAddress},
      int64_t{count},
      int64_t{is_auto ? 1 : 0},
      int64_t{0},
      static_cast<int64_t>(std::time(nullptr)),
      int64_t{count > 0 ? 1 : 0},
  };
  std::string id;
  if (database == nullptr ||
      !database->InsertBoundAndFetchId(kInsert, values, "connections", &id)) {
    id.clear();
  }

  query::JsonWriter json;
  json.StartObject();
  json.Key("id");
  json.String(id);
  json.Key("port");
  json.String(p.port);
  json.Key("baud_rate");
  json.Int(p.baudRate);
  json.Key("parity");
  json.String(parity);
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
  callback.Success(json.Take());
}

}  // namespace modbus
