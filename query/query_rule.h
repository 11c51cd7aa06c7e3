// The recognition rule shared by the web application's query handlers:
// accept only frames under the web application, match commands by leading
// text in a fixed order, and take the argument after the first colon.
#pragma once

#include <string>
#include <string_view>

#include "engine/browser.h"

namespace query {

inline constexpr std::string_view kWebappPrefix = "vokra://webapp/";

// True when the frame's URL begins with "vokra://webapp/" (case-sensitive).
bool IsWebappFrame(const engine::Frame& frame);

// Everything after the first ':' of |request|, or "" when there is none.
std::string QueryArgument(std::string_view request);

// Index of the first name in |names| (tested in order) that |request| begins
// with, or -1. Callers list a longer name before any name it begins with.
template <typename Names>
int MatchCommand(std::string_view request, const Names& names) {
  int index = 0;
  for (std::string_view name : names) {
    if (request.substr(0, name.size()) == name) return index;
    ++index;
  }
  return -1;
}

}  // namespace query
