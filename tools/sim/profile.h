// Device profiles: the register map of one soft-starter model, read from the
// JSON files the web application also uses (webapp/profiles/<model>.json).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/sim/line_settings.h"

namespace sim {

enum class ValueFormat { kUint, kInt, kFloat };
enum class CommSetting { kNone, kAddress, kBaudRate, kParity, kStopBits };

struct Choice {
  int64_t value = 0;
  std::string name;
  std::string setting;  // comm settings only: "19200", "conf.connection.parity.even", "2"
};

// Simulator-only hints ("sim" member) that make live values move.
struct SimHints {
  std::string source = "constant";  // constant | motor | state | thermal | runHours | runSeconds |
                                    // trip | energy | serial
  double nominal = 0;               // raw value at full motor output (motor)
  double noise = 0;                 // raw amplitude of random variation
  bool surge = false;               // motor: rises towards the current limit while starting
  std::string role;                 // startRamp | stopRamp (s) | currentLimit (%) settings
};

struct RegisterDef {
  std::string id;
  std::string name;
  uint16_t address = 0;
  int length = 1;  // 1, 2 or 4 registers (FLOAT: 2)
  ValueFormat format = ValueFormat::kUint;
  bool msw_first = true;  // "MSW": most significant word at the lowest register
  double scale = 1;
  std::string unit;
  bool live = false;  // kind "live" (read-only) or "setting" (writable)
  std::string group;
  std::string access = "user";
  // Raw register values (before scale).
  double min = 0;
  double max = 65535;
  double default_value = 0;
  std::vector<Choice> choices;
  CommSetting comm = CommSetting::kNone;
  SimHints sim;

  bool Covers(int reg) const { return reg >= address && reg < address + length; }
};

struct Profile {
  std::string model;
  std::string name;
  uint16_t device_id_code = 0;
  uint16_t id_register = 11;  // 11, or 4096 for models that answer only there
  LineSettings line_defaults;
  int default_address = 1;
  std::vector<RegisterDef> registers;
  std::optional<uint16_t> motor_register;
  std::optional<uint16_t> reset_register;
  uint16_t reset_value = 0;

  // The register definition that covers |reg|, or null.
  const RegisterDef* Find(int reg) const;
  // The definition carrying |comm|, or null.
  const RegisterDef* FindComm(CommSetting comm) const;
  // The definition with the given sim role or source, or null.
  const RegisterDef* FindRole(const std::string& role) const;
};

// Parses one profile from JSON text. On failure returns null and sets |error|.
std::shared_ptr<const Profile> ParseProfile(const std::string& json, std::string* error);

// Loads every *.json profile (index.json excepted) in |folder|, keyed by model.
// Files that fail to parse are reported in |errors| and skipped.
std::map<std::string, std::shared_ptr<const Profile>> LoadProfiles(
    const std::string& folder, std::vector<std::string>* errors);

// Register value of a comm setting choice: for baudRate the choice whose
// setting text is the baud, for parity the one naming the parity, for stop bits
// the one whose setting is "1"/"2". nullopt when the profile has no such choice.
std::optional<int64_t> CommChoiceValue(const RegisterDef& def, const LineSettings& line);

// Applies a comm register value to |line|; false when the value is not one of
// the register's choices.
bool ApplyCommValue(const RegisterDef& def, int64_t value, LineSettings* line);

}  // namespace sim
