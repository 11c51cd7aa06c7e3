// SaveConnectionInfo: stores the current connection as a new row of the
// connection history and answers that row as JSON.
#include <ctime>
#include <vector>

#include "modbus/commands/command_json.h"
#include "modbus/commands/device_commands.h"
#include "query/connection_database.h"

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

  std::string answer = "{\"id\":";
  commands::AppendJsonString(&answer, id);
  answer += ",\"port\":";
  commands::AppendJsonString(&answer, p.port);
  answer += ",\"baud_rate\":" + std::to_string(p.baudRate) + ",\"parity\":";
  commands::AppendJsonString(&answer, parity);
  answer += ",\"stop_bits\":" + std::to_string(p.stopBits) +
            ",\"timeout\":" + std::to_string(p.timeoutMs) +
            ",\"min_address\":" + std::to_string(p.minAddress) +
            ",\"max_address\":" + std::to_string(p.maxAddress) +
            ",\"devicesCount\":" + std::to_string(count) + "}";
  callback.Success(answer);
}

}  // namespace modbus
