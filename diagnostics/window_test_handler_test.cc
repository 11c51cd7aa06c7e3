#include "diagnostics/window_test_handler.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "engine/testing/fake_browser.h"

namespace diagnostics {
namespace {

constexpr char kOrigin[] = "vokra://tests/";

TEST(WindowPlacementTest, FitsRectangleIntoWorkArea) {
  struct Case {
    Rect requested;
    Rect work_area;
    Rect expected;
  } cases[] = {
      // Small windows grow to the minimum size and keep their place.
      {{10, 20, 50, 50}, {0, 0, 1920, 1040}, {10, 20, 100, 100}},
      // Values are relative to the work area's top-left corner.
      {{10, 20, 300, 200}, {100, 40, 1820, 1000}, {110, 60, 300, 200}},
      // Negative positions stay at the work area's edge.
      {{-50, -70, 300, 200}, {0, 30, 1920, 1010}, {0, 30, 300, 200}},
      // Too large: clamped to the work area, then moved inside it.
      {{500, 500, 4000, 3000}, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}},
      // Reaching past the right and bottom edges moves it back.
      {{1800, 1000, 400, 300}, {0, 0, 1920, 1040}, {1520, 740, 400, 300}},
      // Touching the edge exactly counts as reaching it.
      {{1520, 0, 400, 300}, {0, 0, 1920, 1040}, {1520, 0, 400, 300}},
      // Values at the int limits do not overflow the sums: far right and
      // bottom stay there, far left and top stay at the work area's edge.
      {{INT_MAX, INT_MAX, 400, 300}, {100, 40, 1820, 1000}, {1520, 740, 400, 300}},
      {{INT_MAX - 50, 10, INT_MAX, INT_MAX}, {100, 40, 1820, 1000}, {100, 40, 1820, 1000}},
      {{INT_MIN, INT_MIN, INT_MIN, 300}, {100, 40, 1820, 1000}, {100, 40, 100, 300}},
  };
  for (const Case& c : cases) {
    const Rect placed = PlaceInWorkArea(c.requested, c.work_area);
    EXPECT_EQ(placed, c.expected) << c.requested.x << "," << c.requested.y << " -> " << placed.x
                                  << "," << placed.y << " " << placed.width << "x" << placed.height;
  }
}

TEST(WindowPlacementTest, ParsesCommaSeparatedIntegers) {
  EXPECT_EQ(ParsePositionValues("10,20,50,50"), (std::vector<int>{10, 20, 50, 50}));
  EXPECT_EQ(ParsePositionValues(" -5, 7,x,"), (std::vector<int>{-5, 7, 0, 0}));
  EXPECT_TRUE(ParsePositionValues("").empty());
  // Beyond the int range: held at its ends, never wrapped.
  EXPECT_EQ(ParsePositionValues("99999999999,-99999999999,4294967396,2147483648"),
            (std::vector<int>{INT_MAX, INT_MIN, INT_MAX, INT_MAX}));
}

// Records what the handler did to the window.
struct WindowLog {
  std::vector<std::string> calls;
  Rect bounds;
  bool maximized = false;
};

class FakeWindow : public TestWindow {
 public:
  explicit FakeWindow(WindowLog* log) : log_(log) {}
  Rect WorkArea() override { return {0, 0, 1920, 1040}; }
  bool IsMaximized() override { return log_->maximized; }
  void Minimize() override { log_->calls.push_back("minimize"); }
  void Maximize() override { log_->calls.push_back("maximize"); }
  void Restore() override { log_->calls.push_back("restore"); }
  void SetBounds(const Rect& rect) override {
    log_->calls.push_back("bounds");
    log_->bounds = rect;
  }
  void RestoreTo(const Rect& rect) override {
    log_->calls.push_back("restore-to");
    log_->bounds = rect;
  }

 private:
  WindowLog* log_;
};

class WindowTestHandlerTest : public ::testing::Test {
 protected:
  WindowTestHandlerTest()
      : handler_(kOrigin, [this](const std::shared_ptr<engine::Browser>&) {
          return std::make_unique<FakeWindow>(&log_);
        }) {}

  // Sends |request| from |url|; returns whether the handler took it.
  bool Send(const std::string& request, const std::string& url = "vokra://tests/window.html") {
    auto browser = std::make_shared<engine::testing::FakeBrowser>(url);
    return handler_.OnQuery(browser, browser->GetMainFrame(), 1, request, false, callback_);
  }

  WindowLog log_;
  WindowTestHandler handler_;
  std::shared_ptr<engine::testing::RecordingCallback> callback_ =
      std::make_shared<engine::testing::RecordingCallback>();
};

TEST_F(WindowTestHandlerTest, PositionPlacesWindowAndAnswersEmptyText) {
  ASSERT_TRUE(Send("WindowTest.Position:10,20,50,50"));
  EXPECT_EQ(log_.calls, std::vector<std::string>{"bounds"});
  EXPECT_EQ(log_.bounds, (Rect{10, 20, 100, 100}));
  ASSERT_EQ(callback_->count(), 1u);
  EXPECT_TRUE(callback_->answers()[0].success);
  EXPECT_EQ(callback_->answers()[0].text, "");
}

TEST_F(WindowTestHandlerTest, PositionOfMaximizedWindowRestoresToRectangle) {
  log_.maximized = true;
  ASSERT_TRUE(Send("WindowTest.Position:100,100,800,600"));
  EXPECT_EQ(log_.calls, std::vector<std::string>{"restore-to"});
  EXPECT_EQ(log_.bounds, (Rect{100, 100, 800, 600}));
}

TEST_F(WindowTestHandlerTest, PositionNearTheIntLimitsStaysInsideTheWorkArea) {
  ASSERT_TRUE(Send("WindowTest.Position:2147483647,2147483647,99999999999,400"));
  EXPECT_EQ(log_.bounds, (Rect{0, 640, 1920, 400}));
}

TEST_F(WindowTestHandlerTest, WrongValueCountOrUnknownRequestDoesNothingButAnswers) {
  for (const char* request : {"WindowTest.Position:10,20,50", "WindowTest.Position:1,2,3,4,5",
                              "WindowTest.Position", "WindowTest.Shake", "WindowTest.Minimize2"}) {
    ASSERT_TRUE(Send(request)) << request;
  }
  EXPECT_TRUE(log_.calls.empty());
  ASSERT_EQ(callback_->count(), 5u);
  for (const auto& answer : callback_->answers()) {
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(answer.text, "");
  }
}

TEST_F(WindowTestHandlerTest, StateCommands) {
  Send("WindowTest.Minimize");
  Send("WindowTest.Maximize");
  log_.maximized = true;
  Send("WindowTest.Maximize");  // shown maximized: toggles back
  Send("WindowTest.Restore");
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"minimize", "maximize", "restore", "restore"}));
}

TEST_F(WindowTestHandlerTest, DeclinesOtherPagesAndOrigins) {
  EXPECT_FALSE(Send("WindowTest.Minimize", "vokra://webapp/connections.html"));
  EXPECT_FALSE(Send("WindowTest.Minimize", "vokra://tests/dialogs.html"));
  EXPECT_FALSE(Send("WindowTest.Minimize", "http://tests/window.html"));
  EXPECT_TRUE(log_.calls.empty());
  EXPECT_EQ(callback_->count(), 0u);
}

TEST(WindowTestHandlerNoWindowTest, AnswersEvenWithoutWindow) {
  WindowTestHandler handler(kOrigin, [](const std::shared_ptr<engine::Browser>&) {
    return std::unique_ptr<TestWindow>();
  });
  auto browser = std::make_shared<engine::testing::FakeBrowser>("vokra://tests/window.html");
  auto callback = std::make_shared<engine::testing::RecordingCallback>();
  EXPECT_TRUE(
      handler.OnQuery(browser, browser->GetMainFrame(), 1, "WindowTest.Minimize", false, callback));
  ASSERT_EQ(callback->count(), 1u);
  EXPECT_TRUE(callback->answers()[0].success);
}

}  // namespace
}  // namespace diagnostics
