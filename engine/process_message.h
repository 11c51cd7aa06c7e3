// Messages between the browser process and the web process. A message is a
// name and a list of values; texts travel as bytes so embedded NULs survive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

// A text the message does not own, so answers of many megabytes are not
// copied on their way: borrowed from the sender while the message is sent
// (no keeper), or kept readable by |keeper| (a received memory file).
//
// |memory_file|, when not -1, is a memory file holding exactly |text| (kept
// open by |keeper|, sealed against shrinking): the sender passes that file
// on instead of copying the text into a new one, and a receiver may punch
// out what it has read, so a long answer is never held twice.
struct TextView {
  std::string_view text;
  std::shared_ptr<const void> keeper;
  int memory_file = -1;
  bool operator==(const TextView& other) const { return text == other.text; }
};

using ProcessValue = std::variant<bool, int64_t, std::string, TextView>;

struct ProcessMessage {
  std::string name;
  std::vector<ProcessValue> args;

  bool GetBool(size_t index) const;
  int64_t GetInt(size_t index) const;
  // Texts of either kind; empty for a missing index or another type.
  std::string GetString(size_t index) const;
  // The same without a copy; valid while the message lives.
  std::string_view GetText(size_t index) const;
};

// A copy of |message| owning all its texts, to keep after it was sent.
ProcessMessage OwnedCopy(const ProcessMessage& message);

// The longest text a web process may hand the program in one message: a
// page's request carries at most 16 MiB of SQL and its command name, so
// twice that is room enough. Longer ones are refused on both sides, and the
// program never maps or allocates what a web process's file claims above it.
inline constexpr size_t kMaxPageTextBytes = 32u << 20;

// Names shared by both halves of the query router.
inline constexpr char kQueryMessage[] = "cefQueryMsg";         // renderer -> browser
inline constexpr char kCancelMessage[] = "cefQueryCancelMsg";  // renderer -> browser
inline constexpr char kAnswerMessage[] = "cefQueryAnswerMsg";  // browser -> renderer
// Sent by the renderer when a vokra page sets a cookie, so new web processes
// start with the same jar.
inline constexpr char kCookieSetMessage[] = "Cookies.Set";
inline constexpr char kFocusedNodeChangedMessage[] = "ClientRenderer.FocusedNodeChanged";
// Sent by the renderer when a main-frame document first paints content.
inline constexpr char kFirstPaintMessage[] = "ClientRenderer.FirstPaint";

// A cancel message with this request id cancels every query of the frame.
inline constexpr int64_t kCancelAllInFrame = -1;

// What the renderer sends when a frame's document or the frame itself is gone.
inline ProcessMessage CancelAllInFrameMessage(int64_t frame_id) {
  return {kCancelMessage, {frame_id, kCancelAllInFrame}};
}

}  // namespace engine
