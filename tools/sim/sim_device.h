// One simulated soft starter: its address and line settings, its register
// map from a profile, and a motor whose start/stop ramps drive the live values.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "tools/sim/line_settings.h"
#include "tools/sim/profile.h"

namespace sim {

using Clock = std::chrono::steady_clock;

// Modbus exception codes the devices answer with.
enum ExceptionCode : uint8_t {
  kNoException = 0,
  kIllegalFunction = 1,
  kIllegalDataAddress = 2,
  kIllegalDataValue = 3,
  kDeviceFailure = 4,
};

enum class MotorState { kStopped = 0, kStarting = 1, kRunning = 2, kStopping = 3, kTripped = 4 };

struct DeviceConfig {
  int address = 1;
  uint16_t id_code = 0;
  uint16_t id_register = 11;
  LineSettings line;
  std::shared_ptr<const Profile> profile;
};

class SimDevice {
 public:
  SimDevice(const DeviceConfig& config, Clock::time_point now);

  int address() const { return address_; }
  int original_address() const { return original_address_; }
  const LineSettings& line() const { return line_; }
  const Profile& profile() const { return *config_.profile; }
  MotorState motor_state() const { return state_; }

  // Function 03/04: |count| words from |start| into |out|. Any register the
  // device does not have makes the whole read fail with kIllegalDataAddress.
  ExceptionCode ReadRegisters(int start, int count, Clock::time_point now,
                              std::vector<uint16_t>* out);
  // Function 06/16: all-or-nothing write of settings and command registers.
  // New communication settings are held back until ApplyPendingComm.
  ExceptionCode WriteRegisters(int start, const std::vector<uint16_t>& words,
                               Clock::time_point now);
  // Takes the address and line settings written last; called once the reply
  // to that write has gone out at the old settings.
  void ApplyPendingComm();

  // Control access for tests and the operator: the word a read would give
  // (nullopt when unmapped), and a raw store that bypasses the checks (on a
  // live register it pins the value).
  std::optional<uint16_t> Peek(int reg, Clock::time_point now);
  bool Poke(int reg, uint16_t word, Clock::time_point now);
  // Trips the starter with |code| as the last trip code; the motor stops.
  void Trip(int code, Clock::time_point now);

 private:
  void Advance(Clock::time_point now);
  // Scaled value of the setting whose sim role is |role|, else |fallback|.
  double RoleValue(const char* role, double fallback) const;
  // Share of a motor-following value's nominal: the motor output, with the
  // starting surge for values marked so.
  double MotorFactor(const RegisterDef& def) const;
  double LiveRaw(const RegisterDef& def);
  std::optional<uint16_t> WordAt(int reg);
  ExceptionCode CheckWrite(int start, const std::vector<uint16_t>& words) const;
  ExceptionCode CheckWholeValue(const RegisterDef& def, const std::vector<uint16_t>& words) const;
  void StoreSetting(const RegisterDef& def, double raw);
  void Command(uint16_t reg, uint16_t word, Clock::time_point now);
  void TakeCommSetting(const RegisterDef& def, LineSettings* line, int* address);

  DeviceConfig config_;
  int address_;
  int original_address_;
  LineSettings line_;
  std::optional<int> pending_address_;
  std::optional<LineSettings> pending_line_;
  std::map<uint16_t, uint16_t> words_;      // settings and command registers
  std::map<uint16_t, uint16_t> overrides_;  // live registers pinned by Poke

  MotorState state_ = MotorState::kStopped;
  double level_ = 0;  // motor output 0..1
  double thermal_ = 0;
  double run_seconds_ = 0;
  int trip_code_ = 0;
  Clock::time_point last_update_;
  std::mt19937 noise_;
};

}  // namespace sim
