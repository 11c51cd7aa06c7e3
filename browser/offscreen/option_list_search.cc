/*
 * Compares case-folded input with case-folded labels, keeping the prefix, its last time and a
 * same-letter flag between calls.
 */
#include "browser/offscreen/option_list_search.h"

#include <algorithm>

namespace browser::offscreen {
namespace {

std::string Folded(const std::string& text) {
  gchar* folded = g_utf8_casefold(text.c_str(), -1);
  std::string result = folded ? folded : "";
  g_free(folded);
  return result;
}

// The label as the list shows it: leading blanks are not typed.
std::string FoldedLabel(const std::string& label) {
  const char* start = label.c_str();
  while (*start && g_unichar_isspace(g_utf8_get_char_validated(start, -1)))
    start = g_utf8_next_char(start);
  return Folded(start);
}

}  // namespace

int OptionListSearch::Type(gunichar character, uint32_t time_ms,
                           const std::vector<std::string>& labels, const std::vector<bool>& enabled,
                           int highlighted) {
  char utf8[8] = {};
  g_unichar_to_utf8(character, utf8);
  const std::string letter = Folded(utf8);
  // Unsigned subtraction keeps the gap right when the time wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ms.
  if (typed_.empty() || time_ms - last_ms_ > kPauseMs) {
    typed_.clear();
    one_letter_ = true;
  }
  // While the flag holds, the prefix is one letter repeated, so comparing with its start is
  // enough.
  one_letter_ = one_letter_ && (typed_.empty() || typed_.compare(0, letter.size(), letter) == 0);
  typed_ += letter;
  last_ms_ = time_ms;

  // A repeated letter steps past the current row; a longer prefix may keep it.
  const std::string& wanted = one_letter_ ? letter : typed_;
  const int count = static_cast<int>(labels.size());
  // With row 1 marked, b typed again starts at row 2, but b then a starts at row 1.
  const int first = one_letter_ ? highlighted + 1 : std::max(highlighted, 0);
  for (int step = 0; step < count; ++step) {
    // Wraps past the end: with 8 rows, 6 + 3 gives row 1.
    const int row = ((first + step) % count + count) % count;
    // A row without an entry in |enabled| counts as enabled.
    if (row < static_cast<int>(enabled.size()) && !enabled[row]) continue;
    if (FoldedLabel(labels[row]).compare(0, wanted.size(), wanted) == 0) return row;
  }
  return -1;
}

void OptionListSearch::Reset() {
  typed_.clear();
  one_letter_ = true;
  last_ms_ = 0;
}

}  // namespace browser::offscreen
