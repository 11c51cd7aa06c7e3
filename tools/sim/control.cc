/*
 * Turns one control line, already split into words, into a call on the bus or on one device, and
 * gives back a one-line text answer. HandleBusCommand dispatches on the first word: fault, clear,
 * requests and devices work on the bus as a whole, while get, set, line and trip first look up a
 * device from the second word. Numbers are range-checked before they are narrowed for a device
 * call, and failures are reported as text starting with "error".
 */
#include "tools/sim/control.h"

namespace sim {

namespace {

std::string FaultCommand(Bus& bus, const std::vector<std::string>& words) {
  std::string error;
  // Drops the verb so that ParseFault sees the same word list as for --fault. This needs at least
  // one word, which HandleBusCommand checks before dispatching.
  auto fault = ParseFault(std::vector<std::string>(words.begin() + 1, words.end()), &error);
  if (!fault) return "error " + error;
  bus.AddFault(*fault);
  return "ok";
}

std::string ClearCommand(Bus& bus, const std::vector<std::string>& words) {
  if (words.size() == 1) {
    // nullopt means no address was given, while 0 is the address ParseFault stores for "tcp"; the
    // two must stay distinct.
    bus.ClearFaults(std::nullopt);
    return "ok";
  }
  if (words[1] == "tcp") {
    bus.ClearFaults(0);
    return "ok";
  }
  auto address = ParseNumber(words[1]);
  if (!address) return "error clear takes an address or tcp";
  bus.ClearFaults(static_cast<int>(*address));
  return "ok";
}

std::string DevicesCommand(Bus& bus) {
  std::string answer = "devices";
  for (const auto& device : bus.serial_devices())
    answer += " " + std::to_string(device->address()) + ":" + device->profile().model + ":" +
              MotorStateName(device->motor_state());
  for (size_t i = 0; i < bus.tcp_units().size(); ++i)
    answer += " tcp" + std::to_string(bus.tcp_units()[i]->original_address()) + ":" +
              bus.tcp_units()[i]->profile().model + ":" +
              MotorStateName(bus.tcp_units()[i]->motor_state());
  return answer;
}

}  // namespace

const char* MotorStateName(MotorState state) {
  switch (state) {
    case MotorState::kStopped:
      return "stopped";
    case MotorState::kStarting:
      return "starting";
    case MotorState::kRunning:
      return "running";
    case MotorState::kStopping:
      return "stopping";
    case MotorState::kTripped:
      return "tripped";
  }
  // Reached only by a value outside the enumerators. The switch has no default case, so compilers
  // can warn when a new state is left out.
  return "unknown";
}

std::string HandleBusCommand(Bus& bus, const std::vector<std::string>& words,
                             Clock::time_point now) {
  if (words.empty()) return "error empty command";
  const std::string& verb = words[0];
  if (verb == "fault") return FaultCommand(bus, words);
  if (verb == "clear") return ClearCommand(bus, words);
  if (verb == "requests") return "requests " + std::to_string(bus.requests());
  if (verb == "devices") return DevicesCommand(bus);
  // The verb is checked before the word count, so a mistyped command is reported as unknown
  // instead of as lacking an address.
  bool known = verb == "get" || verb == "set" || verb == "line" || verb == "trip";
  if (!known) return "error unknown command '" + verb + "'";
  if (words.size() < 2) return "error " + verb + " needs a device address";
  SimDevice* device = bus.FindDevice(words[1]);
  if (!device) return "error no device " + words[1];
  if (verb == "line") {
    const LineSettings& line = device->line();
    return "line " + std::to_string(line.baud) + " " + line.parity + " " +
           std::to_string(line.stop_bits) + " " + std::to_string(device->address());
  }
  if (verb == "trip") {
    // A missing code means 1, but a code that is present and not a number gives nullopt and is
    // refused.
    auto code = words.size() > 2 ? ParseNumber(words[2]) : std::optional<long>(1);
    if (!code || *code < 0 || *code > 65535) return "error bad trip code";
    device->Trip(static_cast<int>(*code), now);
    return "ok";
  }
  auto reg = words.size() > 2 ? ParseNumber(words[2]) : std::nullopt;
  if (!reg || *reg < 0 || *reg > 65535) return "error " + verb + " needs a register 0..65535";
  if (verb == "get") {
    auto word = device->Peek(static_cast<int>(*reg), now);
    return word ? "value " + std::to_string(*word) : "error register " + words[2] + " not mapped";
  }
  auto value = words.size() > 3 ? ParseNumber(words[3]) : std::nullopt;
  // Accepts both signed and unsigned spellings of a 16-bit word: -1 is stored as 65535 and -32768
  // as 32768.
  if (!value || *value < -32768 || *value > 65535) return "error set needs a 16-bit value";
  if (!device->Poke(static_cast<int>(*reg), static_cast<uint16_t>(*value), now))
    return "error register " + words[2] + " not mapped";
  return "ok";
}

}  // namespace sim
