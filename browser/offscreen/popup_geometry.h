// Where the page's popup widget (an open select list) is drawn and how
// input over it is translated back: the popup keeps its size but is moved
// inside the view, and points over it are shifted to where the page placed
// it. Pure arithmetic.
#pragma once

namespace browser::offscreen {

struct PopupRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const PopupRect&) const = default;
};

// |reported| moved inside a view of |view_width| x |view_height|: x and y
// raised to 0, pulled back from the right and bottom edges, raised to 0
// again. The size never changes.
PopupRect FitPopupInView(const PopupRect& reported, int view_width, int view_height);

// popup.x <= x < popup.x + width, and the same for y.
bool IsOverPopup(const PopupRect& popup, int x, int y);

// A point over |drawn| is shifted by (reported - drawn) so it lands where
// the page put the popup; any other point is left alone.
void ApplyPopupOffset(const PopupRect& drawn, const PopupRect& reported, int* x, int* y);

// A release that follows a press on the view is dropped when it lands over
// a popup that was moved from where the page put it.
bool DropsRelease(bool pressed_on_view, const PopupRect& drawn, const PopupRect& reported, int x,
                  int y);

// The part of a popup image of |image_width| x |image_height| that fits in
// the view when drawn at |drawn|: width and height cut at the view's right
// and bottom edges.
PopupRect PopupUploadRect(const PopupRect& drawn, int image_width, int image_height, int view_width,
                          int view_height);

}  // namespace browser::offscreen
