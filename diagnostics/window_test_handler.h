// Query handler of the window test page: moves, sizes, minimizes, maximizes
// and restores the top-level window that holds the sending browser. Every
// request it takes is answered with success and the empty text.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "diagnostics/window_placement.h"
#include "engine/message_router.h"

namespace diagnostics {

// The top-level window of a browser, as the handler acts on it.
class TestWindow {
 public:
  virtual ~TestWindow() = default;
  // Work area of the monitor nearest to the window, in screen coordinates.
  virtual Rect WorkArea() = 0;
  virtual bool IsMaximized() = 0;
  virtual void Minimize() = 0;
  virtual void Maximize() = 0;
  virtual void Restore() = 0;
  // Moves and sizes the window, keeping its stacking place.
  virtual void SetBounds(const Rect& rect) = 0;
  // Makes |rect| the restored position and leaves the maximized state.
  virtual void RestoreTo(const Rect& rect) = 0;
};

// The window that holds |browser|, or null when it has none.
using TestWindowLocator =
    std::function<std::unique_ptr<TestWindow>(const std::shared_ptr<engine::Browser>& browser)>;

class WindowTestHandler : public engine::QueryHandler {
 public:
  // Takes queries from frames whose URL begins with |test_origin| + "window".
  WindowTestHandler(const std::string& test_origin, TestWindowLocator locator);

  bool OnQuery(std::shared_ptr<engine::Browser> browser, std::shared_ptr<engine::Frame> frame,
               int64_t query_id, const std::string& request, bool persistent,
               engine::QueryCallbackPtr callback) override;

 private:
  void Act(TestWindow& window, const std::string& request);

  const std::string page_prefix_;
  TestWindowLocator locator_;
};

}  // namespace diagnostics
