/*
 * Checks a frame's URL for the web application's prefix and cuts the argument off a request.
 */
#include "query/query_rule.h"

namespace query {

bool IsWebappFrame(const engine::Frame& frame) {
  const std::string url = frame.GetURL();
  // substr clamps to the URL's length, so a shorter URL simply compares unequal.
  return std::string_view(url).substr(0, kWebappPrefix.size()) == kWebappPrefix;
}

std::string QueryArgument(std::string_view request) {
  const size_t colon = request.find(':');
  if (colon == std::string_view::npos) return std::string();
  return std::string(request.substr(colon + 1));
}

}  // namespace query
