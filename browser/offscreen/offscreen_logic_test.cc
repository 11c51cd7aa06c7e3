/*
 * Checks the logic behind the off-screen view by plain calls and compared results, without a
 * window, a page or a timer. Times are passed in as numbers, and callbacks stand in for the
 * surrounding program: the input router talks to a host that writes its calls to a log, and the
 * render scheduler hands its tasks to the test, which runs them by hand. In the click, router and
 * scroll tests a call depends on the state the calls before it left, so their order is part of the
 * check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/offscreen/dialog_keys.h"
#include "browser/offscreen/input_router.h"
#include "browser/offscreen/option_list_keys.h"
#include "browser/offscreen/option_list_scroll.h"
#include "browser/offscreen/option_list_search.h"
#include "browser/offscreen/render_scheduler.h"
#include "browser/offscreen/texture_storage.h"

namespace browser::offscreen {
namespace {

TEST(PopupGeometryTest, PopupIsMovedInsideTheViewKeepingItsSize) {
  struct Case {
    PopupRect reported;
    PopupRect expected;
  } cases[] = {
      {{100, 100, 200, 150}, {100, 100, 200, 150}},  // fits: unchanged
      {{700, 100, 200, 150}, {600, 100, 200, 150}},  // past the right edge
      {{100, 500, 200, 150}, {100, 450, 200, 150}},  // past the bottom edge
      {{-30, -5, 200, 150}, {0, 0, 200, 150}},       // above and left
      {{10, 10, 900, 700}, {0, 0, 900, 700}},        // larger than the view
  };
  // The view is 800 x 600. Past the right edge x becomes 800 - 200 = 600. For the 900 x 700 popup
  // the pull back gives -100 on both axes, so the second raise to 0 keeps its top left corner in
  // view.
  for (const Case& c : cases)
    EXPECT_EQ(FitPopupInView(c.reported, 800, 600), c.expected) << c.reported.x;
}

TEST(PopupGeometryTest, HitTestOffsetAndUploadClipping) {
  const PopupRect drawn{600, 450, 200, 150};
  const PopupRect reported{700, 500, 200, 150};
  // The far edges are excluded: the popup covers x 600 to 799 and y 450 to 599, so x 800 is
  // already outside.
  EXPECT_TRUE(IsOverPopup(drawn, 600, 450));
  EXPECT_TRUE(IsOverPopup(drawn, 799, 599));
  EXPECT_FALSE(IsOverPopup(drawn, 800, 500));
  EXPECT_FALSE(IsOverPopup(drawn, 599, 500));
  int x = 610, y = 460;
  // The shift is reported minus drawn, here 100 and 50.
  ApplyPopupOffset(drawn, reported, &x, &y);
  EXPECT_EQ(x, 710);
  EXPECT_EQ(y, 510);
  x = 10, y = 20;  // not over the popup: unchanged
  ApplyPopupOffset(drawn, reported, &x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  // The size comes from the image, not from the rectangle, whose own width and height are 0 here.
  // At 700,500 only 800 - 700 = 100 columns and 600 - 500 = 100 rows are left.
  EXPECT_EQ(PopupUploadRect({700, 500, 0, 0}, 200, 150, 800, 600), (PopupRect{700, 500, 100, 100}));
  EXPECT_EQ(PopupUploadRect(drawn, 200, 150, 800, 600), (PopupRect{600, 450, 200, 150}));
}

TEST(ClickCounterTest, CountsUpInsideTimeAndDistanceAndStartsOver) {
  ClickCounter clicks({400, 5});
  EXPECT_EQ(clicks.OnButtonDown(MouseButton::kLeft, 100, 100, 1000), 1);
  EXPECT_EQ(clicks.OnButtonDown(MouseButton::kLeft, 103, 98, 1200), 2);
  // This press is 500 ms after the first but 300 ms after the second: the limit of 400 ms runs
  // from the previous press, so a series may last longer than that.
  EXPECT_EQ(clicks.OnButtonDown(MouseButton::kLeft, 100, 100, 1500), 3);
  // Too late.
  EXPECT_EQ(clicks.OnButtonDown(MouseButton::kLeft, 100, 100, 2000), 1);
  // Another button.
  EXPECT_EQ(clicks.OnButtonDown(MouseButton::kRight, 100, 100, 2100), 1);
  // Too far from the first click of the series.
  EXPECT_EQ(clicks.OnButtonDown(MouseButton::kRight, 106, 100, 2200), 1);
}

TEST(ClickCounterTest, MovingAwayResetsTheCount) {
  ClickCounter clicks({400, 5});
  clicks.OnButtonDown(MouseButton::kLeft, 100, 100, 1000);
  clicks.OnMoveOrLeave(102, 101, 1050);  // small move keeps the series
  EXPECT_EQ(clicks.click_count(), 1);
  EXPECT_EQ(clicks.OnButtonDown(MouseButton::kLeft, 102, 101, 1100), 2);
  // 20 away from the first press, over the limit of 5. The count drops at the move itself, so the
  // next press starts at 1 although it comes only 100 ms after the last one.
  clicks.OnMoveOrLeave(120, 100, 1150);
  EXPECT_EQ(clicks.click_count(), 0);
  EXPECT_EQ(clicks.OnButtonDown(MouseButton::kLeft, 120, 100, 1200), 1);
}

TEST(InputEventsTest, ModifierFlags) {
  EXPECT_EQ(MouseModifiers(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_BUTTON1_MASK),
            EVENTFLAG_SHIFT_DOWN | EVENTFLAG_CONTROL_DOWN | EVENTFLAG_LEFT_MOUSE_BUTTON);
  // GDK_MOD1_MASK is read as Alt and GDK_MOD2_MASK as Num Lock.
  EXPECT_EQ(MouseModifiers(GDK_LOCK_MASK | GDK_MOD1_MASK | GDK_MOD2_MASK | GDK_BUTTON2_MASK |
                           GDK_BUTTON3_MASK),
            EVENTFLAG_CAPS_LOCK_ON | EVENTFLAG_ALT_DOWN | EVENTFLAG_NUM_LOCK_ON |
                EVENTFLAG_MIDDLE_MOUSE_BUTTON | EVENTFLAG_RIGHT_MOUSE_BUTTON);
  // Keys never carry mouse buttons; position flags come from the key.
  EXPECT_EQ(KeyModifiers(GDK_BUTTON1_MASK | GDK_SHIFT_MASK, GDK_KEY_a), EVENTFLAG_SHIFT_DOWN);
  // The key pad flag depends on the key value alone, as the state is 0. Num Lock counts as a key
  // pad key; the main Return does not, unlike KP_Enter.
  EXPECT_EQ(KeyModifiers(0, GDK_KEY_KP_5), EVENTFLAG_IS_KEY_PAD);
  EXPECT_EQ(KeyModifiers(0, GDK_KEY_KP_Enter), EVENTFLAG_IS_KEY_PAD);
  EXPECT_EQ(KeyModifiers(0, GDK_KEY_Num_Lock), EVENTFLAG_IS_KEY_PAD);
  EXPECT_EQ(KeyModifiers(0, GDK_KEY_Return), 0u);
  EXPECT_EQ(KeyModifiers(GDK_SHIFT_MASK, GDK_KEY_Shift_L),
            EVENTFLAG_SHIFT_DOWN | EVENTFLAG_IS_LEFT);
  EXPECT_EQ(KeyModifiers(0, GDK_KEY_Control_R), EVENTFLAG_IS_RIGHT);
  EXPECT_EQ(KeyModifiers(0, GDK_KEY_Super_L), EVENTFLAG_IS_LEFT);
  // State survives the round trip through the flags.
  const guint state = GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_LOCK_MASK | GDK_BUTTON3_MASK;
  // Goes through MouseModifiers because KeyModifiers would drop GDK_BUTTON3_MASK.
  EXPECT_EQ(GdkStateFromFlags(MouseModifiers(state)), state);
}

// Records what reaches the page's host.
class RecordingHost : public OffscreenHost {
 public:
  // Gives lines such as "down 50,60 x1": direction, position as the page gets it, click count. The
  // button is not logged.
  void SendMouseClickEvent(const MouseEvent& e, MouseButton, bool up, int count) override {
    log.push_back(std::string(up ? "up " : "down ") + std::to_string(e.x) + "," +
                  std::to_string(e.y) + " x" + std::to_string(count));
  }
  void SendMouseMoveEvent(const MouseEvent& e, bool leave) override {
    log.push_back(std::string(leave ? "leave " : "move ") + std::to_string(e.x) + "," +
                  std::to_string(e.y));
  }
  // The position is left out, so wheel lines check the deltas alone.
  void SendMouseWheelEvent(const MouseEvent&, int dx, int dy) override {
    log.push_back("wheel " + std::to_string(dx) + "," + std::to_string(dy));
  }
  void SendKeyEvent(const KeyEvent& e) override {
    log.push_back("key " + std::to_string(e.modifiers));
  }
  void SendFocusEvent(bool focus) override { log.push_back(focus ? "focus" : "blur"); }
  void SendCaptureLostEvent() override { log.push_back("capture-lost"); }
  std::vector<std::string> log;
};

// Owns what a router refers to: the tilt by pointer, the rest through callbacks on the fixture.
// The routers are locals of the test bodies, so they are gone before these members are.
class InputRouterTest : public ::testing::Test {
 protected:
  InputRouter MakeRouter(bool with_host = true) {
    // with_host is captured by copy because the callback runs after MakeRouter has returned.
    // popup_ is read whenever its callback runs, so a test can change the placement while its
    // router lives.
    return InputRouter(
        {400, 5}, [this, with_host]() -> OffscreenHost* { return with_host ? &host_ : nullptr; },
        [this] { return popup_; }, &tilt_, [this] { ++renders_; });
  }
  RecordingHost host_;
  PopupPlacement popup_;
  Tilt tilt_;
  int renders_ = 0;
};

TEST_F(InputRouterTest, DoubleClickReachesThePageWithCountTwo) {
  InputRouter router = MakeRouter();
  router.ButtonDown(MouseButton::kLeft, 50, 60, 0, 1000);
  router.ButtonUp(MouseButton::kLeft, 50, 60, GDK_BUTTON1_MASK, 1050);
  // 200 ms and 1 pixel from the first press, inside both limits, so the count is 2. A release
  // repeats the count of its press.
  router.ButtonDown(MouseButton::kLeft, 51, 60, 0, 1200);
  router.ButtonUp(MouseButton::kLeft, 51, 60, GDK_BUTTON1_MASK, 1250);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"down 50,60 x1", "up 50,60 x1", "down 51,60 x2",
                                                 "up 51,60 x2"}));
}

TEST_F(InputRouterTest, ShiftDragTiltsLocallyAndReleaseFlattens) {
  InputRouter router = MakeRouter();
  // Shift with the left button starts a tilt instead of a click, so nothing of the drag reaches
  // the host.
  router.ButtonDown(MouseButton::kLeft, 100, 100, GDK_SHIFT_MASK, 1000);
  router.Motion(110, 95, GDK_SHIFT_MASK | GDK_BUTTON1_MASK, 1010);
  // The spin is the start minus the current point: 100 - 110 = -10 and 100 - 95 = 5.
  EXPECT_FLOAT_EQ(tilt_.spin_x, -10);
  EXPECT_FLOAT_EQ(tilt_.spin_y, 5);
  router.CaptureLost();  // ignored while tilting
  // The state no longer has Shift, yet the tilt ends: the press decides what the release belongs
  // to.
  router.ButtonUp(MouseButton::kLeft, 110, 95, GDK_BUTTON1_MASK, 1020);
  EXPECT_FLOAT_EQ(tilt_.spin_x, 0);
  EXPECT_FLOAT_EQ(tilt_.spin_y, 0);
  // The move and the flattening each change the picture; the press does not.
  EXPECT_EQ(renders_, 2);
  EXPECT_TRUE(host_.log.empty());
  router.CaptureLost();
  EXPECT_EQ(host_.log, std::vector<std::string>{"capture-lost"});
}

TEST_F(InputRouterTest, ClicksOnAMovedPopupLandWhereThePagePutIt) {
  // First where the popup is drawn, then where the page put it, so points over it gain 100 and 50.
  popup_ = {{600, 450, 200, 150}, {700, 500, 200, 150}};
  InputRouter router = MakeRouter();
  router.ButtonDown(MouseButton::kLeft, 610, 460, 0, 1000);
  // Forwarded because the press was over the popup as well.
  router.ButtonUp(MouseButton::kLeft, 610, 460, 0, 1050);
  router.Motion(620, 470, 0, 1100);
  router.Wheel(620, 470, 120, 0);
  // Away from the popup, with Shift held: the delta of -120 arrives as the horizontal one.
  router.Wheel(10, 10, -120, GDK_SHIFT_MASK);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"down 710,510 x1", "up 710,510 x1", "move 720,520",
                                                 "wheel 0,120", "wheel -120,0"}));
}

TEST_F(InputRouterTest, ReleaseOverMovedPopupAfterPressOnViewIsDropped) {
  popup_ = {{600, 450, 200, 150}, {700, 500, 200, 150}};
  InputRouter router = MakeRouter();
  router.ButtonDown(MouseButton::kLeft, 100, 100, 0, 1000);
  // The press was on the view and the popup was moved, so this release is dropped instead of
  // reaching the page at 710,510.
  router.ButtonUp(MouseButton::kLeft, 610, 460, 0, 1050);
  EXPECT_EQ(host_.log, std::vector<std::string>{"down 100,100 x1"});
  // Not moved: the release goes through.
  popup_.reported = popup_.drawn;
  // 2000 ms after the first press, so the count is 1 again. With both rectangles equal the shift
  // is 0 and the release keeps 610,460.
  router.ButtonDown(MouseButton::kLeft, 100, 100, 0, 3000);
  router.ButtonUp(MouseButton::kLeft, 610, 460, 0, 3050);
  EXPECT_EQ(host_.log.back(), "up 610,460 x1");
}

TEST_F(InputRouterTest, WithoutHostNothingIsForwarded) {
  InputRouter router = MakeRouter(false);
  router.ButtonDown(MouseButton::kLeft, 1, 1, 0, 1000);
  router.ButtonUp(MouseButton::kLeft, 1, 1, 0, 1001);
  // 4 away from the press on each axis. The limit of 5 holds per axis, as the straight distance is
  // about 5.7, so the series and its count of 1 survive.
  router.Motion(5, 5, 0, 1002);
  router.Key(KeyEventType::kRawKeyDown, GDK_KEY_a, 38, 0, 1003);
  router.Focus(true);
  EXPECT_EQ(router.click_count(), 1) << "bookkeeping still runs";
  EXPECT_TRUE(host_.log.empty());
}

TEST(RenderSchedulerTest, RequestsCoalesceIntoOnePendingRender) {
  // Tasks are kept here instead of run, so the test decides when the delay is over.
  std::vector<std::pair<int, std::function<void()>>> posted;
  int renders = 0;
  RenderScheduler scheduler(
      [&](int delay, std::function<void()> task) { posted.emplace_back(delay, task); },
      [&] { ++renders; }, RenderDelayMs(0));
  scheduler.Request();
  scheduler.Request();
  scheduler.Request();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, 33);
  // Running the task renders once and clears the pending mark, without which no later request
  // would be posted.
  posted[0].second();
  EXPECT_EQ(renders, 1);
  EXPECT_FALSE(scheduler.pending());
  scheduler.Request();
  EXPECT_EQ(posted.size(), 2u);
}

TEST(RenderSchedulerTest, TaskAfterSchedulerIsGoneDoesNothing) {
  // Declared outside the block so that it outlives the scheduler, as a task still in the queue
  // can.
  std::function<void()> task;
  int renders = 0;
  {
    RenderScheduler scheduler([&](int, std::function<void()> t) { task = t; }, [&] { ++renders; },
                              33);
    scheduler.Request();
  }
  task();
  EXPECT_EQ(renders, 0);
}

TEST(RenderSchedulerTest, FrameRateSwitch) {
  EXPECT_EQ(RenderDelayMs(0), 33);
  // 1000 / 60 is cut to 16. Values outside 1 to 60 give 33, among them 0, which could not be a
  // divisor.
  EXPECT_EQ(RenderDelayMs(60), 16);
  EXPECT_EQ(RenderDelayMs(10), 100);
  EXPECT_EQ(RenderDelayMs(-5), 33);
  EXPECT_EQ(RenderDelayMs(1000), 33);
}

TEST(OptionListKeysTest, KeysMoveChooseAndCloseOverEnabledRows) {
  // Rows 1 and 4 are disabled.
  const std::vector<bool> enabled = {true, false, true, true, false};
  using A = ListKeyAction;
  // A row comes back with kMove and kChoose; kIgnore and kClose carry -1.
  struct Case {
    guint keyval;
    int highlighted;
    ListKeyResult expected;
  } cases[] = {
      {GDK_KEY_Down, 0, {A::kMove, 2}},  // skips the disabled row
      {GDK_KEY_KP_Down, 2, {A::kMove, 3}},
      {GDK_KEY_Down, 3, {A::kIgnore, -1}},  // nothing enabled below: stays
      {GDK_KEY_Down, -1, {A::kMove, 0}},    // nothing marked: the first
      {GDK_KEY_Up, 2, {A::kMove, 0}},
      {GDK_KEY_Up, 0, {A::kIgnore, -1}},
      {GDK_KEY_Up, -1, {A::kMove, 3}},  // nothing marked: the last enabled
      {GDK_KEY_Home, 3, {A::kMove, 0}},
      {GDK_KEY_End, 0, {A::kMove, 3}},
      {GDK_KEY_Return, 2, {A::kChoose, 2}},
      {GDK_KEY_KP_Enter, 3, {A::kChoose, 3}},
      {GDK_KEY_space, 0, {A::kChoose, 0}},
      {GDK_KEY_Return, 1, {A::kClose, -1}},  // a disabled row is never chosen
      {GDK_KEY_Return, -1, {A::kClose, -1}},
      {GDK_KEY_Escape, 2, {A::kClose, -1}},
      {GDK_KEY_a, 2, {A::kIgnore, -1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OptionListKey(c.keyval, enabled, c.highlighted), c.expected)
        << gdk_keyval_name(c.keyval) << " from " << c.highlighted;
  }
  // With no rows there is nothing to move to, which gives the default result: kIgnore and -1.
  EXPECT_EQ(OptionListKey(GDK_KEY_Down, {}, -1), ListKeyResult{});
}

TEST(DialogKeysTest, TabCyclesTheFocusReturnPressesAndTheRestGoesToTheFocusedWidget) {
  // GTK usually reports Shift+Tab as ISO_Left_Tab, so both key values have to step back.
  struct Case {
    guint keyval;
    guint state;
    DialogKeyAction action;
  } cases[] = {
      {GDK_KEY_Tab, 0, DialogKeyAction::kFocusNext},
      {GDK_KEY_KP_Tab, 0, DialogKeyAction::kFocusNext},
      {GDK_KEY_Tab, GDK_SHIFT_MASK, DialogKeyAction::kFocusPrevious},
      {GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, DialogKeyAction::kFocusPrevious},
      {GDK_KEY_Return, 0, DialogKeyAction::kPress},
      {GDK_KEY_KP_Enter, 0, DialogKeyAction::kPress},
      {GDK_KEY_Escape, 0, DialogKeyAction::kPass},  // the dialog cancels itself
      {GDK_KEY_space, 0, DialogKeyAction::kPass},   // the focused button takes it
      {GDK_KEY_a, 0, DialogKeyAction::kPass},       // typing into a prompt
  };
  for (const Case& c : cases) EXPECT_EQ(DialogKey(c.keyval, c.state), c.action) << c.keyval;

  // Field, Cancel, OK: round in both directions, from no focus to an end.
  EXPECT_EQ(CycleFocus(0, 3, 1), 1);
  EXPECT_EQ(CycleFocus(2, 3, 1), 0);
  EXPECT_EQ(CycleFocus(0, 3, -1), 2);
  EXPECT_EQ(CycleFocus(-1, 3, 1), 0);
  // Going back from no focus is a case of its own: plain wrapping, (-1 - 1 + 3) % 3, would give 1
  // and not the last position, 2.
  EXPECT_EQ(CycleFocus(-1, 3, -1), 2);
  EXPECT_EQ(CycleFocus(0, 1, 1), 0);  // an alert's one button keeps it
  // A count of 0 gives -1 and must not be used as a divisor.
  EXPECT_EQ(CycleFocus(0, 0, 1), -1);
}

TEST(OptionListScrollTest, TheShownRowsFollowTheHighlightAndTheWheelInsideTheList) {
  OptionListScroll scroll;
  scroll.Reset(100, 30);  // a long list: 30 of its 100 rows fit
  EXPECT_EQ(scroll.first(), 0);
  // The steps share one scroll, so each starts from where the last one ended. From first row 1,
  // row 99 gives 99 - 30 + 1 = 70; two notches then ask for 76 and are held at 100 - 30 = 70.
  struct Step {
    const char* what;
    int show;     // row to bring into view, or -1
    int notches;  // wheel notches, after it
    int first;    // first row shown then
  } steps[] = {
      {"a row already shown: still", 29, 0, 0},   {"one past the bottom: one row on", 30, 0, 1},
      {"the last row: at the bottom", 99, 0, 70}, {"the wheel past the end: stays", -1, 2, 70},
      {"a row above: at the top", 10, 0, 10},     {"the wheel back", -1, -2, 4},
      {"the wheel past the start", -1, -5, 0},    {"no row", -1, 0, 0},
  };
  for (const Step& s : steps) {
    scroll.Show(s.show);
    // A notch is three rows: two back from 10 give 4, and five back from 4 ask for -11 and stop at
    // 0.
    scroll.Wheel(s.notches);
    EXPECT_EQ(scroll.first(), s.first) << s.what;
  }
  EXPECT_EQ(scroll.RowAt(5), 5);
  // The first row becomes 80 - 30 + 1 = 51, so window row 29 is list row 51 + 29 = 80.
  scroll.Show(80);
  EXPECT_EQ(scroll.RowAt(29), 80) << "a click on the lowest shown row";

  // A list that fits shows all its rows and never scrolls.
  scroll.Reset(7, 30);
  // The 30 rows that would fit are cut to the 7 there are, and the first row, 51 until the Reset,
  // is back at 0.
  EXPECT_EQ(scroll.visible(), 7);
  scroll.Wheel(3);
  scroll.Show(6);
  EXPECT_EQ(scroll.first(), 0);
  // A view too small for one row still shows one.
  scroll.Reset(7, 0);
  EXPECT_EQ(scroll.visible(), 1);
}

TEST(OptionListSearchTest, TypedLettersHighlightTheMatchingEnabledRow) {
  const std::vector<std::string> labels = {"Apple",       "Banana",       "  Blueberry", "Cherry",
                                           "Baked (off)", "banana split", "Ärger",       "Elder"};
  const std::vector<bool> enabled = {true, true, true, true, false, true, true, true};
  // A single letter searches from below the highlight, so b on row 5 goes round to row 1. A longer
  // prefix may match the highlighted row itself, so "ban" stays on 1. Three times b from row 0
  // gives 1, 2 and 5, passing the disabled row 4.
  struct Case {
    const char* what;
    int highlighted;
    std::vector<std::pair<gunichar, uint32_t>> typed;  // letter, time in ms
    int expected;
  } cases[] = {
      {"first match", 0, {{'c', 0}}, 3},
      {"case does not matter", 0, {{'B', 0}}, 1},
      {"on from the highlighted row", 5, {{'b', 0}}, 1},
      {"leading blanks are not typed", 1, {{'b', 0}}, 2},
      {"disabled rows are passed over", 3, {{'b', 0}}, 5},
      {"past the last row from the top", 5, {{'a', 0}}, 0},
      {"nothing marked: from the top", -1, {{'e', 0}}, 7},
      {"the same letter steps on", 0, {{'b', 0}, {'b', 100}, {'b', 200}}, 5},
      {"letters in quick succession are a prefix", 0, {{'b', 0}, {'l', 300}}, 2},
      {"a prefix may keep the row it is on", 0, {{'b', 0}, {'a', 300}, {'n', 600}}, 1},
      {"a pause starts a new prefix", 0, {{'b', 0}, {'c', 1200}}, 3},
      {"after a pause the letter stands alone", 0, {{'b', 0}, {'l', 1001}}, -1},
      {"letters beyond ASCII", 0, {{0x00E4, 0}}, 6},  // ä
      {"no match leaves the highlight", 2, {{'z', 0}}, -1},
  };
  for (const Case& c : cases) {
    // A new search for each case, so no prefix is carried over.
    OptionListSearch search;
    int row = c.highlighted;
    int last = -1;
    for (const auto& [letter, time_ms] : c.typed) {
      last = search.Type(letter, time_ms, labels, enabled, row);
      // A match becomes the highlight the next letter starts from, as in an open list; without one
      // the highlight stays.
      if (last >= 0) row = last;
    }
    EXPECT_EQ(last, c.expected) << c.what;
  }
  EXPECT_EQ(OptionListSearch().Type('a', 0, {}, {}, -1), -1);
  OptionListSearch search;
  // Reset forgets the prefix even within the pause.
  EXPECT_EQ(search.Type('b', 0, labels, enabled, 0), 1);
  search.Reset();
  // Only 10 ms after b, the prefix would be "bc", which matches no row. After the Reset, c alone
  // finds row 3.
  EXPECT_EQ(search.Type('c', 10, labels, enabled, 1), 3);
}

TEST(TextureStorageTest, ANewTextureAtTheSameSizeGetsTheWholeImage) {
  TextureStorage storage;
  EXPECT_FALSE(storage.Holds(800, 600));
  storage.Allocated(800, 600);
  EXPECT_TRUE(storage.Holds(800, 600));
  EXPECT_FALSE(storage.Holds(800, 601));
  // The drawing area was realized again: same size, but no storage.
  storage.Forget();
  EXPECT_FALSE(storage.Holds(800, 600));
  // Having no storage must differ from holding an empty image, so 0 x 0 is not held either.
  EXPECT_FALSE(storage.Holds(0, 0));
}

}  // namespace
}  // namespace browser::offscreen
