// The connection-history database behind the Modbus handler's
// ConnectionHistory: SaveConnectionInfo's connection becomes a row of the
// history table. Safe on any thread, as the database takes its own lock.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "history/connection_database.h"
#include "modbus/connection_history.h"

namespace host {

class DatabaseConnectionHistory final : public modbus::ConnectionHistory {
 public:
  explicit DatabaseConnectionHistory(std::shared_ptr<history::ConnectionDatabase> database)
      : database_(std::move(database)) {}

  std::optional<std::string> Record(const modbus::SavedConnection& connection) override;

 private:
  const std::shared_ptr<history::ConnectionDatabase> database_;
};

}  // namespace host
