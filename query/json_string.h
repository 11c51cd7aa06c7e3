// Appends text as a JSON string literal: quotes around, backslash and double
// quote escaped, control characters as JSON escapes, and any byte sequence
// that is not valid UTF-8 replaced by U+FFFD so the result always parses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace query {

// Room the escaped body of |length| bytes may need at most.
constexpr size_t MaxEscapedSize(size_t length) { return 6 * length; }

// Writes the escaped body of |text| to |dest|, which has room for
// MaxEscapedSize(text.size()) bytes; returns the end of what was written.
char* WriteJsonEscaped(std::string_view text, char* dest);

// True when |text| is valid UTF-8 (no surrogates, no overlong forms).
bool IsValidUtf8(std::string_view text);

// Appends |text| with every byte that is not part of valid UTF-8 replaced by
// U+FFFD, for answers that are plain text.
void AppendValidUtf8(std::string_view text, std::string* out);

// Appends the escaped body of |text| (no surrounding quotes) to |out|.
void AppendJsonEscaped(std::string_view text, std::string* out);

// Appends |text| as a complete JSON string, quotes included.
inline void AppendJsonString(std::string_view text, std::string* out) {
  out->push_back('"');
  AppendJsonEscaped(text, out);
  out->push_back('"');
}

}  // namespace query
