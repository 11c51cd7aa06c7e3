/*
 * Copies a saved connection field by field into a history row and returns the id the database
 * gives it. A field missed here keeps the row's default without any error.
 */
#include "host/database_connection_history.h"

namespace host {

std::optional<std::string> DatabaseConnectionHistory::Record(
    const modbus::SavedConnection& connection) {
  history::ConnectionRow row;
  row.port = connection.port;
  row.speed = connection.speed;
  row.parity = connection.parity;
  row.stop_bits = connection.stop_bits;
  row.timeout = connection.timeout;
  row.min_address = connection.min_address;
  row.max_address = connection.max_address;
  row.devices_count = connection.devices_count;
  row.is_auto = connection.is_auto;
  row.timestamp = connection.timestamp;
  row.is_successful = connection.is_successful;
  row.rs485_mode = connection.rs485_mode;
  row.rts_direction = connection.rts_direction;
  std::string id;
  // A null database counts as a failed insert, so callers handle one case.
  if (!database_ || !database_->InsertConnection(row, &id)) return std::nullopt;
  return id;
}

}  // namespace host
