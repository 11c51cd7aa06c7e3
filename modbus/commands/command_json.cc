#include "modbus/commands/command_json.h"

#include <strings.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "query/json_string.h"

namespace modbus::commands {

std::optional<int64_t> ParseInteger(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char first = text.front();
  // strtoll would skip leading spaces; a number text has none.
  if (first != '+' && first != '-' && (first < '0' || first > '9')) return std::nullopt;
  std::string copy(text);  // strtoll needs a terminated string
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(copy.c_str(), &end, 0);
  if (errno == ERANGE || end != copy.c_str() + copy.size()) return std::nullopt;
  // "-" or "0x" alone leave strtoll at the start or consume only a prefix.
  if (end == copy.c_str()) return std::nullopt;
  return static_cast<int64_t>(value);
}

std::optional<float> ParseFloat(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  float value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::string JsonString(std::string_view text) {
  std::string out;
  query::AppendJsonString(text, &out);
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

ValueFormat ParseValueFormat(std::string_view text) {
  if (EqualsIgnoringCase(text, "FLOAT")) return ValueFormat::kFloat;
  if (EqualsIgnoringCase(text, "UINT")) return ValueFormat::kUint;
  if (EqualsIgnoringCase(text, "INT")) return ValueFormat::kInt;
  return ValueFormat::kOther;
}

namespace {

std::string Quoted(const char* name) { return std::string("\"") + name + "\""; }

}  // namespace

bool ReadSlaveAddress(const rapidjson::Value& object, const char* name, int* out,
                      std::string* error) {
  const auto it = object.FindMember(name);
  if (it == object.MemberEnd()) {
    *error = "member " + Quoted(name) + " is missing";
    return false;
  }
  if (!it->value.IsInt() || it->value.GetInt() < 1 || it->value.GetInt() > 247) {
    *error = "member " + Quoted(name) + " must be a slave address number from 1 to 247";
    return false;
  }
  *out = it->value.GetInt();
  return true;
}

bool ReadText(const rapidjson::Value& object, const char* name, bool required, std::string* out,
              std::string* error) {
  const auto it = object.FindMember(name);
  if (it == object.MemberEnd()) {
    if (!required) return true;
    *error = "member " + Quoted(name) + " is missing";
    return false;
  }
  if (!it->value.IsString()) {
    *error = "member " + Quoted(name) + " must be a text";
    return false;
  }
  out->assign(it->value.GetString(), it->value.GetStringLength());
  return true;
}

bool ReadRegisterAddress(const rapidjson::Value& object, const char* name, int* out,
                         std::string* error) {
  std::string text;
  if (!ReadText(object, name, true, &text, error)) return false;
  const std::optional<int64_t> value = ParseInteger(text);
  if (!value || *value < 0 || *value > 65535) {
    *error = "member " + Quoted(name) + " must be a register address from 0 to 65535 " +
             "(decimal, 0x hexadecimal or leading-zero octal), not " + JsonString(text);
    return false;
  }
  *out = static_cast<int>(*value);
  return true;
}

bool ReadOptionalNumberText(const rapidjson::Value& object, const char* name, int64_t min,
                            int64_t max, int64_t* out, std::string* error) {
  const auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return true;
  std::string text;
  if (!ReadText(object, name, true, &text, error)) return false;
  const std::optional<int64_t> value = ParseInteger(text);
  if (!value || *value < min || *value > max) {
    *error = "member " + Quoted(name) + " must be a number from " + std::to_string(min) + " to " +
             std::to_string(max) + ", not " + JsonString(text);
    return false;
  }
  *out = *value;
  return true;
}

}  // namespace modbus::commands
