// Click counting of the off-screen view: presses of the same button close
// together in time and place count up (double, triple click); moving away
// or waiting too long starts over. Uses the desktop's double-click time and
// distance. Pure; the window feeds it event times and positions.
#pragma once

#include <cstdint>

namespace browser::offscreen {

struct DoubleClickSettings {
  int64_t time_ms = 400;  // gtk-double-click-time
  int distance = 5;       // gtk-double-click-distance: half the rectangle's side
};

enum class MouseButton { kNone, kLeft, kMiddle, kRight };

class ClickCounter {
 public:
  explicit ClickCounter(DoubleClickSettings settings) : settings_(settings) {}

  // A press of |button| at |x|, |y| at |time_ms|; returns its click count.
  int OnButtonDown(MouseButton button, int x, int y, int64_t time_ms);
  // A move or leave at |x|, |y|: far or late enough, the count starts over.
  void OnMoveOrLeave(int x, int y, int64_t time_ms);
  // The count of the last press (for its release).
  int click_count() const { return count_; }

 private:
  bool CancelsPreviousClick(int x, int y, int64_t time_ms) const;

  DoubleClickSettings settings_;
  int last_x_ = 0;
  int last_y_ = 0;
  MouseButton last_button_ = MouseButton::kNone;
  int count_ = 0;
  int64_t last_time_ms_ = 0;
};

}  // namespace browser::offscreen
