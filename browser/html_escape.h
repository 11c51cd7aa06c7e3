// Escapes text placed into generated HTML so request data cannot inject
// markup or script into a page that runs with the failed URL's origin.
#pragma once

#include <string>

namespace browser {

// Replaces & < > " with their character references; other bytes unchanged.
std::string EscapeHtml(const std::string& text);

}  // namespace browser
