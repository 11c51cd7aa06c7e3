// DeviceDoReset, DeviceStartMotor, DeviceMotorCancel and CheckPermissionLevel.
#include <cmath>

#include "modbus/commands/command_json.h"
#include "modbus/commands/device_commands.h"
#include "query/json_writer.h"

namespace modbus {
namespace {

// Reset: a write, then 40 ms; each further attempt waits 200 ms longer,
// five attempts in all (40 .. 840 ms).
constexpr int kResetFirstPauseMs = 40;
constexpr int kResetPauseStepMs = 200;
constexpr int kResetPauseLimitMs = 1040;
constexpr int kMotorPauseMs = 300;

// A register and the one-register value to write there.
struct RegisterWrite {
  int slave = 0;
  int address = 0;
  int value = 0;
};

bool ParseReset(const std::string& argument, RegisterWrite* out, std::string* error) {
  rapidjson::Document document;
  std::string device_id, send;
  if (!commands::ParseArgumentObject(argument, &document, error) ||
      !commands::ReadSlaveAddress(document, "device_address", &out->slave, error) ||
      !commands::ReadText(document, "device_id", false, &device_id, error) ||
      !commands::ReadRegisterAddress(document, "reset_address", &out->address, error) ||
      !commands::ReadText(document, "send", true, &send, error)) {
    return false;
  }
  const std::optional<int64_t> value = commands::ParseInteger(send);
  if (!value || *value < -32768 || *value > 65535) {
    *error = "member \"send\" must be a one-register value (-32768 to 65535), not " +
             commands::JsonString(send);
    return false;
  }
  out->value = static_cast<int>(*value);
  return true;
}

bool ParseMotor(const std::string& argument, RegisterWrite* out, std::string* error) {
  rapidjson::Document document;
  return commands::ParseArgumentObject(argument, &document, error) &&
         commands::ReadSlaveAddress(document, "device_address", &out->slave, error) &&
         commands::ReadRegisterAddress(document, "startAddress", &out->address, error);
}

// One write of |value| to the motor command register, no retry.
Outcome MotorCommand(DeviceSession& session, const std::string& argument, int value,
                     const char* command, const char* done, const char* failed) {
  RegisterWrite motor;
  std::string error;
  if (!ParseMotor(argument, &motor, &error)) {
    return Outcome::Failure(query::kInvalidArgument,
                            std::string("Invalid ") + command + " argument: " + error);
  }
  if (session.WriteValue(motor.slave, motor.address, value, 1, 0, kMotorPauseMs)) {
    return Outcome::Success(done);
  }
  // The device refused or did not answer; the page shows it as refused.
  return Outcome::Failure(query::kInvalidArgument, failed);
}

}  // namespace

std::optional<Outcome> DeviceDoReset(DeviceSession& session, const std::string& argument,
                                     std::stop_token stop) {
  RegisterWrite reset;
  std::string error;
  if (!ParseReset(argument, &reset, &error)) {
    return Outcome::Failure(query::kInvalidArgument, "Invalid DeviceDoReset argument: " + error);
  }
  bool ok = false;
  for (int pause = kResetFirstPauseMs; !ok && pause < kResetPauseLimitMs;
       pause += kResetPauseStepMs) {
    if (stop.stop_requested()) return std::nullopt;
    ok = session.WriteValue(reset.slave, reset.address, reset.value, 1, 0, pause);
  }
  if (stop.stop_requested()) return std::nullopt;
  // A device that resets may not answer the write that resets it.
  return Outcome::Success("Reset done");
}

Outcome DeviceStartMotor(DeviceSession& session, const std::string& argument) {
  return MotorCommand(session, argument, 1, "DeviceStartMotor", "Device motor started",
                      "Unable to start motor");
}

Outcome DeviceMotorCancel(DeviceSession& session, const std::string& argument) {
  return MotorCommand(session, argument, 0, "DeviceMotorCancel", "Device motor turned off",
                      "Unable to stop motor");
}

Outcome CheckPermissionLevel(const AccessCodes& codes, const std::string& argument) {
  constexpr char kUnknownCode[] = "Uknown access code";
  rapidjson::Document document;
  std::string error;
  if (!commands::ParseArgumentObject(argument, &document, &error)) {
    return Outcome::Failure(query::kConnectionFailure,
                            "Invalid CheckPermissionLevel argument: " + error);
  }
  const auto code = document.FindMember("code");
  if (code == document.MemberEnd())
    return Outcome::Failure(query::kConnectionFailure, kUnknownCode);
  if (!code->value.IsNumber()) {
    return Outcome::Failure(
        query::kConnectionFailure,
        "Invalid CheckPermissionLevel argument: member \"code\" must be a number");
  }
  const double value = code->value.GetDouble();
  const char* level = value == codes.sales         ? "sales"
                      : value == codes.engineering ? "engineering"
                                                   : nullptr;
  if (!level) return Outcome::Failure(query::kConnectionFailure, kUnknownCode);
  query::JsonWriter json;
  json.StartObject();
  json.Key("access");
  json.String(level);
  json.EndObject();
  return Outcome::Success(json.Take());
}

}  // namespace modbus
