/*
 * Tracks a series of presses by the place of its first press and the time of its latest.
 */
#include "browser/offscreen/click_counter.h"

#include <cstdlib>

namespace browser::offscreen {

bool ClickCounter::CancelsPreviousClick(int x, int y, int64_t time_ms) const {
  return std::abs(x - last_x_) > settings_.distance || std::abs(y - last_y_) > settings_.distance ||
         time_ms - last_time_ms_ > settings_.time_ms;
}

int ClickCounter::OnButtonDown(MouseButton button, int x, int y, int64_t time_ms) {
  // With distance 5 and the first press at x 100, a press at 105 counts up, while 106 starts again
  // at 1.
  if (!CancelsPreviousClick(x, y, time_ms) && button == last_button_) {
    ++count_;
  } else {
    count_ = 1;
    last_x_ = x;
    last_y_ = y;
  }
  last_time_ms_ = time_ms;
  last_button_ = button;
  return count_;
}

void ClickCounter::OnMoveOrLeave(int x, int y, int64_t time_ms) {
  if (!CancelsPreviousClick(x, y, time_ms)) return;
  count_ = 0;
  last_x_ = 0;
  last_y_ = 0;
  last_time_ms_ = 0;
}

}  // namespace browser::offscreen
