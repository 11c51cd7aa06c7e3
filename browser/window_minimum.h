// The main window's smallest size: 1200 x 675 wherever the screen's work
// area holds it; on a smaller screen the work area itself, so a window at its
// smallest is still whole on screen (a 1024 x 600 field laptop).
#pragma once

namespace browser {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

inline constexpr WindowSize kPreferredMinimum = {1200, 675};

// |work_area| is the monitor's area without panels; a size of 0 or less
// (no monitor known yet) leaves the preferred minimum.
WindowSize MinimumWindowSize(WindowSize work_area);

}  // namespace browser
