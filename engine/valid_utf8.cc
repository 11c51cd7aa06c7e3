#include "engine/valid_utf8.h"

#include <glib.h>

namespace engine {
namespace {

// Appends the valid run at the start of |rest| to |out| (when given) and
// returns where it ends: the end of |rest| or its first invalid byte. GLib
// stops at NUL bytes too; they are passed over as valid.
const char* ValidRun(std::string_view rest, std::string* out) {
  const char* at = rest.data();
  const char* end = at + rest.size();
  while (at < end) {
    const char* stop = nullptr;
    g_utf8_validate_len(at, end - at, &stop);
    if (out) out->append(at, stop);
    if (stop == end || *stop != '\0') return stop;
    if (out) out->push_back('\0');
    at = stop + 1;
  }
  return end;
}

}  // namespace

bool IsValidUtf8Text(std::string_view text) {
  return ValidRun(text, nullptr) == text.data() + text.size();
}

std::string ReplaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  while (!text.empty()) {
    const char* invalid = ValidRun(text, &out);
    const size_t done = invalid - text.data();
    if (done == text.size()) break;
    out.append("\xEF\xBF\xBD");  // U+FFFD
    text.remove_prefix(done + 1);
  }
  return out;
}

}  // namespace engine
