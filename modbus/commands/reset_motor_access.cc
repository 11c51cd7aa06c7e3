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
// This bound is exclusive: the pauses run 40, 240, 440, 640 and 840, and the next step, 1040, ends
// the loop.
constexpr int kResetPauseLimitMs = 1040;
constexpr int kMotorPauseMs = 300;

// A register and the one-register value to write there.
struct RegisterWrite {
  int slave = 0;
  int address = 0;
  // For a reset this is the parsed "send" value. ParseMotor leaves it at 0, and MotorCommand
  // writes its own |value| argument instead.
  int value = 0;
};

// Checks the whole argument before the caller touches the bus and stops at the first bad member.
// The error text carries no command name; DeviceDoReset puts that in front.
Result<RegisterWrite> ParseReset(const std::string& argument) {
  rapidjson::Document document;
  if (Outcome read = commands::ReadArgumentObject(argument, &document); !read) {
    return Result<RegisterWrite>::Failed(std::move(read));
  }
  const Result<int> slave = commands::ReadSlaveAddress(document, "device_address");
  if (!slave.ok()) return Result<RegisterWrite>::Failed(slave.outcome);
  std::string device_id, send;
  // The id takes no part in the write. It is read so that a malformed one refuses the command.
  if (Outcome read = commands::ReadText(document, "device_id", false, &device_id); !read) {
    return Result<RegisterWrite>::Failed(std::move(read));
  }
  const Result<int> address = commands::ReadRegisterAddress(document, "reset_address");
  if (!address.ok()) return Result<RegisterWrite>::Failed(address.outcome);
  if (Outcome read = commands::ReadText(document, "send", true, &send); !read) {
    return Result<RegisterWrite>::Failed(std::move(read));
  }
  const std::optional<int64_t> value = commands::ParseInteger(send);
  // The range joins the signed and unsigned readings of a 16-bit register, so -1 and 65535 both
  // pass and stand for the same bits, 0xFFFF. The check also makes the narrowing cast to int below
  // lossless.
  if (!value || *value < -32768 || *value > 65535) {
    return Result<RegisterWrite>::Failed(
        query::kInvalidArgument,
        "member \"send\" must be a one-register value (-32768 to 65535), not " +
            commands::JsonString(send));
  }
  return Result<RegisterWrite>::Of({slave.value, address.value, static_cast<int>(*value)});
}

Result<RegisterWrite> ParseMotor(const std::string& argument) {
  rapidjson::Document document;
  if (Outcome read = commands::ReadArgumentObject(argument, &document); !read) {
    return Result<RegisterWrite>::Failed(std::move(read));
  }
  const Result<int> slave = commands::ReadSlaveAddress(document, "device_address");
  if (!slave.ok()) return Result<RegisterWrite>::Failed(slave.outcome);
  const Result<int> address = commands::ReadRegisterAddress(document, "startAddress");
  if (!address.ok()) return Result<RegisterWrite>::Failed(address.outcome);
  return Result<RegisterWrite>::Of({slave.value, address.value, 0});
}

// One write of |value| to the motor command register, no retry.
Outcome MotorCommand(DeviceSession& session, const std::string& argument, int value,
                     const char* command, const char* done, const char* failed) {
  const Result<RegisterWrite> parsed = ParseMotor(argument);
  if (!parsed.ok()) {
    return Outcome::Failure(query::kInvalidArgument, std::string("Invalid ") + command +
                                                         " argument: " + parsed.outcome.text);
  }
  const RegisterWrite& motor = parsed.value;
  // No ReadBack argument is given here, unlike in DeviceDoReset, so the session's default applies
  // to motor writes.
  const Outcome written =
      session.WriteValue(motor.slave, motor.address, value, 1, 0, kMotorPauseMs);
  if (written.ok()) return Outcome::Success(done);
  // Another command replaced the line: nothing was sent, and the page says so.
  if (written.code == query::kHandlerState) return written;
  // The device refused or did not answer; the page shows it as refused.
  return Outcome::Failure(query::kInvalidArgument, failed);
}

}  // namespace

// Answers nullopt once a stop is requested, a failure for a bad argument, and success otherwise,
// even if all five writes failed. |ok| only ends the retries early.
std::optional<Outcome> DeviceDoReset(DeviceSession& session, const std::string& argument,
                                     std::stop_token stop) {
  const Result<RegisterWrite> parsed = ParseReset(argument);
  if (!parsed.ok()) {
    return Outcome::Failure(query::kInvalidArgument,
                            "Invalid DeviceDoReset argument: " + parsed.outcome.text);
  }
  const RegisterWrite& reset = parsed.value;
  bool ok = false;
  // The stop is checked between attempts only, so a request made during a write takes effect after
  // WriteValue returns.
  for (int pause = kResetFirstPauseMs; !ok && pause < kResetPauseLimitMs;
       pause += kResetPauseStepMs) {
    if (stop.stop_requested()) return std::nullopt;
    // A resetting device may drop the confirmation: it is not read back.
    ok = session.WriteValue(reset.slave, reset.address, reset.value, 1, 0, pause, ReadBack::kNone)
             .ok();
  }
  // Catches a stop that arrived during the last attempt or a successful one, since the loop then
  // ends without reaching its own check.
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

// Needs no session: it compares the number in "code" with the two configured codes. Its failures
// all carry kConnectionFailure, where the other commands here use kInvalidArgument for a bad
// argument; the tests expect that difference.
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
  // Compared as a double so that a fraction is not cut off: 6047.5 stays unequal to 6047, while a
  // conversion to int would grant access.
  const double value = code->value.GetDouble();
  // Sales is tested first, so when both codes are equal, such as 1234 and 1234, the answer is
  // "sales".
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
