/*
 * Paints the visible rows of a select list into a cairo image and answers questions about that
 * image. Draw measures the labels on a scratch surface, sizes the image, then paints background,
 * rows, scroll bar and frame in that order. The picture is a snapshot: after the highlight or the
 * scroll position changes, Draw has to run again.
 */
#include "browser/offscreen/option_list_image.h"

#include <algorithm>

namespace browser::offscreen {
namespace {

constexpr int kPadding = 8;
constexpr double kFontSize = 13;
constexpr int kScrollBarWidth = 4;

const char* Label(WebKitOptionMenu* menu, guint row) {
  return webkit_option_menu_item_get_label(webkit_option_menu_get_item(menu, row));
}

// The list's width: the anchor's, or the widest label with padding.
int MeasureWidth(cairo_t* cr, WebKitOptionMenu* menu, int min_width) {
  // Starting from min_width, a menu without items keeps that width. A label 60.7 wide needs 60 + 2
  // * 8 = 76.
  int width = min_width;
  for (guint i = 0; i < webkit_option_menu_get_n_items(menu); ++i) {
    cairo_text_extents_t text;
    cairo_text_extents(cr, Label(menu, i), &text);
    width = std::max(width, static_cast<int>(text.x_advance) + 2 * kPadding);
  }
  return width;
}

void DrawRow(cairo_t* cr, WebKitOptionMenu* menu, guint row, int top, int width, int row_height,
             double ascent, bool highlighted) {
  // The highlight is tested first, so a marked row is white on blue even when it is disabled.
  if (highlighted) {
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
    cairo_rectangle(cr, 0, top, width, row_height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
  } else {
    const bool enabled = webkit_option_menu_item_is_enabled(webkit_option_menu_get_item(menu, row));
    const double grey = enabled ? 0 : 0.6;
    cairo_set_source_rgb(cr, grey, grey, grey);
  }
  // cairo places text by its baseline, hence the ascent. The 3 pixels above it are half of the 6
  // that RowHeight adds.
  cairo_move_to(cr, kPadding, top + 3 + ascent);
  cairo_show_text(cr, Label(menu, row));
}

// Where the shown rows lie in the whole list, along the right edge.
void DrawScrollBar(cairo_t* cr, int width, int height, int first, int shown, int count) {
  cairo_set_source_rgba(cr, 0.3, 0.3, 0.3, 0.6);
  // The cast comes first so that the divisions are not cut to integers. With height 600, first 50,
  // shown 30 and count 100 the bar starts at 300 and is 180 high.
  cairo_rectangle(cr, width - kScrollBarWidth - 1, static_cast<double>(height) * first / count,
                  kScrollBarWidth, std::max(4.0, static_cast<double>(height) * shown / count));
  cairo_fill(cr);
}

}  // namespace

int OptionListImage::RowHeight() {
  // Font extents need a context, and a 1 x 1 surface is enough to get one.
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(probe);
  cairo_set_font_size(cr, kFontSize);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  cairo_destroy(cr);
  cairo_surface_destroy(probe);
  return static_cast<int>(font.height) + 6;
}

void OptionListImage::Draw(WebKitOptionMenu* menu, int min_width, int highlighted,
                           const OptionListScroll& scroll) {
  Clear();
  const int count = static_cast<int>(webkit_option_menu_get_n_items(menu));
  // Measure on a scratch surface, then draw the list.
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(probe);
  cairo_set_font_size(cr, kFontSize);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  row_height_ = RowHeight();
  const int width = MeasureWidth(cr, menu, min_width);
  cairo_destroy(cr);
  cairo_surface_destroy(probe);

  const int shown = std::min(scroll.visible(), count - scroll.first());
  // At least one pixel high, so an empty menu still gives a valid image.
  const int height = std::max<int>(1, shown * row_height_);
  surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cr = cairo_create(surface_.get());
  // The font size belongs to the context, so it is set again; otherwise the text would not match
  // the measured widths.
  cairo_set_font_size(cr, kFontSize);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (int i = 0; i < shown; ++i) {
    const int row = scroll.RowAt(i);
    DrawRow(cr, menu, static_cast<guint>(row), i * row_height_, width, row_height_, font.ascent,
            row == highlighted);
  }
  if (shown < count) DrawScrollBar(cr, width, height, scroll.first(), shown, count);
  cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
  // The half pixel offset puts the one pixel line exactly on the outermost pixels. It is drawn
  // last so that no row covers it.
  cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_destroy(cr);
  // Needed before the pixels are read directly from the surface.
  cairo_surface_flush(surface_.get());
}

void OptionListImage::Clear() { surface_.reset(); }

int OptionListImage::width() const {
  return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0;
}

int OptionListImage::height() const {
  return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0;
}

// The lower bound of 1 avoids a division by zero before the first Draw. The result is a row of the
// image, not of the list, and is not limited to the rows shown.
int OptionListImage::RowAt(int y) const { return y / std::max(row_height_, 1); }

int SelectedRow(WebKitOptionMenu* menu) {
  for (guint i = 0; i < webkit_option_menu_get_n_items(menu); ++i) {
    if (webkit_option_menu_item_is_selected(webkit_option_menu_get_item(menu, i)))
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace browser::offscreen
