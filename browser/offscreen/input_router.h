// The input logic of the off-screen view, apart from any window system:
// click counting, Shift-drag tilt, the popup hit test and offset, and which
// events go to the page's host. The GTK window feeds it; tests feed it too.
#pragma once

#include <cstdint>
#include <functional>

#include "browser/offscreen/click_counter.h"
#include "browser/offscreen/input_events.h"
#include "browser/offscreen/popup_geometry.h"

namespace browser::offscreen {

// Where input for the page goes (the main browser's host).
class OffscreenHost {
 public:
  virtual ~OffscreenHost() = default;
  virtual void SendMouseClickEvent(const MouseEvent& event, MouseButton button, bool mouse_up,
                                   int click_count) = 0;
  virtual void SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) = 0;
  // Deltas in wheel units: 120 per notch, positive away from the user / right.
  virtual void SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y) = 0;
  virtual void SendKeyEvent(const KeyEvent& event) = 0;
  virtual void SendFocusEvent(bool focus) = 0;
  virtual void SendCaptureLostEvent() = 0;
};

// Tilt of the drawn page in degrees, changed by Shift-dragging.
struct Tilt {
  float spin_x = 0;
  float spin_y = 0;
};

// Where the popup is drawn and where the page put it.
struct PopupPlacement {
  PopupRect drawn;
  PopupRect reported;
};

class InputRouter {
 public:
  // |host| gives the host or null (no main browser: input stays local).
  InputRouter(DoubleClickSettings settings, std::function<OffscreenHost*()> host,
              std::function<PopupPlacement()> popup, Tilt* tilt,
              std::function<void()> request_render);

  void ButtonDown(MouseButton button, int x, int y, guint state, uint32_t time_ms);
  void ButtonUp(MouseButton button, int x, int y, guint state, uint32_t time_ms);
  void Motion(int x, int y, guint state, uint32_t time_ms);
  void Leave(int x, int y, guint state, uint32_t time_ms);
  // |delta| in wheel units, positive away from the user.
  void Wheel(int x, int y, int delta, guint state);
  void Key(KeyEventType type, guint keyval, guint16 hardware_keycode, guint state,
           uint32_t time_ms);
  void Focus(bool focus);
  void CaptureLost();

  bool rotating() const { return rotating_; }
  int click_count() const { return clicks_.click_count(); }

 private:
  MouseEvent PageEvent(int x, int y, guint state, uint32_t time_ms, bool with_offset) const;

  ClickCounter clicks_;
  std::function<OffscreenHost*()> host_;
  std::function<PopupPlacement()> popup_;
  Tilt* tilt_;
  std::function<void()> request_render_;
  bool rotating_ = false;
  int rotate_last_x_ = 0;
  int rotate_last_y_ = 0;
  bool mouse_down_on_view_ = false;
};

}  // namespace browser::offscreen
