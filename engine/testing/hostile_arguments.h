// Arguments a hostile or broken page may send after a command's colon: deep
// nesting that a recursive parser cannot survive, huge texts, and bytes that
// are not UTF-8. Every command must refuse each with its own failure and
// keep running.
#pragma once

#include <string>
#include <vector>

namespace engine::testing {

struct HostileArgument {
  const char* name;
  std::string text;
};

// |count| copies of |unit|.
inline std::string Repeated(const std::string& unit, size_t count) {
  std::string text;
  text.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) text += unit;
  return text;
}

// |wrap| is put around each argument (for example a member the command reads
// holding the hostile value), with "%" standing for the value.
inline std::vector<HostileArgument> HostileArguments(const std::string& wrap = "%") {
  const auto in = [&](const std::string& value) {
    std::string text = wrap;
    text.replace(text.find('%'), 1, value);
    return text;
  };
  return {
      {"200,000 brackets", in(Repeated("[", 200000))},
      {"200,000 nested objects", in(Repeated("{\"a\":", 200000))},
      {"nesting just past the limit", in(Repeated("[", 65) + Repeated("]", 65))},
      {"a 2 MB text", in("\"" + std::string(2 << 20, 'x') + "\"")},
      {"invalid UTF-8", in("\"\xC3\x28\xFF\"")},
      {"a lone surrogate escape", in("\"\\udc00\"")},
      {"a NUL byte after the object", in("{}") + std::string(1, '\0') + "x"},
  };
}

}  // namespace engine::testing
