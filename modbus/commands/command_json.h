// Number syntax, JSON text and argument checks shared by the device
// commands. The commands validate the whole argument with these helpers
// before their first bus request, so a bad argument never causes a write.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "modbus/outcome.h"
#include "query/json_argument.h"
#include "query/json_writer.h"

namespace modbus::commands {

// Largest accepted element count: enough for any real dashboard or settings
// page, small enough that a runaway page cannot keep the bus busy for hours.
inline constexpr size_t kMaxItems = 512;

// An integer written as decimal, "0x" hexadecimal or leading-zero octal,
// with an optional sign. The whole text must be the number; no spaces.
std::optional<int64_t> ParseInteger(std::string_view text);

// A finite decimal or floating-point number ("1.5", "-2", "3e2"), read the
// same way whatever the process locale. The whole text must be the number.
std::optional<float> ParseFloat(std::string_view text);

// |value| with six decimals ("%f"), always with a '.' as separator.
using query::FormatFixed6;

// |text| as a quoted JSON string, for naming a text in a failure message.
std::string JsonString(std::string_view text);

// True when |a| and |b| hold the same ASCII letters, ignoring case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The value formats a register can be read or written in.
enum class ValueFormat { kUint, kInt, kFloat, kOther };
// "FLOAT", "UINT", "INT" compared without regard to case; others kOther.
ValueFormat ParseValueFormat(std::string_view text);

// Reads the argument of a command as a JSON object (the reader of every
// page command). On failure |error| says what is wrong.
using query::ParseArgumentObject;
// The same as an Outcome: kInvalidArgument with the reason on failure.
Outcome ReadArgumentObject(const std::string& argument, rapidjson::Document* document);

// Member readers. Each fails with kInvalidArgument and a sentence naming the
// member when it is missing (where required) or of the wrong kind.
// A required slave address: a JSON integer from 1 to 247.
Result<int> ReadSlaveAddress(const rapidjson::Value& object, const char* name);
// A text member; when absent and not |required|, |out| is left unchanged.
Outcome ReadText(const rapidjson::Value& object, const char* name, bool required, std::string* out);
// A register address given as number text, 0 to 65535.
Result<int> ReadRegisterAddress(const rapidjson::Value& object, const char* name);
// An optional number text in [min, max]; |out| keeps its value when absent.
Outcome ReadOptionalNumberText(const rapidjson::Value& object, const char* name, int64_t min,
                               int64_t max, int64_t* out);

}  // namespace modbus::commands
