/*
 * Turns key presses into dialog actions and wraps focus indexes, keeping no state.
 */
#include "browser/offscreen/dialog_keys.h"

namespace browser::offscreen {

DialogKeyAction DialogKey(guint keyval, guint state) {
  switch (keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
      // Only Shift is tested, so Control+Tab moves forward too.
      return (state & GDK_SHIFT_MASK) ? DialogKeyAction::kFocusPrevious
                                      : DialogKeyAction::kFocusNext;
    case GDK_KEY_ISO_Left_Tab:  // Shift+Tab as the keyboard reports it
      return DialogKeyAction::kFocusPrevious;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return DialogKeyAction::kPress;
    default:
      return DialogKeyAction::kPass;
  }
}

int CycleFocus(int current, int count, int step) {
  if (count <= 0) return -1;
  if (current < 0 || current >= count) return step > 0 ? 0 : count - 1;
  // A C++ remainder keeps the sign: stepping back from 0 among 3 gives -1, and adding count makes
  // it 2.
  return ((current + step) % count + count) % count;
}

}  // namespace browser::offscreen
