// The readers of command arguments: the device commands' member readers,
// the application's, and the scans' argument readers. Whatever they refuse,
// the reason they give must be valid UTF-8 (it ends up in a failure answer).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/answer_oracle.h"
#include "modbus/commands/command_json.h"
#include "modbus/scan_arguments.h"
#include "query/json_argument.h"

namespace {

namespace commands = modbus::commands;

// A text that does not parse as an argument object ends here with its error checked. Otherwise
// every reader runs on the one document, even after another has refused its member.
void DeviceReaders(const std::string& text) {
  rapidjson::Document document;
  std::string error;
  if (!commands::ParseArgumentObject(text, &document, &error)) {
    return fuzz::RequireUtf8(error, text);
  }
  int64_t wide = 0;
  std::string member;
  // Looks at refusals only, since a successful read gives no reason to check.
  const auto check = [&](const modbus::Outcome& read) {
    if (!read) fuzz::RequireUtf8(read.text, text);
  };
  check(commands::ReadSlaveAddress(document, "device_address").outcome);
  check(commands::ReadText(document, "device_id", false, &member));
  // Checked even when ReadText refused; a member left untouched is empty, which passes.
  fuzz::RequireUtf8(member, text);
  check(commands::ReadRegisterAddress(document, "address").outcome);
  check(commands::ReadOptionalNumberText(document, "length", -65536, 65536, &wide));
  // The parsed numbers are dropped, so this only exercises the parsers: 63 bytes are tried, 64 are
  // not.
  if (member.size() < 64) {
    commands::ParseInteger(member);
    commands::ParseFloat(member);
  }
}

// Has no answer to check; only a crash or a sanitizer report can fail it.
void ApplicationReaders(const std::string& text) {
  rapidjson::Document document;
  std::string member;
  if (query::ParseArgumentObject(text, &document))
    query::ReadTextMember(document, "query", &member);
}

void ScanReaders(const std::string& text) {
  const auto manual = modbus::ParseManualConnectArguments(text);
  if (!manual.ok()) fuzz::RequireUtf8(manual.outcome.text, text);
  const auto port = modbus::ParseAutoConnectPort(text);
  if (!port.ok()) fuzz::RequireUtf8(port.outcome.text, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Invalid input is dropped first, so a broken reason cannot be a plain copy of broken input.
  if (!fuzz::IsUtf8(text)) return 0;
  DeviceReaders(text);
  ApplicationReaders(text);
  ScanReaders(text);
  return 0;
}
