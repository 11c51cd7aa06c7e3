/*
 * Lets a window draw one complete frame, then freezes its updates until the page has painted, the
 * time limit fires or the window is unrealized. The steps are chained by signals: the first draw
 * leads to the frame clock's after-paint, where hold_ decides whether to freeze. Those endings and
 * the destructor all go through Open, which drops the handlers and timer before it thaws.
 */
#include "browser/first_paint_gate.h"

namespace browser {

FirstPaintGate::FirstPaintGate(GtkWidget* window, guint limit_ms)
    : window_(window), limit_ms_(limit_ms) {
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  g_signal_connect_after(window_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(window_, "unrealize", G_CALLBACK(OnUnrealize), this);
}

FirstPaintGate::~FirstPaintGate() {
  Open();
  if (window_)
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

void FirstPaintGate::Open() {
  Disconnect();
  Apply(hold_.Finish());
}

// Freezing waits for the end of the frame, so the first frame is complete.
gboolean FirstPaintGate::OnDraw(GtkWidget* widget, cairo_t*, gpointer data) {
  auto* self = static_cast<FirstPaintGate*>(data);
  // One draw is enough; staying connected would hook the clock again on each later frame.
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(OnDraw), self);
  self->clock_ = gtk_widget_get_frame_clock(widget);
  if (self->clock_) {
    // Referenced because Disconnect needs the clock later, when the widget may have let go of it.
    g_object_ref(self->clock_);
    g_signal_connect(self->clock_, "after-paint", G_CALLBACK(OnAfterPaint), self);
  }
  return FALSE;
}

void FirstPaintGate::OnAfterPaint(GdkFrameClock* clock, gpointer data) {
  auto* self = static_cast<FirstPaintGate*>(data);
  g_signal_handlers_disconnect_by_data(clock, self);
  self->Apply(self->hold_.OnFirstFrameDrawn());
}

void FirstPaintGate::OnUnrealize(GtkWidget*, gpointer data) {
  static_cast<FirstPaintGate*>(data)->Open();
}

gboolean FirstPaintGate::OnTimeLimit(gpointer data) {
  auto* self = static_cast<FirstPaintGate*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so the id is cleared first to keep Disconnect from
  // removing it again.
  self->timer_ = 0;
  self->Open();
  return G_SOURCE_REMOVE;
}

void FirstPaintGate::Apply(RedrawHold::Action action) {
  if (action == RedrawHold::Action::kHold) {
    GdkWindow* gdk_window = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gdk_window) {
      hold_.Finish();
      return;
    }
    // The reference keeps the GDK window alive until the matching thaw.
    held_ = GDK_WINDOW(g_object_ref(gdk_window));
    gdk_window_freeze_updates(held_);
    timer_ = g_timeout_add(limit_ms_, OnTimeLimit, this);
  } else if (action == RedrawHold::Action::kRelease && held_) {
    // Thawing schedules the redraws that waited.
    gdk_window_thaw_updates(held_);
    g_clear_object(&held_);
  }
}

void FirstPaintGate::Disconnect() {
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
  if (clock_) {
    g_signal_handlers_disconnect_by_data(clock_, this);
    g_clear_object(&clock_);
  }
  if (timer_) {
    g_source_remove(timer_);
    timer_ = 0;
  }
}

}  // namespace browser
