// Checks shared by the fuzz targets: an answer meant as JSON must parse and
// every answer must be valid UTF-8. A broken answer aborts, so libFuzzer
// keeps the input that made it.
#pragma once

#include <string>
#include <string_view>

namespace fuzz {

// True when |text| is valid UTF-8 (NUL bytes included).
bool IsUtf8(std::string_view text);
// Aborts with |what| and the answer when |text| is not valid UTF-8.
void RequireUtf8(std::string_view text, std::string_view what);
// Aborts when |text| is not one complete JSON value in valid UTF-8.
void RequireJson(std::string_view text, std::string_view what);
// Aborts with |what|.
[[noreturn]] void Fail(std::string_view what, std::string_view detail);

}  // namespace fuzz
