// DeviceReadValues, DeviceReadValuesSafe and DeviceReadMultipleValues: read
// named input registers of one device and answer one JSON list. A FLOAT that
// is not finite (0xFFFF 0xFFFF, a device's usual "not available", is NaN)
// answers "value":null; the dashboard shows that as "not available".
#include <type_traits>
#include <vector>

#include "modbus/commands/command_json.h"
#include "modbus/commands/device_commands.h"
#include "query/json_writer.h"

namespace modbus {
namespace {

using commands::ValueFormat;

// One named value of the request, fully checked before any bus request.
struct NamedRegister {
  std::string key;
  int address = 0;
  int length = 1;  // registers for values, cells for runs
  ValueFormat format = ValueFormat::kUint;
  bool is_protected = false;
};

struct ReadRequest {
  int slave = 0;
  std::string device_id;
  int word_order = 2;
  bool abort_on_fail = false;
  std::vector<NamedRegister> registers;
};

enum class ReadKind { kValues, kRuns };

// Largest run one Modbus request may read.
constexpr int kMaxRunCells = 125;

Outcome ParseNamedRegister(const rapidjson::Value::ConstMemberIterator& member, ReadKind kind,
                           NamedRegister* out) {
  out->key.assign(member->name.GetString(), member->name.GetStringLength());
  const std::string where = "value " + commands::JsonString(out->key) + ": ";
  const rapidjson::Value& entry = member->value;
  auto refused = [&where](const std::string& why) {
    return Outcome::Failure(query::kInvalidArgument, where + why);
  };
  if (!entry.IsObject()) return refused("must be an object");
  const Result<int> address = commands::ReadRegisterAddress(entry, "address");
  if (!address.ok()) return refused(address.outcome.text);
  out->address = address.value;
  std::string format_text = "UINT";
  int64_t length = 1;
  Outcome read = commands::ReadText(entry, "format", false, &format_text);
  if (read && kind == ReadKind::kRuns) {
    read = commands::ReadOptionalNumberText(entry, "count", 1, kMaxRunCells, &length);
    if (read && out->address + length - 1 > 65535) {
      read = Outcome::Failure(query::kInvalidArgument, "the run reaches past register 65535");
    }
  } else if (read) {
    // Lengths other than 1, 2 and 4 are reported as failed values.
    read = commands::ReadOptionalNumberText(entry, "length", -65536, 65536, &length);
  }
  std::string protected_text;
  if (read) read = commands::ReadText(entry, "passwordProtected", false, &protected_text);
  if (!read) return refused(read.text);
  out->length = static_cast<int>(length);
  out->format = commands::ParseValueFormat(format_text);
  out->is_protected = commands::EqualsIgnoringCase(protected_text, "true");
  return Outcome::Success();
}

Outcome ParseReadRequest(const std::string& argument, ReadKind kind, ReadRequest* out) {
  rapidjson::Document document;
  if (Outcome read = commands::ReadArgumentObject(argument, &document); !read) return read;
  const Result<int> slave = commands::ReadSlaveAddress(document, "device_address");
  if (!slave.ok()) return slave.outcome;
  out->slave = slave.value;
  if (Outcome read = commands::ReadText(document, "device_id", false, &out->device_id); !read) {
    return read;
  }
  if (kind == ReadKind::kValues) {
    std::string endianness;
    if (Outcome read = commands::ReadText(document, "device_endianness", true, &endianness);
        !read) {
      return read;
    }
    out->word_order = WordOrderFromText(endianness);
  }
  const auto abort = document.FindMember("abortOnFail");
  out->abort_on_fail = abort != document.MemberEnd() && abort->value.IsTrue();
  const auto registers = document.FindMember("registers");
  if (registers == document.MemberEnd() || !registers->value.IsObject()) {
    return Outcome::Failure(query::kInvalidArgument,
                            "member \"registers\" must be an object of named values");
  }
  if (registers->value.MemberCount() > commands::kMaxItems) {
    return Outcome::Failure(query::kInvalidArgument, "too many values in \"registers\" (at most " +
                                                         std::to_string(commands::kMaxItems) + ")");
  }
  for (auto it = registers->value.MemberBegin(); it != registers->value.MemberEnd(); ++it) {
    NamedRegister named;
    if (Outcome read = ParseNamedRegister(it, kind, &named); !read) return read;
    out->registers.push_back(std::move(named));
  }
  return Outcome::Success();
}

Outcome InvalidArgument(const char* command, const std::string& error) {
  return Outcome::Failure(query::kInvalidArgument,
                          std::string("Invalid ") + command + " argument: " + error);
}

// Opens a value's answer object with its key, address and success text.
void WriteHead(const NamedRegister& named, const char* success, query::JsonWriter& json) {
  json.StartObject();
  json.Member("key", named.key);
  json.Member("address", named.address);
  json.Member("success", success);
}

void WriteFailed(const NamedRegister& named, query::JsonWriter& json) {
  WriteHead(named, "false", json);
  json.EndObject();
}

// Writes one value's answer object after a successful read.
template <typename Number>
void WriteValue(const NamedRegister& named, Number value, query::JsonWriter& json) {
  WriteHead(named, "true", json);
  json.Key("value");
  if constexpr (std::is_floating_point_v<Number>) {
    json.Fixed6(value);  // NaN and infinity ("not available" patterns) become null
  } else {
    json.Int(value);
  }
  json.EndObject();
}

// A protected value fails on a device whose access level hides it, which
// says nothing about the connection.
Counting CountingOf(const NamedRegister& named) {
  return named.is_protected ? Counting::kResetOnly : Counting::kAll;
}

// One attempt at one value; on success its answer object goes to |json|.
bool ReadValueOnce(DeviceSession& session, const ReadRequest& request, const NamedRegister& named,
                   query::JsonWriter& json) {
  // No register width but these exists; asking the session anyway would
  // count a failure against the connection for a page's mistake.
  const bool width_ok = named.length == 1 || named.length == 2 || named.length == 4;
  if (named.format != ValueFormat::kFloat && !width_ok) return false;
  switch (named.format) {
    case ValueFormat::kFloat: {
      float value = 0;
      if (session.ReadFloat(request.slave, named.address, request.word_order, CountingOf(named),
                            &value) != 2) {
        return false;
      }
      WriteValue(named, static_cast<double>(value), json);
      return true;
    }
    case ValueFormat::kUint: {
      uint32_t value = 0;
      if (session.ReadUnsigned(request.slave, named.address, named.length, request.word_order,
                               CountingOf(named), &value) != named.length) {
        return false;
      }
      WriteValue(named, int64_t{value}, json);
      return true;
    }
    case ValueFormat::kInt: {
      int32_t value = 0;
      if (session.ReadSigned(request.slave, named.address, named.length, request.word_order,
                             CountingOf(named), &value) != named.length) {
        return false;
      }
      WriteValue(named, int64_t{value}, json);
      return true;
    }
    case ValueFormat::kOther:
      return false;
  }
  return false;
}

// One run of raw registers; UINT runs leave the failure counter alone.
bool ReadRunOnce(DeviceSession& session, const ReadRequest& request, const NamedRegister& named,
                 query::JsonWriter& json) {
  if (named.format != ValueFormat::kUint && named.format != ValueFormat::kInt) return false;
  const bool is_signed = named.format == ValueFormat::kInt;
  uint16_t cells[kMaxRunCells] = {};
  if (session.ReadBlock(request.slave, named.address, named.length, cells,
                        is_signed ? Counting::kAll : Counting::kNone) != named.length) {
    return false;
  }
  WriteHead(named, "true", json);
  json.Key("values");
  json.StartArray(query::JsonWriter::Spacing::kSpaced);
  for (int i = 0; i < named.length; ++i) {
    json.Int(is_signed ? int64_t{static_cast<int16_t>(cells[i])} : int64_t{cells[i]});
  }
  json.EndArray();
  json.EndObject();
  return true;
}

// Reads every value in order. |attempts| is the most tries per unprotected
// value. No outcome once |stop| is requested.
std::optional<Outcome> RunReads(DeviceSession& session, const ReadRequest& request, ReadKind kind,
                                int attempts, std::stop_token stop) {
  query::JsonWriter json;
  json.StartArray();
  for (const NamedRegister& named : request.registers) {
    bool ok = false;
    for (int attempt = 0; attempt < attempts && !ok; ++attempt) {
      if (stop.stop_requested()) return std::nullopt;
      ok = kind == ReadKind::kRuns ? ReadRunOnce(session, request, named, json)
                                   : ReadValueOnce(session, request, named, json);
      if (named.is_protected) break;
    }
    if (ok) continue;
    if (request.abort_on_fail) {
      return Outcome::Failure(query::kInvalidArgument,
                              "Failed reading value from address " + std::to_string(named.address) +
                                  ". Device: " + request.device_id + " at address " +
                                  std::to_string(request.slave) + ".");
    }
    WriteFailed(named, json);
  }
  if (stop.stop_requested()) return std::nullopt;
  json.EndArray();
  return Outcome::Success(json.Take());
}

std::optional<Outcome> ReadCommand(DeviceSession& session, const std::string& argument,
                                   ReadKind kind, int attempts, const char* command,
                                   std::stop_token stop) {
  ReadRequest request;
  if (Outcome parsed = ParseReadRequest(argument, kind, &request); !parsed) {
    return InvalidArgument(command, parsed.text);
  }
  return RunReads(session, request, kind, attempts, stop);
}

}  // namespace

Outcome DeviceReadValues(DeviceSession& session, const std::string& argument) {
  // Without a stop there is always an outcome.
  return *ReadCommand(session, argument, ReadKind::kValues, 1, "DeviceReadValues", {});
}

std::optional<Outcome> DeviceReadValuesSafe(DeviceSession& session, const std::string& argument,
                                            std::stop_token stop) {
  return ReadCommand(session, argument, ReadKind::kValues, 5, "DeviceReadValuesSafe", stop);
}

std::optional<Outcome> DeviceReadMultipleValues(DeviceSession& session, const std::string& argument,
                                                std::stop_token stop) {
  return ReadCommand(session, argument, ReadKind::kRuns, 1, "DeviceReadMultipleValues", stop);
}

}  // namespace modbus
