/*
 * Keeps first_ between 0 and count_ - visible_ by ending each change with Clamp.
 */
#include "browser/offscreen/option_list_scroll.h"

#include <algorithm>

namespace browser::offscreen {

void OptionListScroll::Reset(int count, int visible) {
  count_ = std::max(count, 0);
  visible_ = std::clamp(visible, 1, std::max(count_, 1));
  // first_ survives a Reset, cut to the new range.
  Clamp();
}

void OptionListScroll::Show(int row) {
  if (row < 0 || row >= count_) return;
  if (row < first_) first_ = row;
  // With 30 rows shown from 0, row 30 gives 30 - 30 + 1 = 1.
  if (row >= first_ + visible_) first_ = row - visible_ + 1;
  Clamp();
}

void OptionListScroll::Wheel(int notches) {
  first_ += notches * kRowsPerNotch;
  Clamp();
}

void OptionListScroll::Clamp() { first_ = std::clamp(first_, 0, std::max(count_ - visible_, 0)); }

}  // namespace browser::offscreen
