#include "fuzz/answer_oracle.h"

#include <glib.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

void Fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "FUZZ ORACLE: %.*s\n  %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// GLib's check is independent of the project's own UTF-8 code. It refuses
// NUL bytes, which are valid UTF-8, so the text is checked between them.
bool IsUtf8(std::string_view text) {
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    if (!g_utf8_validate_len(text.data() + start, end - start, nullptr)) return false;
    start = end + 1;
  }
  return true;
}

void RequireUtf8(std::string_view text, std::string_view what) {
  if (!IsUtf8(text)) Fail(what, text);
}

void RequireJson(std::string_view text, std::string_view what) {
  RequireUtf8(text, what);
  rapidjson::Document document;
  document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(
      text.data(), text.size());
  if (document.HasParseError()) Fail(what, text);
}

}  // namespace fuzz
