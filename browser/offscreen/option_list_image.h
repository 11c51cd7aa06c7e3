// The picture of an open select list, drawn by the program since the page's
// own popup cannot show off-screen: one row per item, the highlighted row
// marked, disabled items grey, a thin frame; a list longer than the view
// shows a window of its rows with a bar telling where it is.
#pragma once

#include <cairo.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "browser/offscreen/option_list_scroll.h"

namespace browser::offscreen {

class OptionListImage {
 public:
  // Height of one row in pixels.
  static int RowHeight();
  // Draws the rows of |menu| that |scroll| shows, at least |min_width| wide,
  // with row |highlighted| marked (-1: none).
  void Draw(WebKitOptionMenu* menu, int min_width, int highlighted, const OptionListScroll& scroll);
  void Clear();

  // Null while nothing is drawn.
  cairo_surface_t* surface() const { return surface_.get(); }
  int width() const;
  int height() const;
  // The shown row under |y| pixels below the list's top (0: the top one).
  int RowAt(int y) const;

 private:
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_{
      nullptr, cairo_surface_destroy};
  int row_height_ = 0;
};

// The row the page marks as selected, or -1.
int SelectedRow(WebKitOptionMenu* menu);

}  // namespace browser::offscreen
