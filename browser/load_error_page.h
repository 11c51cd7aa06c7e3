// The white page a frame shows when a load fails.
#pragma once

#include <string>

namespace browser {

// "<html><body bgcolor="white"><h2>Failed to load URL <url> with error
// <text> (<code>).</h2></body></html>"
std::string LoadErrorPage(const std::string& failed_url, const std::string& error_text,
                          int error_code);

}  // namespace browser
