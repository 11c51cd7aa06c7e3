// The rows an open select list shows when not all fit in the view: a window
// of rows over the list that follows the highlight and the wheel, as desktop
// lists scroll. Pure logic.
#pragma once

namespace browser::offscreen {

class OptionListScroll {
 public:
  // Rows the wheel moves the list per notch.
  static constexpr int kRowsPerNotch = 3;

  // A list of |count| rows of which |visible| fit (at least one shows).
  void Reset(int count, int visible);
  // Moves the window as little as possible so that |row| shows (-1: none).
  void Show(int row);
  // Moves the window by |notches| of the wheel, positive towards the end.
  void Wheel(int notches);

  int first() const { return first_; }
  int visible() const { return visible_; }
  // The list row at window row |shown| (may be past the last).
  int RowAt(int shown) const { return first_ + shown; }

 private:
  void Clamp();

  int count_ = 0;
  int visible_ = 1;
  int first_ = 0;
};

}  // namespace browser::offscreen
