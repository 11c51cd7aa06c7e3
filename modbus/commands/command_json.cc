/*
 * Turns the number texts and JSON members of a command argument into checked values, or into a
 * kInvalidArgument outcome whose sentence names the member at fault. A command first gets its
 * document from ReadArgumentObject, because RapidJSON's FindMember may only be called on an
 * object. The number-text readers then fetch the member through ReadText, convert it with
 * ParseInteger and apply their own range. No state is kept between calls, so the readers can run
 * in whatever order suits the command.
 */
#include "modbus/commands/command_json.h"

#include <strings.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "query/json_string.h"

namespace modbus::commands {

std::optional<int64_t> ParseInteger(std::string_view text) {
  // Comes first because front() on an empty view is undefined.
  if (text.empty()) return std::nullopt;
  const char first = text.front();
  // strtoll would skip leading spaces; a number text has none.
  if (first != '+' && first != '-' && (first < '0' || first > '9')) return std::nullopt;
  std::string copy(text);  // strtoll needs a terminated string
  // strtoll sets errno on overflow but never clears it, so a stale ERANGE would refuse a good
  // number.
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix choose the base: "0x1F4" gives 500 and "0500" gives 320. "08" stops at
  // the 8 and fails the end check below.
  const long long value = std::strtoll(copy.c_str(), &end, 0);
  if (errno == ERANGE || end != copy.c_str() + copy.size()) return std::nullopt;
  // "-" or "0x" alone leave strtoll at the start or consume only a prefix.
  if (end == copy.c_str()) return std::nullopt;
  return static_cast<int64_t>(value);
}

std::optional<float> ParseFloat(std::string_view text) {
  // from_chars takes a leading minus but not a plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  float value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  // from_chars also reads "nan" and "inf", which are refused here.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::string JsonString(std::string_view text) {
  std::string out;
  query::AppendJsonString(text, &out);
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first, so the length passed on fits both views, which need no
  // terminator.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

ValueFormat ParseValueFormat(std::string_view text) {
  if (EqualsIgnoringCase(text, "FLOAT")) return ValueFormat::kFloat;
  if (EqualsIgnoringCase(text, "UINT")) return ValueFormat::kUint;
  if (EqualsIgnoringCase(text, "INT")) return ValueFormat::kInt;
  return ValueFormat::kOther;
}

namespace {

// A refused member: "member "<name>"" followed by |why|.
Outcome Refused(const char* name, const std::string& why) {
  return Outcome::Failure(query::kInvalidArgument, std::string("member \"") + name + "\"" + why);
}

}  // namespace

Outcome ReadArgumentObject(const std::string& argument, rapidjson::Document* document) {
  std::string error;
  if (ParseArgumentObject(argument, document, &error)) return Outcome::Success();
  return Outcome::Failure(query::kInvalidArgument, error);
}

Result<int> ReadSlaveAddress(const rapidjson::Value& object, const char* name) {
  const auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return Result<int>::Failed(Refused(name, " is missing"));
  // IsInt comes before GetInt, which needs an integer value. The text "3" is refused as well as 0
  // and 248.
  if (!it->value.IsInt() || it->value.GetInt() < 1 || it->value.GetInt() > 247) {
    return Result<int>::Failed(Refused(name, " must be a slave address number from 1 to 247"));
  }
  return Result<int>::Of(it->value.GetInt());
}

Outcome ReadText(const rapidjson::Value& object, const char* name, bool required,
                 std::string* out) {
  const auto it = object.FindMember(name);
  if (it == object.MemberEnd()) {
    return required ? Refused(name, " is missing") : Outcome::Success();
  }
  // An optional member of the wrong kind still fails; only absence is excused.
  if (!it->value.IsString()) return Refused(name, " must be a text");
  out->assign(it->value.GetString(), it->value.GetStringLength());
  return Outcome::Success();
}

Result<int> ReadRegisterAddress(const rapidjson::Value& object, const char* name) {
  std::string text;
  if (Outcome read = ReadText(object, name, true, &text); !read) {
    return Result<int>::Failed(std::move(read));
  }
  const std::optional<int64_t> value = ParseInteger(text);
  // The range is checked on 64 bits, so the cast to int below cannot change the value.
  if (!value || *value < 0 || *value > 65535) {
    return Result<int>::Failed(Refused(name,
                                       " must be a register address from 0 to 65535 (decimal, "
                                       "0x hexadecimal or leading-zero octal), not " +
                                           JsonString(text)));
  }
  return Result<int>::Of(static_cast<int>(*value));
}

Outcome ReadOptionalNumberText(const rapidjson::Value& object, const char* name, int64_t min,
                               int64_t max, int64_t* out) {
  const auto it = object.FindMember(name);
  // Absence is settled here, so ReadText below can treat the member as required.
  if (it == object.MemberEnd()) return Outcome::Success();
  std::string text;
  if (Outcome read = ReadText(object, name, true, &text); !read) return read;
  const std::optional<int64_t> value = ParseInteger(text);
  if (!value || *value < min || *value > max) {
    return Refused(name, " must be a number from " + std::to_string(min) + " to " +
                             std::to_string(max) + ", not " + JsonString(text));
  }
  *out = *value;
  return Outcome::Success();
}

}  // namespace modbus::commands
