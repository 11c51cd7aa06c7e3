// The picture of an open select list, drawn by the program since the page's
// own popup cannot show off-screen: one row per item, the highlighted row
// marked, disabled items grey, a thin frame.
#pragma once

#include <cairo.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace browser::offscreen {

class OptionListImage {
 public:
  // Draws the items of |menu|, at least |min_width| wide, with row
  // |highlighted| marked (-1: none).
  void Draw(WebKitOptionMenu* menu, int min_width, int highlighted);
  void Clear();

  // Null while nothing is drawn.
  cairo_surface_t* surface() const { return surface_.get(); }
  int width() const;
  int height() const;
  // The row under |y| pixels below the list's top (may be past the last).
  int RowAt(int y) const;

 private:
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_{
      nullptr, cairo_surface_destroy};
  int row_height_ = 0;
};

// The row the page marks as selected, or -1.
int SelectedRow(WebKitOptionMenu* menu);

}  // namespace browser::offscreen
