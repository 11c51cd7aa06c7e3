// Engine-neutral input events of the off-screen view and their modifier
// flags, converted from and back to GDK state. The flag values are those
// the rest of the program speaks (caps lock 1 ... is-right 2048).
#pragma once

#include <gdk/gdk.h>

#include <cstdint>

#include "browser/offscreen/click_counter.h"

namespace browser::offscreen {

enum EventFlags : uint32_t {
  EVENTFLAG_NONE = 0,
  EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
  EVENTFLAG_SHIFT_DOWN = 1 << 1,
  EVENTFLAG_CONTROL_DOWN = 1 << 2,
  EVENTFLAG_ALT_DOWN = 1 << 3,
  EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
  EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
  EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
  EVENTFLAG_NUM_LOCK_ON = 1 << 8,
  EVENTFLAG_IS_KEY_PAD = 1 << 9,
  EVENTFLAG_IS_LEFT = 1 << 10,
  EVENTFLAG_IS_RIGHT = 1 << 11,
};

struct MouseEvent {
  int x = 0;
  int y = 0;
  uint32_t modifiers = 0;
  uint32_t time_ms = 0;
};

enum class KeyEventType { kRawKeyDown, kKeyUp };

struct KeyEvent {
  KeyEventType type = KeyEventType::kRawKeyDown;
  guint keyval = 0;
  guint16 hardware_keycode = 0;
  uint32_t modifiers = 0;
  uint32_t time_ms = 0;
};

// Flags of a mouse event with GDK |state|: lock keys, Shift, Control, Alt
// and the held buttons.
uint32_t MouseModifiers(guint state);
// Flags of a key event: lock keys, Shift, Control, Alt, and where the key
// sits (keypad, left or right of a pair) by its |keyval|.
uint32_t KeyModifiers(guint state, guint keyval);
// The GDK state that carries |flags| (the inverse of the two above for the
// state bits; position flags have no state).
guint GdkStateFromFlags(uint32_t flags);

// The mouse button of a GDK button number; kNone for others.
MouseButton ButtonFromGdk(guint button);
guint GdkButtonNumber(MouseButton button);

}  // namespace browser::offscreen
