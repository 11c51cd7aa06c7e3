/*
 * Simulates a motor that moves on only when asked: public methods that take the current time first
 * call Advance, then read or change registers. Settings and the motor command live in words_,
 * while live values are computed on demand from motor output, heat and run time, unless pinned in
 * overrides_. Client writes are checked completely before anything is stored. The new address and
 * line settings they carry wait in the pending fields until ApplyPendingComm, which belongs after
 * the reply.
 */
#include "tools/sim/sim_device.h"

#include <algorithm>
#include <cmath>

#include "tools/sim/value_codec.h"

namespace sim {

namespace {

constexpr double kThermalTimeConstantS = 30;
constexpr double kDefaultThermalTarget = 65;  // % at full output

using WordCache = std::map<const RegisterDef*, std::vector<uint16_t>>;

}  // namespace

// Overlays the configured address and line on the profile defaults, so the communication registers
// read back what the device really uses. Live registers get no stored default. Seeding the noise
// from address and id code makes it start the same way for the same configuration.
SimDevice::SimDevice(const DeviceConfig& config, Clock::time_point now)
    : config_(config),
      address_(config.address),
      original_address_(config.address),
      line_(config.line),
      last_update_(now),
      noise_(static_cast<unsigned>(config.address * 7919 + config.id_code)) {
  for (const RegisterDef& def : profile().registers) {
    if (def.live) continue;
    double raw = def.default_value;
    if (def.comm == CommSetting::kAddress) raw = address_;
    if (auto value = CommChoiceValue(def, line_)) raw = static_cast<double>(*value);
    StoreSetting(def, raw);
  }
  if (profile().motor_register) words_[*profile().motor_register] = 0;
}

void SimDevice::StoreSetting(const RegisterDef& def, double raw) {
  std::vector<uint16_t> words = EncodeValue(def, raw);
  for (int i = 0; i < def.length; ++i) words_[def.address + i] = words[i];
}

// Decodes from stored words, so a setting written by a client takes effect at the next step. The
// role must sit on a setting: a live register has no stored words, and at() would throw.
double SimDevice::RoleValue(const char* role, double fallback) const {
  for (const RegisterDef& def : profile().registers) {
    if (def.sim.role != role) continue;
    std::vector<uint16_t> words;
    for (int i = 0; i < def.length; ++i) words.push_back(words_.at(def.address + i));
    return DecodeValue(def, words) * def.scale;
  }
  return fallback;
}

void SimDevice::Advance(Clock::time_point now) {
  double dt = std::chrono::duration<double>(now - last_update_).count();
  if (dt <= 0) return;
  last_update_ = now;
  if (state_ == MotorState::kStarting) {
    // The clamp keeps a zero ramp time from dividing by zero. With a 5 s ramp, a 2 s step adds
    // 0.4.
    level_ += dt / std::clamp(RoleValue("startRamp", 5), 0.1, 600.0);
    if (level_ >= 1) level_ = 1, state_ = MotorState::kRunning;
  } else if (state_ == MotorState::kStopping) {
    level_ -= dt / std::clamp(RoleValue("stopRamp", 3), 0.1, 600.0);
    if (level_ <= 0) level_ = 0, state_ = MotorState::kStopped;
  }
  // Tested after the ramp, so the step in which a stop reaches zero adds no run time.
  if (level_ > 0) run_seconds_ += dt;
  double target = kDefaultThermalTarget;
  for (const RegisterDef& def : profile().registers)
    if (def.live && def.sim.source == "thermal" && def.sim.nominal > 0) target = def.sim.nominal;
  // Exponential approach, whose result does not depend on how often a steady motor is polled: 30 s
  // at full output takes heat from 0 to about 41 with a target of 65.
  thermal_ += (level_ * target - thermal_) * (1 - std::exp(-dt / kThermalTimeConstantS));
}

double SimDevice::MotorFactor(const RegisterDef& def) const {
  if (!def.sim.surge || state_ != MotorState::kStarting) return level_;
  // Starting currents bulge towards the current limit (% of nominal) and
  // settle as the motor reaches speed.
  double limit = std::clamp(RoleValue("currentLimit", 100) / 100, 1.0, 10.0);
  // The added bulge is zero at both ends of the ramp and peaks halfway: with a limit of 300 %,
  // output 0.5 gives 0.5 + 2 * 4 * 0.25 = 2.5 times nominal.
  return level_ + (limit - 1) * 4 * level_ * (1 - level_);
}

// Each call can draw new noise, so the words of a wide value agree only when taken from one call.
// An unlisted source gives the default plus noise.
double SimDevice::LiveRaw(const RegisterDef& def) {
  const std::string& source = def.sim.source;
  double noise = 0;
  if (def.sim.noise > 0)
    noise = std::uniform_real_distribution<double>(-def.sim.noise, def.sim.noise)(noise_);
  double raw = def.default_value + noise;
  if (source == "motor")
    raw = level_ > 0 ? def.sim.nominal * MotorFactor(def) + noise : 0;
  else if (source == "state")
    raw = static_cast<int>(state_);
  else if (source == "thermal")
    raw = thermal_;
  else if (source == "runHours")
    raw = def.default_value + std::floor(run_seconds_ / 3600);
  else if (source == "runSeconds")
    raw = def.default_value + std::floor(run_seconds_);
  else if (source == "trip")
    raw = trip_code_;
  else if (source == "serial")
    raw = def.default_value + original_address_;
  else if (source == "energy")
    raw = def.default_value + std::floor(def.sim.nominal * run_seconds_ / 3600);
  return std::clamp(raw, def.min, def.max);
}

std::optional<uint16_t> SimDevice::WordAt(int reg) {
  if (reg == config_.id_register) return config_.id_code;
  // Command registers are matched before the profile lookup, so they answer even when the
  // profile's register list leaves them out.
  if (profile().motor_register && reg == *profile().motor_register) return words_[reg];
  if (profile().reset_register && reg == *profile().reset_register) return 0;
  const RegisterDef* def = profile().Find(reg);
  if (!def) return std::nullopt;
  if (!def->live) return words_[reg];
  if (auto pinned = overrides_.find(reg); pinned != overrides_.end()) return pinned->second;
  return EncodeValue(*def, LiveRaw(*def))[reg - def->address];
}

ExceptionCode SimDevice::ReadRegisters(int start, int count, Clock::time_point now,
                                       std::vector<uint16_t>* out) {
  Advance(now);
  out->clear();
  WordCache cache;  // one sample per value, so the words of a wide value agree
  for (int reg = start; reg < start + count; ++reg) {
    const RegisterDef* def = profile().Find(reg);
    if (def && def->live && reg != config_.id_register && !overrides_.count(reg)) {
      auto [it, fresh] = cache.try_emplace(def);
      if (fresh) it->second = EncodeValue(*def, LiveRaw(*def));
      out->push_back(it->second[reg - def->address]);
      continue;
    }
    std::optional<uint16_t> word = WordAt(reg);
    // |out| may already hold the words before the bad register, so only the code tells whether it
    // is usable.
    if (!word) return kIllegalDataAddress;
    out->push_back(*word);
  }
  return kNoException;
}

ExceptionCode SimDevice::CheckWholeValue(const RegisterDef& def,
                                         const std::vector<uint16_t>& words) const {
  double raw = DecodeValue(def, words);
  if (def.comm == CommSetting::kAddress)
    return raw >= 1 && raw <= 247 ? kNoException : kIllegalDataValue;
  if (def.comm != CommSetting::kNone) {
    // Tries the value on a copy; the line in use must not change during a check.
    LineSettings scratch = line_;
    return ApplyCommValue(def, static_cast<int64_t>(raw), &scratch) ? kNoException
                                                                    : kIllegalDataValue;
  }
  if (!def.choices.empty()) {
    bool listed = std::any_of(def.choices.begin(), def.choices.end(),
                              [&](const Choice& c) { return c.value == raw; });
    return listed ? kNoException : kIllegalDataValue;
  }
  // NaN compares false with both limits and would pass without its own test.
  if (std::isnan(raw) || raw < def.min || raw > def.max) return kIllegalDataValue;
  return kNoException;
}

ExceptionCode SimDevice::CheckWrite(int start, const std::vector<uint16_t>& words) const {
  int end = start + static_cast<int>(words.size());
  for (int reg = start; reg < end; ++reg) {
    uint16_t word = words[reg - start];
    if (profile().motor_register && reg == *profile().motor_register) {
      if (word > 1) return kIllegalDataValue;
      continue;
    }
    if (profile().reset_register && reg == *profile().reset_register) {
      if (word != profile().reset_value) return kIllegalDataValue;
      continue;
    }
    const RegisterDef* def = profile().Find(reg);
    if (!def || def->live || reg == config_.id_register) return kIllegalDataAddress;
  }
  // Values written whole are range-checked; a wide value written one word at
  // a time (function 06) cannot be, as on the real starters.
  for (const RegisterDef& def : profile().registers) {
    if (def.live || def.address < start || def.address + def.length > end) continue;
    std::vector<uint16_t> slice(words.begin() + (def.address - start),
                                words.begin() + (def.address - start + def.length));
    if (ExceptionCode code = CheckWholeValue(def, slice)) return code;
  }
  return kNoException;
}

ExceptionCode SimDevice::WriteRegisters(int start, const std::vector<uint16_t>& words,
                                        Clock::time_point now) {
  Advance(now);
  // Must come before the first store or command, otherwise a refused write would leave part of its
  // words behind.
  if (ExceptionCode code = CheckWrite(start, words)) return code;
  int end = start + static_cast<int>(words.size());
  for (int reg = start; reg < end; ++reg) {
    uint16_t word = words[reg - start];
    bool command = (profile().motor_register && reg == *profile().motor_register) ||
                   (profile().reset_register && reg == *profile().reset_register);
    if (command)
      Command(static_cast<uint16_t>(reg), word, now);
    else
      words_[reg] = word;
  }
  for (const RegisterDef& def : profile().registers) {
    if (def.comm == CommSetting::kNone || def.address < start || def.address >= end) continue;
    // Starts from what is already pending, so a baud rate and a parity written separately before
    // ApplyPendingComm both survive.
    LineSettings line = pending_line_.value_or(line_);
    int address = pending_address_.value_or(address_);
    TakeCommSetting(def, &line, &address);
    pending_line_ = line;
    pending_address_ = address;
  }
  return kNoException;
}

// Reads the value back from words_, so the caller has to store the new words first.
void SimDevice::TakeCommSetting(const RegisterDef& def, LineSettings* line, int* address) {
  std::vector<uint16_t> words;
  for (int i = 0; i < def.length; ++i) words.push_back(words_[def.address + i]);
  double raw = DecodeValue(def, words);
  if (def.comm == CommSetting::kAddress)
    *address = static_cast<int>(raw);
  else
    ApplyCommValue(def, static_cast<int64_t>(raw), line);
}

void SimDevice::ApplyPendingComm() {
  if (pending_address_) address_ = *pending_address_;
  if (pending_line_) line_ = *pending_line_;
  pending_address_.reset();
  pending_line_.reset();
}

void SimDevice::Command(uint16_t reg, uint16_t word, Clock::time_point now) {
  if (profile().reset_register && reg == *profile().reset_register) {
    if (word == profile().reset_value && state_ == MotorState::kTripped) {
      state_ = MotorState::kStopped;
      level_ = 0;
    }
    return;
  }
  // Stored even when the state ignores it: 1 written while tripped does not start the motor, and
  // after a reset it takes a new write of 1. A start during a stop ramp goes on from the present
  // level, so from 0.4 a 5 s ramp needs 3 s more.
  words_[reg] = word;
  if (word == 1 && (state_ == MotorState::kStopped || state_ == MotorState::kStopping))
    state_ = MotorState::kStarting;
  else if (word == 0 && (state_ == MotorState::kStarting || state_ == MotorState::kRunning))
    state_ = MotorState::kStopping;
}

// Advance first credits the time up to now to the old state. The trip code outlasts a reset, which
// changes only state and level.
void SimDevice::Trip(int code, Clock::time_point now) {
  Advance(now);
  state_ = MotorState::kTripped;
  level_ = 0;
  trip_code_ = code;
  if (profile().motor_register) words_[*profile().motor_register] = 0;
}

std::optional<uint16_t> SimDevice::Peek(int reg, Clock::time_point now) {
  Advance(now);
  return WordAt(reg);
}

bool SimDevice::Poke(int reg, uint16_t word, Clock::time_point now) {
  Advance(now);
  const RegisterDef* def = profile().Find(reg);
  bool command = (profile().motor_register && reg == *profile().motor_register) ||
                 (profile().reset_register && reg == *profile().reset_register);
  if (command) {
    Command(static_cast<uint16_t>(reg), word, now);
    return true;
  }
  if (!def || reg == config_.id_register) return false;
  if (def->live) {
    // Pins this one word for good; later pokes replace it, and the other words of a wide value
    // stay live.
    overrides_[reg] = word;
    return true;
  }
  words_[reg] = word;
  if (def->comm != CommSetting::kNone) {
    // Applied at once to the line and address in use, unlike a client write, which waits for
    // ApplyPendingComm.
    TakeCommSetting(*def, &line_, &address_);
  }
  return true;
}

}  // namespace sim
