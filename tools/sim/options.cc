/*
 * Turns command-line arguments and fault commands into the plain structs that describe a simulated
 * bus. ParseOptions walks the arguments once and hands structured values to ParseDeviceSpec,
 * ParseFault or the file-local helpers, which cut text with Split and read numbers with
 * ParseNumber. Failure is reported by an empty optional or false, with the reason in |error|, and
 * the caller passes it straight up. Settings that were not given stay unset in the optional
 * fields, so that defaults can be filled in later.
 */
#include "tools/sim/options.h"

#include <cstdlib>

namespace sim {

// Only a 0x or 0X prefix selects base 16; otherwise the base is fixed at 10, so "010" is 10 and
// not octal 8. strtol clamps values too large for a long to its limits, so a caller's upper bound
// still rejects them.
std::optional<long> ParseNumber(const std::string& text) {
  // strtol would turn empty text into 0 with |end| on the terminator, which the check below would
  // accept as a number.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  long value =
      std::strtol(text.c_str(), &end, text.starts_with("0x") || text.starts_with("0X") ? 16 : 10);
  // |end| stops at the first character that is not part of the number, so "12x" is refused instead
  // of being read as 12.
  if (*end != '\0') return std::nullopt;
  return value;
}

// The result has at least one part, even for empty text, so callers may use element 0 unchecked.
// Empty parts are kept to preserve positions: "3::9600" gives "3", "" and "9600".
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t begin = 0;
  while (true) {
    size_t at = text.find(separator, begin);
    // When no separator is left, |at| is npos and the length is huge; substr cuts it at the end of
    // the text, which yields the last part.
    parts.push_back(text.substr(begin, at - begin));
    if (at == std::string::npos) return parts;
    begin = at + 1;
  }
}

namespace {

// Reads fields 2 to 4 (baud, parity, stop bits) of a device's colon-separated part. A missing or
// empty field leaves its optional unset, so "1::9600::2" sets the baud rate and stop bits but not
// the parity. The error returns use the comma operator: the message is assigned first, then false
// is returned.
bool ParseLinePart(const std::vector<std::string>& fields, DeviceSpec* entry, std::string* error) {
  if (fields.size() > 2 && !fields[2].empty()) {
    auto baud = ParseNumber(fields[2]);
    if (!baud || *baud <= 0) return *error = "bad baud rate '" + fields[2] + "'", false;
    entry->baud = static_cast<int>(*baud);
  }
  if (fields.size() > 3 && !fields[3].empty()) {
    // Lower case is accepted and stored as upper case. The first character exists because empty
    // fields are skipped above; the size test then refuses longer words such as "EVEN".
    char parity = static_cast<char>(std::toupper(fields[3][0]));
    if (fields[3].size() != 1 || (parity != 'N' && parity != 'E' && parity != 'O'))
      return *error = "parity must be N, E or O, not '" + fields[3] + "'", false;
    entry->parity = parity;
  }
  if (fields.size() > 4 && !fields[4].empty()) {
    if (fields[4] != "1" && fields[4] != "2")
      return *error = "stop bits must be 1 or 2, not '" + fields[4] + "'", false;
    // The field is exactly "1" or "2" here, so subtracting '0' gives the number.
    entry->stop_bits = fields[4][0] - '0';
  }
  // Address, ID code, baud, parity and stop bits make five fields; a sixth is an error rather than
  // being ignored.
  if (fields.size() > 5) return *error = "too many ':' fields", false;
  return true;
}

// Starts at part 1 because part 0 holds the positional fields. A null |id_register| means the
// caller has no such setting; "idreg=" then falls through to the unknown-option error.
bool ParseExtras(const std::vector<std::string>& parts, std::string* profile,
                 std::optional<int>* id_register, std::string* error) {
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.starts_with("profile=")) {
      *profile = part.substr(8);
    } else if (part.starts_with("idreg=") && id_register) {
      auto reg = ParseNumber(part.substr(6));
      if (!reg || *reg < 0 || *reg > 65535) return *error = "bad idreg '" + part + "'", false;
      *id_register = static_cast<int>(*reg);
    } else {
      return *error = "unknown device option '" + part + "'", false;
    }
  }
  return true;
}

// Takes a "unit=N" part (1..247) out of |parts|.
bool TakeUnit(std::vector<std::string>* parts, std::optional<int>* unit, std::string* error) {
  // Must run before ParseExtras, which refuses "unit=" as unknown. For "5,unit=3,profile=M" it
  // sets 3 and leaves "5" and "profile=M".
  for (auto it = parts->begin() + 1; it != parts->end(); ++it) {
    if (!it->starts_with("unit=")) continue;
    auto number = ParseNumber(it->substr(5));
    if (!number || *number < 1 || *number > 247) return *error = "bad unit '" + *it + "'", false;
    *unit = static_cast<int>(*number);
    parts->erase(it);
    // Erasing invalidates |it|, so the loop has to end here. A second "unit=" therefore stays in
    // the list and is refused by ParseExtras.
    return true;
  }
  return true;
}

// Has three outcomes: nullopt when the code is left out (empty or "-"), the code itself, or -1
// with |error| set. Since nullopt is a valid result here, callers must compare with -1 to detect
// failure.
std::optional<int> ParseIdCode(const std::string& text, std::string* error) {
  if (text.empty() || text == "-") return std::nullopt;
  auto code = ParseNumber(text);
  if (!code || *code < 0 || *code > 65535) {
    *error = "device-ID code must be 0..65535, not '" + text + "'";
    // Cannot be mistaken for a code, because valid ones are 0..65535.
    return -1;
  }
  return static_cast<int>(*code);
}

// Accepts both "--name=value" and "--name value". In the second form it advances |*i| to the
// value, so the caller's loop does not read it as an option of its own.
bool TakeValue(const std::vector<std::string>& args, size_t* i, std::string* value,
               std::string* error) {
  const std::string& arg = args[*i];
  // The first '=' ends the name, so later ones stay in the value: "--device=1:,profile=M" yields
  // "1:,profile=M".
  size_t eq = arg.find('=');
  if (eq != std::string::npos) {
    *value = arg.substr(eq + 1);
    return true;
  }
  // The value is the next argument whatever it looks like, even if it begins with dashes; only the
  // end of the list is an error.
  if (*i + 1 >= args.size()) return *error = arg + " needs a value", false;
  *value = args[++*i];
  return true;
}

}  // namespace

// Commas are split first and colons then only within part 0. For "3:,idreg=4096" the parts are
// "3:" and "idreg=4096", and the fields are "3" and "", giving address 3 with no ID code and ID
// register 4096.
std::optional<DeviceSpec> ParseDeviceSpec(const std::string& text, std::string* error) {
  std::vector<std::string> parts = Split(text, ',');
  std::vector<std::string> fields = Split(parts[0], ':');
  DeviceSpec entry;
  auto address = ParseNumber(fields[0]);
  if (!address || *address < 1 || *address > 247) {
    *error = "device address must be 1..247 in '" + text + "'";
    return std::nullopt;
  }
  entry.address = static_cast<int>(*address);
  if (fields.size() > 1) {
    entry.id_code = ParseIdCode(fields[1], error);
    // An unset id_code compares unequal to -1, so leaving the code out does not end parsing.
    if (entry.id_code == -1) return std::nullopt;
  }
  if (!ParseLinePart(fields, &entry, error)) return std::nullopt;
  if (!ParseExtras(parts, &entry.profile, &entry.id_register, error)) return std::nullopt;
  return entry;
}

// Strips the optional suffixes from the end, then reads what is left by position. "1 late 11
// writes ms=250" loses "ms=250", then "writes", leaving address 1, kind late and register 11.
std::optional<FaultSpec> ParseFault(const std::vector<std::string>& words, std::string* error) {
  std::vector<std::string> rest = words;
  FaultSpec fault;
  // The size test keeps the address and kind from being taken as a suffix. "ms=" must be the last
  // word: in "1 late ms=250 writes" it would be left in the register position and refused there.
  if (rest.size() > 2 && rest.back().starts_with("ms=")) {
    auto ms = ParseNumber(rest.back().substr(3));
    if (!ms || *ms < 0 || *ms > 60000) {
      *error = "fault delay must be ms=0..60000, not '" + rest.back() + "'";
      return std::nullopt;
    }
    fault.delay_ms = static_cast<int>(*ms);
    rest.pop_back();
  }
  // At most one of the two words is removed, so a fault cannot be limited to both writes and
  // blocks.
  if (rest.size() > 2 && (rest.back() == "writes" || rest.back() == "blocks")) {
    (rest.back() == "writes" ? fault.writes_only : fault.blocks_only) = true;
    rest.pop_back();
  }
  if (rest.size() < 2 || rest.size() > 3) {
    *error = "a fault is ADDR KIND [REG] [writes|blocks] [ms=N]";
    return std::nullopt;
  }
  const std::vector<std::string>& words_ = rest;
  if (words_[0] == "tcp") {
    // 0 is free to mark the TCP units because numeric fault addresses start at 1.
    fault.address = 0;
  } else {
    auto address = ParseNumber(words_[0]);
    if (!address || *address < 1 || *address > 247) {
      *error = "fault address must be 1..247 or tcp, not '" + words_[0] + "'";
      return std::nullopt;
    }
    fault.address = static_cast<int>(*address);
  }
  const std::string& kind = words_[1];
  // Matching is case-sensitive. A new kind needs an enum value, a branch here and its name in both
  // the error message and the usage text.
  if (kind == "silence")
    fault.kind = FaultKind::kSilence;
  else if (kind == "late")
    fault.kind = FaultKind::kLate;
  else if (kind == "badcrc")
    fault.kind = FaultKind::kBadCrc;
  else if (kind == "exception")
    fault.kind = FaultKind::kException;
  else if (kind == "truncated")
    fault.kind = FaultKind::kTruncated;
  else if (kind == "duplicate")
    fault.kind = FaultKind::kDuplicate;
  else if (kind == "noise")
    fault.kind = FaultKind::kNoise;
  else {
    *error =
        "fault kind must be silence, late, badcrc, exception, truncated, duplicate or noise, not "
        "'" +
        kind + "'";
    return std::nullopt;
  }
  if (words_.size() == 3) {
    auto reg = ParseNumber(words_[2]);
    if (!reg || *reg < 0 || *reg > 65535) {
      *error = "fault register must be 0..65535, not '" + words_[2] + "'";
      return std::nullopt;
    }
    fault.reg = static_cast<int>(*reg);
  }
  return fault;
}

// Any bad argument discards everything parsed so far. When an option that holds a single value is
// repeated, the last one wins, while devices and faults accumulate in the order given.
std::optional<SimOptions> ParseOptions(const std::vector<std::string>& args, std::string* error) {
  SimOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    // Without an '=' find returns npos and |name| is the whole argument. |value| is declared per
    // pass, so nothing carries over from an earlier option.
    std::string arg = args[i], name = arg.substr(0, arg.find('=')), value;
    if (name == "--help" || name == "-h") {
      // Parsing goes on after this, so a bad argument later in the list still makes the call fail.
      options.help = true;
    } else if (name == "--no-serial") {
      options.serial = false;
    } else if (name == "--no-tcp") {
      options.tcp = false;
    } else if (name == "--no-control") {
      options.control = false;
    } else if (name == "--wire-timing") {
      options.wire_timing = true;
    } else if (name == "--echo") {
      options.echo = true;
    } else if (name == "--pty-link") {
      if (!TakeValue(args, &i, &options.pty_link, error)) return std::nullopt;
    } else if (name == "--profiles") {
      if (!TakeValue(args, &i, &options.profiles_dir, error)) return std::nullopt;
    } else if (name == "--tcp-idle") {
      if (!TakeValue(args, &i, &value, error)) return std::nullopt;
      auto seconds = ParseNumber(value);
      if (!seconds || *seconds < 0 || *seconds > 3600) {
        *error = "--tcp-idle must be 0..3600 seconds, not '" + value + "'";
        return std::nullopt;
      }
      options.tcp_idle_s = static_cast<int>(*seconds);
    } else if (name == "--tcp-port" || name == "--late-ms") {
      if (!TakeValue(args, &i, &value, error)) return std::nullopt;
      auto number = ParseNumber(value);
      // The two options share a branch and differ in the upper limit and the target field. 0 is
      // valid for both; as a port it asks for any free one.
      int limit = name == "--tcp-port" ? 65535 : 60000;
      if (!number || *number < 0 || *number > limit) {
        *error = name + " must be a number from 0 to " + std::to_string(limit);
        return std::nullopt;
      }
      (name == "--tcp-port" ? options.tcp_port : options.late_ms) = static_cast<int>(*number);
    } else if (name == "--device") {
      if (!TakeValue(args, &i, &value, error)) return std::nullopt;
      auto entry = ParseDeviceSpec(value, error);
      if (!entry) return std::nullopt;
      options.devices.push_back(*entry);
    } else if (name == "--tcp-device") {
      if (!TakeValue(args, &i, &value, error)) return std::nullopt;
      std::vector<std::string> parts = Split(value, ',');
      TcpDeviceSpec entry;
      entry.id_code = ParseIdCode(parts[0], error);
      // The order matters: the unit is taken out before the remaining parts are checked. Passing
      // null for the ID register makes "idreg=" an error for TCP devices.
      if (entry.id_code == -1 || !TakeUnit(&parts, &entry.unit, error) ||
          !ParseExtras(parts, &entry.profile, nullptr, error))
        return std::nullopt;
      options.tcp_devices.push_back(entry);
    } else if (name == "--fault") {
      if (!TakeValue(args, &i, &value, error)) return std::nullopt;
      // Colons on the command line play the part of spaces in control input, so "1:late:11:ms=250"
      // gives the same words as "1 late 11 ms=250".
      auto fault = ParseFault(Split(value, ':'), error);
      if (!fault) return std::nullopt;
      options.faults.push_back(*fault);
    } else {
      *error = "unknown option '" + arg + "' (see --help)";
      return std::nullopt;
    }
  }
  return options;
}

// The raw string keeps line breaks and quotes as typed and ends at the first closing parenthesis
// followed by a quote, so that pair must not occur in the text. Defaults such as 1500 ms are
// repeated here by hand and must be kept in step with SimOptions.
std::string UsageText() {
  return R"(Usage: tolvastra-sim [options]
Plays a bus of Modbus soft starters: RTU on a pseudo-terminal and Modbus TCP on
127.0.0.1. Connect a client to the printed pty path (any baud/parity/stop bits:
a device answers only when the line matches its own settings) or TCP port.

Options:
  --device ADDR:IDCODE[:BAUD[:PARITY[:STOP]]][,profile=MODEL][,idreg=4096]
                      a starter on the serial line (repeatable). IDCODE may be
                      left empty ("3:") for the profile's code; PARITY is N, E or
                      O; the line defaults are the profile's. Without a profile
                      the model whose code is IDCODE is used, else VSX-30.
                      idreg=4096: the ID answers only at register 4096.
                      Default: two starters at 1 (VSX-30) and 3 (VSM-12), 19200 E 1.
  --tcp-device IDCODE[,profile=MODEL][,unit=N]
                      a starter behind the Modbus TCP gateway, at unit N
                      (default: 1, 2, ... in the order given; 0 and 255 reach
                      the first). Absent units answer exception 0x0B.
                      Default: one VSX-30 at unit 1.
  --tcp-idle S        close a TCP connection after S seconds without a request,
                      as gateways do (default 0: never)
  --pty-link PATH     also make PATH a symlink to the slave pty
  --no-serial         no pseudo-terminal
  --tcp-port N        TCP port on 127.0.0.1 (0: any free port; default 0)
  --no-tcp            no TCP server
  --wire-timing       delay serial replies by real character times (11 bits per
                      character at the line's baud) for request, the 3.5-
                      character silence that ends it, and reply
  --echo              the line returns each request's own bytes before the
                      reply, as a two-wire converter with local echo does
  --fault ADDR:KIND[:REG][:ms=N]
                      KIND: silence, late, badcrc, exception, truncated,
                      duplicate (the reply twice, N ms apart, default 20),
                      noise (stray bytes before the reply); late waits N ms
                      (default --late-ms); with REG only requests touching
                      that register. ADDR "tcp" means the
                      TCP units only; a number also covers the TCP unit of that
                      number.
  --no-control        ignore standard input; run until SIGTERM/SIGINT (for
                      scripts that start it in the background)
  --late-ms N         delay of the "late" fault (default 1500)
  --profiles DIR      device profile folder (default webapp/profiles)
  --help              this text

Start-up prints "serial: PATH", "tcp: 127.0.0.1:PORT" and "ready".
Control lines on standard input, each answered by one line:
  fault ADDR KIND [REG]   -> ok        clear [ADDR]      -> ok (remove faults)
  unplug                  -> ok        replug            -> ok PATH
  requests                -> requests N
  get ADDR REG            -> value V   set ADDR REG V    -> ok
  line ADDR               -> line BAUD PARITY STOP ADDRESS
  trip ADDR [CODE]        -> ok        devices           -> devices ADDR:MODEL:STATE ...
  quit (or end of input)  -> exits
ADDR names a device by its start-up address or its current one ("tcp" or 1 for
the TCP unit when no serial device has it). Errors answer "error TEXT".
)";
}

}  // namespace sim
