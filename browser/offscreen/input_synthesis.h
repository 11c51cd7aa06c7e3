// GDK events made for the page's view from the off-screen view's input:
// each is addressed to |window| (the view's window, which gets a reference
// of its own) and marked as sent, with the seat's pointer or keyboard.
#pragma once

#include <gdk/gdk.h>

#include "browser/offscreen/input_events.h"

namespace browser::offscreen {

// |time| in place of the event's own: the click series is the caller's.
GdkEvent* NewButtonEvent(GdkWindow* window, const MouseEvent& event, MouseButton button,
                         bool mouse_up, guint32 time);
GdkEvent* NewMotionEvent(GdkWindow* window, const MouseEvent& event);
GdkEvent* NewLeaveEvent(GdkWindow* window, const MouseEvent& event);
// Null when both deltas are zero.
GdkEvent* NewScrollEvent(GdkWindow* window, const MouseEvent& event, int delta_x, int delta_y);
GdkEvent* NewKeyEvent(GdkWindow* window, const KeyEvent& event);
// |window| may be null.
GdkEvent* NewFocusEvent(GdkWindow* window, bool focus);

// GDK follows the second and third press of a series with a double or
// triple press event. Our click counter already covers them, and the page
// drops a press that such an event follows in the queue, so it goes.
void DropQueuedMultiPress();

}  // namespace browser::offscreen
