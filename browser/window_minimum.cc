/*
 * Caps width and height separately, so a 1366 x 600 work area gives 1200 x 600.
 */
#include "browser/window_minimum.h"

#include <algorithm>

namespace browser {

WindowSize MinimumWindowSize(WindowSize work_area) {
  const auto fit = [](int preferred, int available) {
    return available > 0 ? std::min(preferred, available) : preferred;
  };
  return {fit(kPreferredMinimum.width, work_area.width),
          fit(kPreferredMinimum.height, work_area.height)};
}

}  // namespace browser
