/*
 * Turns text commands from the window test page into calls on the window that holds the browser.
 * OnQuery checks the page's URL, looks up the window and passes it to Act, then answers whatever
 * Act did. The window object lives only for that one query.
 */
#include "diagnostics/window_test_handler.h"

namespace diagnostics {
namespace {

constexpr char kPosition[] = "WindowTest.Position";
// The values start after the name and the one character (a colon) after it.
constexpr size_t kPositionValuesOffset = sizeof(kPosition) - 1 + 1;

bool StartsWith(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix simply compares unequal.
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

WindowTestHandler::WindowTestHandler(const std::string& test_origin, TestWindowLocator locator)
    : page_prefix_(test_origin + "window"), locator_(std::move(locator)) {}

bool WindowTestHandler::OnQuery(std::shared_ptr<engine::Browser> browser,
                                std::shared_ptr<engine::Frame> frame, int64_t /*query_id*/,
                                const std::string& request, bool /*persistent*/,
                                engine::QueryCallbackPtr callback) {
  if (!frame || !StartsWith(frame->GetURL(), page_prefix_)) return false;
  if (std::unique_ptr<TestWindow> window = locator_ ? locator_(browser) : nullptr)
    Act(*window, request);
  // Outside the condition, so the page gets its answer even without a window.
  callback->Success("");
  return true;
}

void WindowTestHandler::Act(TestWindow& window, const std::string& request) {
  if (StartsWith(request, kPosition)) {
    // "WindowTest.Position" has 19 characters, so values start at index 20. The bare name gives
    // empty text, hence no values, and the count check stops it.
    const std::string text =
        request.size() > kPositionValuesOffset ? request.substr(kPositionValuesOffset) : "";
    const std::vector<int> values = ParsePositionValues(text);
    if (values.size() != 4) return;
    const Rect rect =
        PlaceInWorkArea({values[0], values[1], values[2], values[3]}, window.WorkArea());
    // Checked first because a maximized window must also leave that state.
    if (window.IsMaximized())
      window.RestoreTo(rect);
    else
      window.SetBounds(rect);
  } else if (request == "WindowTest.Minimize") {
    window.Minimize();
  } else if (request == "WindowTest.Maximize") {
    if (window.IsMaximized())
      window.Restore();
    else
      window.Maximize();
  } else if (request == "WindowTest.Restore") {
    window.Restore();
  }
}

}  // namespace diagnostics
