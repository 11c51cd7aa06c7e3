#include "browser/window_minimum.h"

#include <gtest/gtest.h>

namespace browser {
namespace {

TEST(WindowMinimumTest, KeepsTheMinimumWhereTheWorkAreaHoldsItAndTheWorkAreaElsewhere) {
  struct Case {
    WindowSize work_area;
    WindowSize minimum;
  };
  const Case cases[] = {
      {{1920, 1040}, {1200, 675}},  // a desktop with a panel
      {{1200, 675}, {1200, 675}},   // exactly the minimum
      {{1024, 600}, {1024, 600}},   // the field laptop: the whole window on screen
      {{1366, 600}, {1200, 600}},   // wide but low: only the height gives way
      {{1024, 768}, {1024, 675}},   // narrow but tall: only the width gives way
      {{0, 0}, {1200, 675}},        // no monitor known yet
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MinimumWindowSize(c.work_area), c.minimum)
        << c.work_area.width << "x" << c.work_area.height;
  }
}

}  // namespace
}  // namespace browser
