// The keyboard of an engine dialog drawn over the page (alert, confirm,
// prompt, the leave-page question), as a modal dialog on the screen takes
// it: Tab and Shift+Tab move the focus round its field and buttons, Return
// presses the focused button (from the field: the dialog's default one),
// everything else (Escape, Space, typing) goes to the focused widget. Pure logic.
#pragma once

#include <gdk/gdk.h>

namespace browser::offscreen {

enum class DialogKeyAction { kPass, kFocusNext, kFocusPrevious, kPress };

// What the press of |keyval| with modifier |state| does in a dialog.
DialogKeyAction DialogKey(guint keyval, guint state);

// The widget to focus among |count| in focus order when moving |step| (+1 or
// -1) from |current| (-1: none has the focus), round past either end.
int CycleFocus(int current, int count, int step);

}  // namespace browser::offscreen
