/*
 * Builds the escaped copy in one pass over the input, so the ampersand of an inserted reference is
 * not escaped a second time.
 */
#include "browser/html_escape.h"

namespace browser {

std::string EscapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace browser
