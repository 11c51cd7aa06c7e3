/*
 * Turns the JSON text of a connect request into typed settings, or into a failure carrying one
 * sentence that says what is wrong. Small readers each take one member, write the value or a
 * reason, and return false to stop the chain, so the first problem found is the one reported. The
 * public functions wrap that result and drop half-filled arguments on failure.
 */
#include "modbus/scan_arguments.h"

#include <rapidjson/document.h>

#include "modbus/device_session.h"
#include "query/json_argument.h"

namespace modbus {

namespace {

// Parses |text| as a JSON object.
bool ParseObject(const std::string& text, rapidjson::Document* document, std::string* problem) {
  if (!query::ParseArgumentObject(text, document)) {
    *problem = "The connection settings are not a JSON object";
    return false;
  }
  return true;
}

// Unlike the numbers and flags, the port has no default: absent, not a string and empty all fail
// with the same reason. Only then is the name itself read, so its failure gets a separate message.
bool ReadPort(const rapidjson::Document& document, std::string* port, std::string* problem) {
  auto member = document.FindMember("port");
  if (member == document.MemberEnd() || !member->value.IsString() ||
      member->value.GetStringLength() == 0) {
    *problem = "The connection settings name no port";
    return false;
  }
  if (!query::ReadNameMember(document, "port", port)) {
    *problem = "The setting port is not a name without NUL characters";
    return false;
  }
  return true;
}

// An absent member reads as 0.
bool ReadInt(const rapidjson::Document& document, const char* name, int* out,
             std::string* problem) {
  auto member = document.FindMember(name);
  if (member == document.MemberEnd()) {
    *out = 0;
    return true;
  }
  // Only the type is checked, not the range: -5 passes, while "9600" in quotes, null or a number
  // too large for an int such as 3000000000 is refused.
  if (!member->value.IsInt()) {
    *problem = std::string("The setting ") + name + " is not a whole number";
    return false;
  }
  *out = member->value.GetInt();
  return true;
}

// An absent member reads as false.
bool ReadFlag(const rapidjson::Document& document, const char* name, bool* out,
              std::string* problem) {
  auto member = document.FindMember(name);
  if (member == document.MemberEnd()) {
    *out = false;
    return true;
  }
  if (!member->value.IsBool()) {
    *problem = std::string("The setting ") + name + " is not true or false";
    return false;
  }
  *out = member->value.GetBool();
  return true;
}

// Required, with no default. Only the first character is kept and its case is left alone, so
// "Even" gives E but "even" gives e.
bool ReadParity(const rapidjson::Document& document, char* parity, std::string* problem) {
  auto member = document.FindMember("parity");
  if (member == document.MemberEnd() || !member->value.IsString() ||
      member->value.GetStringLength() == 0) {
    *problem = "The setting parity is not a text such as N, E or O";
    return false;
  }
  *parity = member->value.GetString()[0];
  return true;
}

}  // namespace

namespace {

bool ReadManualConnectArguments(const std::string& text, ManualConnectArguments* out,
                                std::string* problem) {
  rapidjson::Document document;
  if (!ParseObject(text, &document, problem) || !ReadPort(document, &out->port, problem)) {
    return false;
  }
  // The form of the port alone chooses between TCP and serial, so this must be set before the
  // branch below.
  out->tcp = IsIPv4Address(out->port);
  if (!ReadInt(document, "timeout", &out->timeout, problem)) return false;
  // A gateway's units are scanned from min_address to max_address when
  // given; without them only unit 1 is asked.
  if (out->tcp) {
    // Serial members are not looked at for TCP: a baud_rate of the wrong type does no harm here,
    // and those fields keep their defaults.
    return ReadInt(document, "ipPort", &out->ip_port, problem) &&
           ReadInt(document, "min_address", &out->min_address, problem) &&
           ReadInt(document, "max_address", &out->max_address, problem);
  }
  // The order decides which reason is given when several members are bad; a missing parity ends
  // the chain, while a missing number or flag reads as 0 or false.
  return ReadInt(document, "baud_rate", &out->baud_rate, problem) &&
         ReadParity(document, &out->parity, problem) &&
         ReadInt(document, "stop_bits", &out->stop_bits, problem) &&
         ReadInt(document, "min_address", &out->min_address, problem) &&
         ReadInt(document, "max_address", &out->max_address, problem) &&
         ReadFlag(document, "rs485", &out->options.rs485_mode, problem) &&
         ReadFlag(document, "rtsDirection", &out->options.rts_direction, problem) &&
         ReadFlag(document, "ignore_echo", &out->ignore_echo, problem) &&
         ReadFlag(document, "quick_search", &out->quick_search, problem);
}

}  // namespace

Result<ManualConnectArguments> ParseManualConnectArguments(const std::string& text) {
  ManualConnectArguments arguments;
  std::string problem;
  if (!ReadManualConnectArguments(text, &arguments, &problem)) {
    return Result<ManualConnectArguments>::Failed(query::kInvalidArgument, std::move(problem));
  }
  return Result<ManualConnectArguments>::Of(std::move(arguments));
}

Result<std::string> ParseAutoConnectPort(const std::string& text) {
  rapidjson::Document document;
  std::string port;
  std::string problem;
  // Members other than the port are not examined, so they cannot make the request fail.
  if (!ParseObject(text, &document, &problem) || !ReadPort(document, &port, &problem)) {
    return Result<std::string>::Failed(query::kInvalidArgument, std::move(problem));
  }
  return Result<std::string>::Of(std::move(port));
}

}  // namespace modbus
