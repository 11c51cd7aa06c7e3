/*
 * Turns a key press into an action without keeping state; the movement keys share one search for
 * an enabled row, and finding none makes the key ignored.
 */
#include "browser/offscreen/option_list_keys.h"

namespace browser::offscreen {
namespace {

// The first enabled row from |from| on in steps of |step|, or -1.
int EnabledFrom(const std::vector<bool>& enabled, int from, int step) {
  // Testing both bounds serves either direction, and a start outside the list gives -1 at once.
  for (int row = from; row >= 0 && row < static_cast<int>(enabled.size()); row += step)
    if (enabled[row]) return row;
  return -1;
}

ListKeyResult MoveTo(int row) {
  return row < 0 ? ListKeyResult{} : ListKeyResult{ListKeyAction::kMove, row};
}

}  // namespace

ListKeyResult OptionListKey(guint keyval, const std::vector<bool>& enabled, int highlighted) {
  const int last = static_cast<int>(enabled.size()) - 1;
  switch (keyval) {
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return MoveTo(EnabledFrom(enabled, highlighted + 1, 1));
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      // With nothing marked, -1 - 1 would start outside the list, so Up begins at the last row.
      // Down needs no such case, as -1 + 1 is row 0.
      return MoveTo(EnabledFrom(enabled, highlighted < 0 ? last : highlighted - 1, -1));
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return MoveTo(EnabledFrom(enabled, 0, 1));
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return MoveTo(EnabledFrom(enabled, last, -1));
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_space:
      // The range is checked before |highlighted| is used as an index.
      if (highlighted >= 0 && highlighted <= last && enabled[highlighted])
        return {ListKeyAction::kChoose, highlighted};
      return {ListKeyAction::kClose, -1};
    case GDK_KEY_Escape:
      return {ListKeyAction::kClose, -1};
    default:
      return {};
  }
}

}  // namespace browser::offscreen
