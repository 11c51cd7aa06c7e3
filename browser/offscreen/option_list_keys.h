// The keyboard of an open select list: while the list is open it holds the
// keyboard, as a menu does. Arrows, Home and End move the highlight over the
// enabled rows, Enter and Space choose the highlighted row, Escape closes the
// list leaving the value as it was. Pure logic.
#pragma once

#include <gdk/gdk.h>

#include <vector>

namespace browser::offscreen {

enum class ListKeyAction { kIgnore, kMove, kChoose, kClose };

struct ListKeyResult {
  ListKeyAction action = ListKeyAction::kIgnore;
  int row = -1;  // the row to highlight or choose
  bool operator==(const ListKeyResult&) const = default;
};

// What the press of |keyval| does to a list whose rows are |enabled| or not,
// with row |highlighted| marked (-1: none).
ListKeyResult OptionListKey(guint keyval, const std::vector<bool>& enabled, int highlighted);

}  // namespace browser::offscreen
