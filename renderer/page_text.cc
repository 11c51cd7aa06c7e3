/*
 * PageTextBytes has the engine write the string as JSON, and DecodeJsonStringLiteral turns that
 * literal back into bytes. The decoder copies the runs between backslashes unchanged and handles
 * one escape at a time, with surrogate halves paired or replaced in ReadUnicodeEscape. A malformed
 * escape empties the whole result, so no caller gets a cut-off prefix.
 */
#include "renderer/page_text.h"

#include <glib.h>

#include <cstdint>

namespace renderer {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// g_unichar_to_utf8 writes up to six bytes without a terminator, so its returned count is what
// bounds the append.
void AppendUtf8(uint32_t code, std::string* out) {
  char bytes[6];
  out->append(bytes, g_unichar_to_utf8(code, bytes));
}

// The four hex digits at |at|, or -1.
int32_t HexUnit(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return -1;
  int32_t unit = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const int digit = g_ascii_xdigit_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// HexUnit's -1 falls in neither range, so a malformed second escape never counts as a low half.
bool IsHigh(int32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(int32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Reads the escape "\u" at |at| (and the low half after a high one);
// false when it is malformed.
bool ReadUnicodeEscape(std::string_view body, size_t* at, std::string* out) {
  const int32_t unit = HexUnit(body, *at + 2);
  if (unit < 0) return false;
  *at += 6;
  if (IsHigh(unit) && body.substr(*at, 2) == "\\u" && IsLow(HexUnit(body, *at + 2))) {
    const int32_t low = HexUnit(body, *at + 2);
    *at += 6;
    AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
  } else {
    AppendUtf8(IsHigh(unit) || IsLow(unit) ? kReplacement : static_cast<uint32_t>(unit), out);
  }
  return true;
}

char SimpleEscape(char letter) {
  switch (letter) {
    case '"':
    case '\\':
    case '/':
      return letter;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return '\0';
  }
}

}  // namespace

std::string DecodeJsonStringLiteral(std::string_view json) {
  if (json.size() < 2 || json.front() != '"' || json.back() != '"') return std::string();
  const std::string_view body = json.substr(1, json.size() - 2);
  std::string out;
  out.reserve(body.size());
  for (size_t at = 0; at < body.size();) {
    if (body[at] != '\\') {
      const size_t next = body.find('\\', at);
      const size_t end = next == std::string_view::npos ? body.size() : next;
      out.append(body.substr(at, end - at));
      at = end;
    } else if (at + 1 < body.size() && body[at + 1] == 'u') {
      if (!ReadUnicodeEscape(body, &at, &out)) return std::string();
    } else {
      const char plain = at + 1 < body.size() ? SimpleEscape(body[at + 1]) : '\0';
      if (plain == '\0') return std::string();
      out.push_back(plain);
      at += 2;
    }
  }
  return out;
}

std::string PageTextBytes(JSCValue* text) {
  char* json = jsc_value_to_json(text, 0);
  if (!json) return std::string();
  // JSON escapes NUL, so reading |json| as a C string does not cut the text short.
  std::string bytes = DecodeJsonStringLiteral(json);
  g_free(json);
  return bytes;
}

}  // namespace renderer
