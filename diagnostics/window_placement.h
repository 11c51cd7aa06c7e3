// Arithmetic of the window test page's position request: parsing the
// comma-separated values and fitting the rectangle into the work area.
// Pure, so it is tested without a display.
#pragma once

#include <string>
#include <vector>

namespace diagnostics {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

inline constexpr int kMinPlacedSize = 100;

// Reads |text| as integers separated by commas, each like strtol with base
// 10 (a piece without digits reads 0) and held to the int range. Empty text
// gives no values.
std::vector<int> ParsePositionValues(const std::string& text);

// Fits |requested| (relative to |work_area|) into |work_area|: x and y are
// shifted by its left and top and kept inside it, the size is clamped to
// [100, work area size], and a rectangle that reaches past the right or
// bottom edge is moved back inside. Safe for any int values.
Rect PlaceInWorkArea(Rect requested, const Rect& work_area);

}  // namespace diagnostics
