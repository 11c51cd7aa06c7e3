/*
 * Decides for each input whether it tilts the drawn page or goes to the host. A press with Shift
 * starts a tilt, which takes motion until the next release; otherwise ButtonDown stores the click
 * count and where the press began, and ButtonUp uses both. Host and popup placement are asked for
 * through callbacks at each use, so a host that is absent just means the input is not forwarded.
 */
#include "browser/offscreen/input_router.h"

namespace browser::offscreen {

InputRouter::InputRouter(DoubleClickSettings settings, std::function<OffscreenHost*()> host,
                         std::function<PopupPlacement()> popup, Tilt* tilt,
                         std::function<void()> request_render)
    : clicks_(settings),
      host_(std::move(host)),
      popup_(std::move(popup)),
      tilt_(tilt),
      request_render_(std::move(request_render)) {}

MouseEvent InputRouter::PageEvent(int x, int y, guint state, uint32_t time_ms,
                                  bool with_offset) const {
  // x and y are local copies, so the shift from the drawn to the reported popup position leaves
  // the caller's coordinates alone.
  if (with_offset) {
    const PopupPlacement popup = popup_();
    ApplyPopupOffset(popup.drawn, popup.reported, &x, &y);
  }
  return {x, y, MouseModifiers(state), time_ms};
}

void InputRouter::ButtonDown(MouseButton button, int x, int y, guint state, uint32_t time_ms) {
  if (state & GDK_SHIFT_MASK) {
    // Shift-drag tilts the drawn page; the page hears nothing of it.
    rotating_ = true;
    rotate_last_x_ = x;
    rotate_last_y_ = y;
    return;
  }
  // Counted before the host is looked up, so the click count stays right without a host. Shift
  // presses have already returned and are not counted.
  const int count = clicks_.OnButtonDown(button, x, y, time_ms);
  OffscreenHost* host = host_();
  if (!host) return;
  // The hit test takes the raw position, since it compares with where the popup is drawn; only the
  // event sent gets the offset.
  mouse_down_on_view_ = !IsOverPopup(popup_().drawn, x, y);
  host->SendMouseClickEvent(PageEvent(x, y, state, time_ms, true), button, false, count);
}

void InputRouter::ButtonUp(MouseButton button, int x, int y, guint state, uint32_t time_ms) {
  // The tilt ends on the release of any button, even if Shift was let go earlier, and the page
  // springs back to zero.
  if (rotating_) {
    rotating_ = false;
    tilt_->spin_x = 0;
    tilt_->spin_y = 0;
    request_render_();
    return;
  }
  OffscreenHost* host = host_();
  if (!host) return;
  // Read again because the popup may have opened, moved or closed since the press.
  const PopupPlacement popup = popup_();
  if (DropsRelease(mouse_down_on_view_, popup.drawn, popup.reported, x, y)) return;
  host->SendMouseClickEvent(PageEvent(x, y, state, time_ms, true), button, true,
                            clicks_.click_count());
}

void InputRouter::Motion(int x, int y, guint state, uint32_t time_ms) {
  clicks_.OnMoveOrLeave(x, y, time_ms);
  if (rotating_) {
    // One pixel is one degree, measured from the previous motion: going from x 100 to 110 lowers
    // spin_x by 10.
    tilt_->spin_x -= static_cast<float>(x - rotate_last_x_);
    tilt_->spin_y -= static_cast<float>(y - rotate_last_y_);
    rotate_last_x_ = x;
    rotate_last_y_ = y;
    request_render_();
    return;
  }
  if (OffscreenHost* host = host_())
    host->SendMouseMoveEvent(PageEvent(x, y, state, time_ms, true), false);
}

void InputRouter::Leave(int x, int y, guint state, uint32_t time_ms) {
  clicks_.OnMoveOrLeave(x, y, time_ms);
  // The pointer is outside the view, so its position is passed on without popup offset.
  if (OffscreenHost* host = host_())
    host->SendMouseMoveEvent(PageEvent(x, y, state, time_ms, false), true);
}

void InputRouter::Wheel(int x, int y, int delta, guint state) {
  OffscreenHost* host = host_();
  if (!host) return;
  const MouseEvent event = PageEvent(x, y, state, 0, true);
  // Shift turns the wheel sideways: a delta of 120 is sent as delta_x 120 and delta_y 0, which
  // means right.
  if (state & GDK_SHIFT_MASK)
    host->SendMouseWheelEvent(event, delta, 0);
  else
    host->SendMouseWheelEvent(event, 0, delta);
}

void InputRouter::Key(KeyEventType type, guint keyval, guint16 hardware_keycode, guint state,
                      uint32_t time_ms) {
  if (OffscreenHost* host = host_())
    host->SendKeyEvent({type, keyval, hardware_keycode, KeyModifiers(state, keyval), time_ms});
}

void InputRouter::Focus(bool focus) {
  if (OffscreenHost* host = host_()) host->SendFocusEvent(focus);
}

void InputRouter::CaptureLost() {
  // The page never saw the press that began a tilt, so it has no capture to lose.
  if (rotating_) return;
  if (OffscreenHost* host = host_()) host->SendCaptureLostEvent();
}

}  // namespace browser::offscreen
