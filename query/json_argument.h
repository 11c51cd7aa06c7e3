// Reading the JSON argument of a page's command: the one reader every
// handler uses. Page input may be hostile, so the text is bounded in size
// and nesting before it is parsed, parsed without recursion, and every text
// in it must be valid Unicode.
#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace query {

// Largest accepted argument text and nesting depth: far beyond any real page
// (the deepest argument a page sends nests three levels), small enough that
// a runaway page costs neither the stack nor much memory.
inline constexpr size_t kMaxArgumentBytes = 1 << 20;
inline constexpr int kMaxArgumentDepth = 64;
// The database commands carry whole SQL statements, which may hold a stored
// text of several megabytes.
inline constexpr size_t kMaxStatementArgumentBytes = 16 << 20;

// Parses |argument| into |document| as a JSON object. On failure false, with
// |error| (optional) saying what is wrong: empty, too long, nested too
// deeply, a NUL byte, not JSON, not an object, or a text that is not valid
// Unicode (also a lone surrogate written as an escape).
bool ParseArgumentObject(std::string_view argument, rapidjson::Document* document,
                         std::string* error = nullptr, size_t max_bytes = kMaxArgumentBytes);

// Copies the text member |name| of the object |doc| into |value|, embedded
// NUL bytes included; false when it is absent or not a text.
bool ReadTextMember(const rapidjson::Value& doc, const char* name, std::string* value);
// The same for a text that names something to the system (a path, a port):
// false too when it holds a NUL (written "\u0000"), where the system would
// cut the name and open another file than the page named.
bool ReadNameMember(const rapidjson::Value& doc, const char* name, std::string* value);

}  // namespace query
