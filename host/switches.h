// Command-line switches of the browser process ("--name" or "--name=value").
#pragma once

namespace host::switches {

inline constexpr char kMultiThreadedMessageLoop[] = "multi-threaded-message-loop";
inline constexpr char kCachePath[] = "cache-path";
inline constexpr char kOffScreenRenderingEnabled[] = "off-screen-rendering-enabled";
inline constexpr char kOffScreenFrameRate[] = "off-screen-frame-rate";
inline constexpr char kTransparentPaintingEnabled[] = "transparent-painting-enabled";
inline constexpr char kMouseCursorChangeDisabled[] = "mouse-cursor-change-disabled";
// Lets WebKitWebDriver drive the program.
inline constexpr char kAutomation[] = "automation";

}  // namespace host::switches
