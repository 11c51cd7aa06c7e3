/*
 * Translates between GDK's state masks, key values and button numbers and the program's own flags
 * and buttons. Mouse and key conversion start from the same lock and modifier bits, then add held
 * buttons or the key's position. GdkStateFromFlags and GdkButtonNumber go the other way when
 * events are built for the page.
 */
#include "browser/offscreen/input_events.h"

namespace browser::offscreen {
namespace {

// Bits shared by mouse and key events.
uint32_t CommonModifiers(guint state) {
  // Mod1 counts as Alt and Mod2 as Num Lock, the usual X layout. Shift with Control, state 1 | 4 =
  // 5, gives flags 2 | 4 = 6.
  uint32_t flags = 0;
  if (state & GDK_LOCK_MASK) flags |= EVENTFLAG_CAPS_LOCK_ON;
  if (state & GDK_SHIFT_MASK) flags |= EVENTFLAG_SHIFT_DOWN;
  if (state & GDK_CONTROL_MASK) flags |= EVENTFLAG_CONTROL_DOWN;
  if (state & GDK_MOD1_MASK) flags |= EVENTFLAG_ALT_DOWN;
  if (state & GDK_MOD2_MASK) flags |= EVENTFLAG_NUM_LOCK_ON;
  return flags;
}

bool IsKeypadKey(guint keyval) {
  // The range relies on keysym order: between these ends lie the keypad's digits, operators and
  // Enter, and the navigation keys it sends with Num Lock off.
  return (keyval >= GDK_KEY_KP_Space && keyval <= GDK_KEY_KP_9) || keyval == GDK_KEY_Num_Lock ||
         keyval == GDK_KEY_Clear;
}

}  // namespace

uint32_t MouseModifiers(guint state) {
  uint32_t flags = CommonModifiers(state);
  // GDK reports the state from just before an event, so a first left press lacks the left button
  // flag while its release has it.
  if (state & GDK_BUTTON1_MASK) flags |= EVENTFLAG_LEFT_MOUSE_BUTTON;
  if (state & GDK_BUTTON2_MASK) flags |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
  if (state & GDK_BUTTON3_MASK) flags |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
  return flags;
}

uint32_t KeyModifiers(guint state, guint keyval) {
  uint32_t flags = CommonModifiers(state);
  if (IsKeypadKey(keyval)) flags |= EVENTFLAG_IS_KEY_PAD;
  // The side comes from the key itself, not the state: pressing right Shift alone arrives with
  // state 0 and gives only 2048.
  switch (keyval) {
    case GDK_KEY_Shift_L:
    case GDK_KEY_Control_L:
    case GDK_KEY_Alt_L:
    case GDK_KEY_Super_L:
      flags |= EVENTFLAG_IS_LEFT;
      break;
    case GDK_KEY_Shift_R:
    case GDK_KEY_Control_R:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Super_R:
      flags |= EVENTFLAG_IS_RIGHT;
      break;
    default:
      break;
  }
  return flags;
}

guint GdkStateFromFlags(uint32_t flags) {
  guint state = 0;
  if (flags & EVENTFLAG_CAPS_LOCK_ON) state |= GDK_LOCK_MASK;
  if (flags & EVENTFLAG_SHIFT_DOWN) state |= GDK_SHIFT_MASK;
  if (flags & EVENTFLAG_CONTROL_DOWN) state |= GDK_CONTROL_MASK;
  if (flags & EVENTFLAG_ALT_DOWN) state |= GDK_MOD1_MASK;
  if (flags & EVENTFLAG_NUM_LOCK_ON) state |= GDK_MOD2_MASK;
  if (flags & EVENTFLAG_LEFT_MOUSE_BUTTON) state |= GDK_BUTTON1_MASK;
  if (flags & EVENTFLAG_MIDDLE_MOUSE_BUTTON) state |= GDK_BUTTON2_MASK;
  if (flags & EVENTFLAG_RIGHT_MOUSE_BUTTON) state |= GDK_BUTTON3_MASK;
  return state;
}

MouseButton ButtonFromGdk(guint button) {
  switch (button) {
    case GDK_BUTTON_PRIMARY:
      return MouseButton::kLeft;
    case GDK_BUTTON_MIDDLE:
      return MouseButton::kMiddle;
    case GDK_BUTTON_SECONDARY:
      return MouseButton::kRight;
    // Extra buttons, such as 8 for back, all become kNone, which GdkButtonNumber turns into 0, so
    // their number does not survive the round trip.
    default:
      return MouseButton::kNone;
  }
}

guint GdkButtonNumber(MouseButton button) {
  switch (button) {
    case MouseButton::kLeft:
      return GDK_BUTTON_PRIMARY;
    case MouseButton::kMiddle:
      return GDK_BUTTON_MIDDLE;
    case MouseButton::kRight:
      return GDK_BUTTON_SECONDARY;
    case MouseButton::kNone:
      break;
  }
  return 0;
}

}  // namespace browser::offscreen
