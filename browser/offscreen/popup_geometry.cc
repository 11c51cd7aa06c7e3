/*
 * Computes where the popup is drawn, then uses the gap between drawn and reported places to shift
 * points or drop releases.
 */
#include "browser/offscreen/popup_geometry.h"

#include <algorithm>

namespace browser::offscreen {

PopupRect FitPopupInView(const PopupRect& reported, int view_width, int view_height) {
  PopupRect rect = reported;
  rect.x = std::max(rect.x, 0);
  rect.y = std::max(rect.y, 0);
  if (rect.x + rect.width > view_width) rect.x = view_width - rect.width;
  if (rect.y + rect.height > view_height) rect.y = view_height - rect.height;
  // A popup larger than the view was just given a negative corner; raising it again keeps the top
  // left visible and lets the far side run over.
  rect.x = std::max(rect.x, 0);
  rect.y = std::max(rect.y, 0);
  return rect;
}

bool IsOverPopup(const PopupRect& popup, int x, int y) {
  return x >= popup.x && x < popup.x + popup.width && y >= popup.y && y < popup.y + popup.height;
}

void ApplyPopupOffset(const PopupRect& drawn, const PopupRect& reported, int* x, int* y) {
  // The drawn place is tested, since that is where the pointer meets the popup.
  if (!IsOverPopup(drawn, *x, *y)) return;
  *x += reported.x - drawn.x;
  *y += reported.y - drawn.y;
}

bool DropsRelease(bool pressed_on_view, const PopupRect& drawn, const PopupRect& reported, int x,
                  int y) {
  // For a popup that was not moved both places agree, so the release may go through.
  return pressed_on_view && IsOverPopup(drawn, x, y) &&
         (drawn.x != reported.x || drawn.y != reported.y);
}

PopupRect PopupUploadRect(const PopupRect& drawn, int image_width, int image_height, int view_width,
                          int view_height) {
  PopupRect rect{drawn.x, drawn.y, image_width, image_height};
  if (rect.x + rect.width > view_width) rect.width = view_width - rect.x;
  if (rect.y + rect.height > view_height) rect.height = view_height - rect.y;
  return rect;
}

}  // namespace browser::offscreen
