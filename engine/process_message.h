// Messages between the browser process and the web process. A message is a
// name and a list of values; texts travel as bytes so embedded NULs survive.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace engine {

using ProcessValue = std::variant<bool, int64_t, std::string>;

struct ProcessMessage {
  std::string name;
  std::vector<ProcessValue> args;

  bool GetBool(size_t index) const;
  int64_t GetInt(size_t index) const;
  std::string GetString(size_t index) const;
};

// Names shared by both halves of the query router.
inline constexpr char kQueryMessage[] = "cefQueryMsg";          // renderer -> browser
inline constexpr char kCancelMessage[] = "cefQueryCancelMsg";   // renderer -> browser
inline constexpr char kAnswerMessage[] = "cefQueryAnswerMsg";   // browser -> renderer
// Sent by the renderer when a vokra page sets a cookie, so new web processes
// start with the same jar.
inline constexpr char kCookieSetMessage[] = "Cookies.Set";
inline constexpr char kFocusedNodeChangedMessage[] = "ClientRenderer.FocusedNodeChanged";

// A cancel message with this request id cancels every query of the frame.
inline constexpr int64_t kCancelAllInFrame = -1;

}  // namespace engine
