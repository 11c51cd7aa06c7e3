// Typing in an open select list, as desktop lists do: letters typed within a
// second of each other form a prefix, and the highlight moves to the first
// enabled row at or after it whose label begins with the prefix, going on
// from the top past the last row. The same letter typed again steps on to
// the next row beginning with it. Case does not matter. Pure logic.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace browser::offscreen {

class OptionListSearch {
 public:
  // Letters further apart than this start a new prefix.
  static constexpr uint32_t kPauseMs = 1000;

  // The row typing |character| at |time_ms| moves the highlight to, over rows
  // labelled |labels| and |enabled| or not, with row |highlighted| marked
  // (-1: none); -1 when no row matches (the highlight stays).
  int Type(gunichar character, uint32_t time_ms, const std::vector<std::string>& labels,
           const std::vector<bool>& enabled, int highlighted);
  // Forgets what was typed (a list opens or closes).
  void Reset();

 private:
  std::string typed_;       // case-folded
  bool one_letter_ = true;  // every letter typed so far was the same
  uint32_t last_ms_ = 0;
};

}  // namespace browser::offscreen
