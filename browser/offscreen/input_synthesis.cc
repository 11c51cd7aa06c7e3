/*
 * Builds GDK events from the neutral mouse, key and focus events, ready to be delivered to a given
 * window. Each builder allocates the event, fills in its fields, marks it as sent and attaches the
 * default seat's pointer or keyboard. The caller owns the result and releases it with
 * gdk_event_free, which also drops the window reference and the key text. DropQueuedMultiPress
 * works on GDK's own queue instead.
 */
#include "browser/offscreen/input_synthesis.h"

#include <cstring>

namespace browser::offscreen {
namespace {

GdkDevice* Pointer() {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
}

GdkDevice* Keyboard() {
  return gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
}

// The fields every pointer event shares (button, motion, crossing, scroll).
template <typename PointerEvent>
void FillPointer(PointerEvent* e, GdkWindow* window, const MouseEvent& event, guint32 time) {
  // gdk_event_free unreferences the window; without this extra reference every event would cost
  // the window one of its owner's.
  e->window = GDK_WINDOW(g_object_ref(window));
  e->send_event = TRUE;
  e->time = time;
  e->x = event.x;
  e->y = event.y;
  e->x_root = event.x;
  e->y_root = event.y;
  e->state = GdkStateFromFlags(event.modifiers);
}

GdkEvent* FromPointer(GdkEvent* synthesized, bool with_source) {
  // GTK expects input events to carry a device and warns about those that have none.
  gdk_event_set_device(synthesized, Pointer());
  if (with_source) gdk_event_set_source_device(synthesized, Pointer());
  return synthesized;
}

}  // namespace

// The time is a separate argument, so the caller can give the page another time than the one in
// the event.
GdkEvent* NewButtonEvent(GdkWindow* window, const MouseEvent& event, MouseButton button,
                         bool mouse_up, guint32 time) {
  GdkEvent* synthesized = gdk_event_new(mouse_up ? GDK_BUTTON_RELEASE : GDK_BUTTON_PRESS);
  FillPointer(&synthesized->button, window, event, time);
  synthesized->button.button = GdkButtonNumber(button);
  return FromPointer(synthesized, true);
}

GdkEvent* NewMotionEvent(GdkWindow* window, const MouseEvent& event) {
  GdkEvent* synthesized = gdk_event_new(GDK_MOTION_NOTIFY);
  FillPointer(&synthesized->motion, window, event, event.time_ms);
  return FromPointer(synthesized, true);
}

GdkEvent* NewLeaveEvent(GdkWindow* window, const MouseEvent& event) {
  GdkEvent* synthesized = gdk_event_new(GDK_LEAVE_NOTIFY);
  FillPointer(&synthesized->crossing, window, event, event.time_ms);
  synthesized->crossing.mode = GDK_CROSSING_NORMAL;
  synthesized->crossing.detail = GDK_NOTIFY_ANCESTOR;
  return FromPointer(synthesized, false);
}

GdkEvent* NewScrollEvent(GdkWindow* window, const MouseEvent& event, int delta_x, int delta_y) {
  // Callers must expect null here: with no movement there is no direction to report.
  if (delta_x == 0 && delta_y == 0) return nullptr;
  GdkEvent* synthesized = gdk_event_new(GDK_SCROLL);
  GdkEventScroll* s = &synthesized->scroll;
  FillPointer(s, window, event, GDK_CURRENT_TIME);
  // Only a direction is sent, so the size of the delta is lost, and vertical wins if both are set:
  // delta_y -120 with delta_x 120 scrolls down.
  if (delta_y != 0)
    s->direction = delta_y > 0 ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
  else
    s->direction = delta_x > 0 ? GDK_SCROLL_RIGHT : GDK_SCROLL_LEFT;
  return FromPointer(synthesized, true);
}

GdkEvent* NewKeyEvent(GdkWindow* window, const KeyEvent& event) {
  GdkEvent* synthesized =
      gdk_event_new(event.type == KeyEventType::kKeyUp ? GDK_KEY_RELEASE : GDK_KEY_PRESS);
  GdkEventKey* k = &synthesized->key;
  k->window = GDK_WINDOW(g_object_ref(window));
  k->send_event = TRUE;
  k->time = event.time_ms;
  k->state = GdkStateFromFlags(event.modifiers);
  k->keyval = event.keyval;
  k->hardware_keycode = event.hardware_keycode;
  // Zero for keys without a character, such as Shift or the arrows; the text is then empty and the
  // length 0.
  const gunichar character = gdk_keyval_to_unicode(event.keyval);
  // g_unichar_to_utf8 writes at most 6 bytes and no terminator, so the zero fill ends the string.
  // U+00E9 gives two bytes and length 2.
  gchar text[8] = {0};
  if (character) g_unichar_to_utf8(character, text);
  // Must be on the heap, because gdk_event_free frees it with g_free.
  k->string = g_strdup(text);
  k->length = static_cast<gint>(std::strlen(text));
  gdk_event_set_device(synthesized, Keyboard());
  return synthesized;
}

GdkEvent* NewFocusEvent(GdkWindow* window, bool focus) {
  GdkEvent* synthesized = gdk_event_new(GDK_FOCUS_CHANGE);
  // Unlike the other builders, this one accepts a null window.
  synthesized->focus_change.window = window ? GDK_WINDOW(g_object_ref(window)) : nullptr;
  synthesized->focus_change.send_event = TRUE;
  synthesized->focus_change.in = focus;
  gdk_event_set_device(synthesized, Keyboard());
  return synthesized;
}

void DropQueuedMultiPress() {
  // Peeking returns a copy, so the copy is freed below whatever its type, and the queued event
  // separately when it is removed. Only the front event is examined: after a double click that can
  // be the GDK_2BUTTON_PRESS that GDK adds behind the second press.
  GdkEvent* next = gdk_event_peek();
  if (!next) return;
  if (next->type == GDK_2BUTTON_PRESS || next->type == GDK_3BUTTON_PRESS) {
    if (GdkEvent* queued = gdk_event_get()) gdk_event_free(queued);
  }
  gdk_event_free(next);
}

}  // namespace browser::offscreen
