// A ConnectionHistory for tests: keeps every saved connection in memory and
// numbers them from 1, or refuses them all, as a full disk would.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "modbus/connection_history.h"

namespace modbus::testing {

class RecordingHistory : public ConnectionHistory {
 public:
  explicit RecordingHistory(bool accepts = true) : accepts_(accepts) {}

  std::optional<std::string> Record(const SavedConnection& connection) override {
    if (!accepts_) return std::nullopt;
    saved.push_back(connection);
    return std::to_string(saved.size());
  }

  std::vector<SavedConnection> saved;

 private:
  const bool accepts_;
};

}  // namespace modbus::testing
