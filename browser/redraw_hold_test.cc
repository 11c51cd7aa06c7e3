#include "browser/redraw_hold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace browser {
namespace {

using Action = RedrawHold::Action;

// Events in the order they may arrive: "frame" (first frame on screen) and
// "finish" (page painted, time limit, or window gone; each may come again).
TEST(RedrawHoldTest, HoldsOnlyBetweenTheFirstFrameAndTheFirstFinish) {
  struct Case {
    std::vector<std::string> events;
    std::vector<Action> actions;
  };
  const Case cases[] = {
      {{"frame", "finish"}, {Action::kHold, Action::kRelease}},
      // The page painted before the window's first frame: nothing to hold.
      {{"finish", "frame"}, {Action::kNone, Action::kNone}},
      // Page painted, then the time limit, then the window closed.
      {{"frame", "finish", "finish", "finish"},
       {Action::kHold, Action::kRelease, Action::kNone, Action::kNone}},
      {{"frame", "frame", "finish"}, {Action::kHold, Action::kNone, Action::kRelease}},
  };
  for (const Case& c : cases) {
    RedrawHold hold;
    std::vector<Action> actions;
    for (const std::string& event : c.events)
      actions.push_back(event == "frame" ? hold.OnFirstFrameDrawn() : hold.Finish());
    EXPECT_EQ(actions, c.actions) << testing::PrintToString(c.events);
    EXPECT_FALSE(hold.holding()) << testing::PrintToString(c.events);
  }
}

}  // namespace
}  // namespace browser
