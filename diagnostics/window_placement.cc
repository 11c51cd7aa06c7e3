#include "diagnostics/window_placement.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace diagnostics {
namespace {

// A page may send any number; out-of-range ones mean "as far as it goes".
int SaturatedInt(long value) { return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX)); }

}  // namespace

std::vector<int> ParsePositionValues(const std::string& text) {
  std::vector<int> values;
  if (text.empty()) return values;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string piece =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    values.push_back(SaturatedInt(std::strtol(piece.c_str(), nullptr, 10)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values;
}

Rect PlaceInWorkArea(Rect rect, const Rect& area) {
  // In 64 bits: requested values near the int limits would overflow the
  // sums. The result lies inside the work area, so it fits an int again.
  const int64_t right = int64_t{area.x} + area.width;
  const int64_t bottom = int64_t{area.y} + area.height;
  int64_t x = std::max(int64_t{rect.x} + area.x, int64_t{area.x});
  int64_t y = std::max(int64_t{rect.y} + area.y, int64_t{area.y});
  int64_t width = std::max(rect.width, kMinPlacedSize);
  int64_t height = std::max(rect.height, kMinPlacedSize);
  if (width >= area.width) width = area.width;
  if (height >= area.height) height = area.height;
  if (x + width >= right) x = right - width;
  if (y + height >= bottom) y = bottom - height;
  return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
          static_cast<int>(height)};
}

}  // namespace diagnostics
