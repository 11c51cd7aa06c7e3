#include "diagnostics/window_placement.h"

#include <algorithm>
#include <cstdlib>

namespace diagnostics {

std::vector<int> ParsePositionValues(const std::string& text) {
  std::vector<int> values;
  if (text.empty()) return values;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                            : comma - start);
    values.push_back(static_cast<int>(std::strtol(piece.c_str(), nullptr, 10)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values;
}

Rect PlaceInWorkArea(Rect rect, const Rect& area) {
  const int right = area.x + area.width;
  const int bottom = area.y + area.height;
  rect.x = std::max(rect.x + area.x, area.x);
  rect.y = std::max(rect.y + area.y, area.y);
  rect.width = rect.width < kMinPlacedSize ? kMinPlacedSize : rect.width;
  rect.height = rect.height < kMinPlacedSize ? kMinPlacedSize : rect.height;
  if (rect.width >= area.width) rect.width = area.width;
  if (rect.height >= area.height) rect.height = area.height;
  if (rect.x + rect.width >= right) rect.x = right - rect.width;
  if (rect.y + rect.height >= bottom) rect.y = bottom - rect.height;
  return rect;
}

}  // namespace diagnostics
