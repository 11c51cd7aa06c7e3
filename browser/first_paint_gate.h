// Keeps a window from redrawing between its first frame and its page's first
// painted content (at most |limit_ms|); see RedrawHold for why. UI thread.
#pragma once

#include <gtk/gtk.h>

#include "browser/redraw_hold.h"

namespace browser {

class FirstPaintGate {
 public:
  FirstPaintGate(GtkWidget* window, guint limit_ms);
  ~FirstPaintGate();
  FirstPaintGate(const FirstPaintGate&) = delete;
  FirstPaintGate& operator=(const FirstPaintGate&) = delete;

  // The page painted content: the window redraws as usual from now on.
  void Open();

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t*, gpointer data);
  static void OnAfterPaint(GdkFrameClock* clock, gpointer data);
  static void OnUnrealize(GtkWidget* widget, gpointer data);
  static gboolean OnTimeLimit(gpointer data);
  void Apply(RedrawHold::Action action);
  void Disconnect();

  GtkWidget* window_;  // cleared by GLib if the widget goes first
  const guint limit_ms_;
  RedrawHold hold_;
  GdkWindow* held_ = nullptr;  // the window whose updates are frozen, owned
  GdkFrameClock* clock_ = nullptr;
  guint timer_ = 0;
};

}  // namespace browser
