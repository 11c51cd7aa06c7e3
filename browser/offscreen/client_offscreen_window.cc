#include "browser/offscreen/client_offscreen_window.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdio>

#include "browser/offscreen/offscreen_host.h"

namespace browser::offscreen {
namespace {

constexpr int kWheelNotch = 120;
constexpr int kPopupPadding = 8;

DoubleClickSettings DesktopDoubleClick() {
  gint time_ms = 400;
  gint distance = 5;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &time_ms,
               "gtk-double-click-distance", &distance, nullptr);
  return {time_ms, distance};
}

void PostDelayed(int delay_ms, std::function<void()> task) {
  auto* heap_task = new std::function<void()>(std::move(task));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay_ms),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap_task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GdkDevice* Pointer() {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
}

GdkDevice* Keyboard() {
  return gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
}

// GDK follows the second and third press of a series with a double or
// triple press event. Our click counter already covers them, and the page
// drops a press that such an event follows in the queue, so it goes.
void DropQueuedMultiPress() {
  GdkEvent* next = gdk_event_peek();
  if (!next) return;
  if (next->type == GDK_2BUTTON_PRESS || next->type == GDK_3BUTTON_PRESS) {
    if (GdkEvent* queued = gdk_event_get()) gdk_event_free(queued);
  }
  gdk_event_free(next);
}

}  // namespace

ClientOffscreenWindow::ClientOffscreenWindow(const OffscreenOptions& options)
    : options_(options),
      painter_(options.transparent),
      input_(
          DesktopDoubleClick(),
          [this]() -> OffscreenHost* { return view_ ? this : nullptr; },
          [this] { return painter_.popup(); }, painter_.tilt(), [this] { RequestRender(); }),
      scheduler_(PostDelayed, [this] { Render(); }, RenderDelayMs(options.frame_rate)),
      dirty_(cairo_region_create()) {
  area_ = GTK_WIDGET(g_object_ref_sink(gtk_drawing_area_new()));
  gtk_widget_set_can_focus(area_, TRUE);
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                   GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                   GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(area_, "realize", G_CALLBACK(OnRealize), this);
  g_signal_connect(area_, "unrealize", G_CALLBACK(OnUnrealize), this);
  g_signal_connect(area_, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
  g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(area_, "leave-notify-event", G_CALLBACK(OnLeave), this);
  g_signal_connect(area_, "scroll-event", G_CALLBACK(OnScroll), this);
  g_signal_connect(area_, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(area_, "key-release-event", G_CALLBACK(OnKey), this);
  g_signal_connect(area_, "focus-in-event", G_CALLBACK(OnFocus), this);
  g_signal_connect(area_, "focus-out-event", G_CALLBACK(OnFocus), this);
  g_signal_connect(area_, "grab-broken-event", G_CALLBACK(OnGrabBroken), this);
  g_signal_connect(area_, "hierarchy-changed", G_CALLBACK(OnHierarchyChanged), this);

  offscreen_ = gtk_offscreen_window_new();
  g_object_ref_sink(offscreen_);
  if (options_.transparent) {
    // Transparent parts of the page keep their alpha, so the gradient shows.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(offscreen_)))
      gtk_widget_set_visual(offscreen_, rgba);
    gtk_widget_set_app_paintable(offscreen_, TRUE);
  }
  g_signal_connect(offscreen_, "damage-event", G_CALLBACK(OnDamage), this);
  g_signal_connect(offscreen_, "add", G_CALLBACK(OnPageAdded), this);
  g_signal_connect(offscreen_, "notify::title", G_CALLBACK(OnPageTitle), this);
  gtk_widget_show(offscreen_);
}

ClientOffscreenWindow::~ClientOffscreenWindow() {
  CloseOptionMenu();
  ForgetPageWindow();
  DisableGL();
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (toplevel_) g_signal_handlers_disconnect_by_data(toplevel_, this);
  g_signal_handlers_disconnect_by_data(area_, this);
  g_signal_handlers_disconnect_by_data(offscreen_, this);
  gtk_widget_destroy(offscreen_);
  g_object_unref(offscreen_);
  g_object_unref(area_);
  if (frame_) cairo_surface_destroy(frame_);
  cairo_region_destroy(dirty_);
}

// --- GL ---------------------------------------------------------------

bool ClientOffscreenWindow::EnableGL() {
  if (context_) return true;
  GdkWindow* window = gtk_widget_get_window(area_);
  if (!window) return false;
  if (!gdk_window_ensure_native(window)) return false;
  display_ = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(window));
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                      GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 16, None};
  XVisualInfo* visual = glXChooseVisual(display_, DefaultScreen(display_), attributes);
  if (!visual) {
    std::fprintf(stderr, "brellwick: this display offers no OpenGL (GLX) visual; the "
                         "off-screen view cannot be drawn.\n");
    return false;
  }
  colormap_ = XCreateColormap(display_, RootWindow(display_, visual->screen), visual->visual,
                              AllocNone);
  XSetWindowAttributes attrs = {};
  attrs.colormap = colormap_;
  attrs.border_pixel = 0;
  attrs.event_mask = 0;  // input falls through to the drawing area's window
  GtkAllocation size;
  gtk_widget_get_allocation(area_, &size);
  gl_window_ = XCreateWindow(display_, GDK_WINDOW_XID(window), 0, 0,
                             std::max(size.width, 1), std::max(size.height, 1), 0,
                             visual->depth, InputOutput, visual->visual,
                             CWColormap | CWBorderPixel | CWEventMask, &attrs);
  XMapWindow(display_, gl_window_);
  context_ = glXCreateContext(display_, visual, nullptr, True);
  XFree(visual);
  if (!context_ || !glXMakeCurrent(display_, gl_window_, context_)) {
    std::fprintf(stderr, "brellwick: no OpenGL context for the off-screen view.\n");
    DisableGL();
    return false;
  }
  painter_.Initialize();
  return true;
}

void ClientOffscreenWindow::DisableGL() {
  if (!display_) return;
  if (context_) {
    glXMakeCurrent(display_, gl_window_, context_);
    painter_.DeleteTexture();
    glXMakeCurrent(display_, None, nullptr);
    glXDestroyContext(display_, context_);
    context_ = nullptr;
  }
  if (gl_window_) XDestroyWindow(display_, gl_window_);
  if (colormap_) XFreeColormap(display_, colormap_);
  gl_window_ = 0;
  colormap_ = 0;
  display_ = nullptr;
}

void ClientOffscreenWindow::RequestRender() { scheduler_.Request(); }

void ClientOffscreenWindow::UploadPage() {
  cairo_surface_t* page = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(offscreen_));
  if (!page) return;
  GtkAllocation size;
  gtk_widget_get_allocation(offscreen_, &size);
  if (size.width <= 0 || size.height <= 0) return;
  const bool resized = !frame_ || cairo_image_surface_get_width(frame_) != size.width ||
                       cairo_image_surface_get_height(frame_) != size.height;
  if (resized) {
    if (frame_) cairo_surface_destroy(frame_);
    frame_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height);
    cairo_region_destroy(dirty_);
    const cairo_rectangle_int_t whole = {0, 0, size.width, size.height};
    dirty_ = cairo_region_create_rectangle(&whole);
  }
  if (cairo_region_is_empty(dirty_)) return;
  // Copy the damaged parts of the page into our BGRA frame.
  cairo_t* cr = cairo_create(frame_);
  gdk_cairo_region(cr, dirty_);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, page, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(frame_);

  std::vector<PopupRect> rects;
  for (int i = 0; i < cairo_region_num_rectangles(dirty_); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(dirty_, i, &r);
    rects.push_back({r.x, r.y, r.width, r.height});
  }
  cairo_region_destroy(dirty_);
  dirty_ = cairo_region_create();
  painter_.UploadView(cairo_image_surface_get_data(frame_),
                      cairo_image_surface_get_stride(frame_) / 4, size.width, size.height,
                      resized ? std::vector<PopupRect>{} : rects);
  // Put the popup layer back over the new page image.
  if (popup_image_) {
    cairo_surface_flush(popup_image_);
    painter_.UploadPopup(cairo_image_surface_get_data(popup_image_),
                         cairo_image_surface_get_stride(popup_image_) / 4,
                         cairo_image_surface_get_width(popup_image_),
                         cairo_image_surface_get_height(popup_image_));
  }
}

void ClientOffscreenWindow::Render() {
  if (!EnableGL()) return;
  glXMakeCurrent(display_, gl_window_, context_);
  UploadPage();
  painter_.Draw();
  glXSwapBuffers(display_, gl_window_);
}

void ClientOffscreenWindow::SetHidden(bool hidden) {
  if (hidden == hidden_ || !view_) return;
  hidden_ = hidden;
  // Unmapping the page tells it that it is no longer visible.
  if (hidden)
    gtk_widget_hide(offscreen_);
  else
    gtk_widget_show(offscreen_);
}

// --- Window and page signals ---------------------------------------------

void ClientOffscreenWindow::OnRealize(GtkWidget*, gpointer data) {
  static_cast<ClientOffscreenWindow*>(data)->RequestRender();
}

void ClientOffscreenWindow::OnUnrealize(GtkWidget*, gpointer data) {
  static_cast<ClientOffscreenWindow*>(data)->DisableGL();
}

void ClientOffscreenWindow::OnSizeAllocate(GtkWidget*, GdkRectangle* allocation,
                                           gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  // The page follows the drawing area's size.
  gtk_widget_set_size_request(self->offscreen_, allocation->width, allocation->height);
  gtk_window_resize(GTK_WINDOW(self->offscreen_), allocation->width, allocation->height);
  if (self->display_ && self->gl_window_) {
    XResizeWindow(self->display_, self->gl_window_, std::max(allocation->width, 1),
                  std::max(allocation->height, 1));
  }
  self->RequestRender();
}

gboolean ClientOffscreenWindow::OnDraw(GtkWidget*, cairo_t*, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  // Exposed again: the whole page image is drawn anew.
  self->RequestRender();
  return TRUE;
}

gboolean ClientOffscreenWindow::OnDamage(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  const GdkRectangle& area = event->expose.area;
  const cairo_rectangle_int_t rect = {area.x, area.y, area.width, area.height};
  cairo_region_union_rectangle(self->dirty_, &rect);
  self->RequestRender();
  return FALSE;
}

void ClientOffscreenWindow::OnPageAdded(GtkContainer*, GtkWidget* child, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  if (!WEBKIT_IS_WEB_VIEW(child) || self->view_) return;
  self->view_ = WEBKIT_WEB_VIEW(child);
  if (self->options_.transparent) {
    const GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(self->view_, &clear);
  }
  g_signal_connect(child, "destroy", G_CALLBACK(OnViewDestroyed), self);
  g_signal_connect(child, "show-option-menu", G_CALLBACK(OnShowOptionMenu), self);
  if (!self->options_.cursor_change_disabled) {
    g_signal_connect(child, "realize", G_CALLBACK(OnViewRealized), self);
    if (gtk_widget_get_realized(child)) OnViewRealized(child, self);
  }
}

void ClientOffscreenWindow::OnViewRealized(GtkWidget* view, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  GdkWindow* window = gtk_widget_get_window(view);
  if (!window || window == self->page_window_) return;
  self->ForgetPageWindow();
  self->page_window_ = GDK_WINDOW(g_object_ref(window));
  g_signal_connect(window, "notify::cursor", G_CALLBACK(OnPageCursor), self);
}

void ClientOffscreenWindow::OnPageCursor(GObject* page_window, GParamSpec*, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  // The page sets its cursor on its off-screen window; the user sees ours.
  GdkWindow* shown = gtk_widget_get_window(self->area_);
  if (shown) gdk_window_set_cursor(shown, gdk_window_get_cursor(GDK_WINDOW(page_window)));
}

void ClientOffscreenWindow::ForgetPageWindow() {
  if (!page_window_) return;
  g_signal_handlers_disconnect_by_data(page_window_, this);
  g_object_unref(page_window_);
  page_window_ = nullptr;
}

void ClientOffscreenWindow::OnViewDestroyed(GtkWidget*, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  // The main browser is gone: no more input for it, and no more drawing.
  self->CloseOptionMenu();
  self->ForgetPageWindow();
  self->view_ = nullptr;
  self->DisableGL();
}

void ClientOffscreenWindow::OnHierarchyChanged(GtkWidget* widget, GtkWidget*, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!GTK_IS_WINDOW(top) || top == self->toplevel_) return;
  if (self->toplevel_) g_signal_handlers_disconnect_by_data(self->toplevel_, self);
  self->toplevel_ = top;
  g_signal_connect(top, "window-state-event", G_CALLBACK(OnWindowState), self);
  SetHostWindow(GTK_WINDOW(self->offscreen_), GTK_WINDOW(top));
  OnPageTitle(G_OBJECT(self->offscreen_), nullptr, self);
}

void ClientOffscreenWindow::OnPageTitle(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  // Titles of the page land on its off-screen window; the user sees ours.
  const char* title = gtk_window_get_title(GTK_WINDOW(self->offscreen_));
  if (self->toplevel_ && title) gtk_window_set_title(GTK_WINDOW(self->toplevel_), title);
}

gboolean ClientOffscreenWindow::OnWindowState(GtkWidget*, GdkEventWindowState* event,
                                              gpointer data) {
  static_cast<ClientOffscreenWindow*>(data)->SetHidden(event->new_window_state &
                                                       GDK_WINDOW_STATE_ICONIFIED);
  return FALSE;
}

// --- Select lists ---------------------------------------------------------

gboolean ClientOffscreenWindow::OnShowOptionMenu(WebKitWebView*, WebKitOptionMenu* menu,
                                                 GdkEvent*, GdkRectangle* rect, gpointer data) {
  static_cast<ClientOffscreenWindow*>(data)->ShowOptionMenu(menu, *rect);
  return TRUE;
}

void ClientOffscreenWindow::ShowOptionMenu(WebKitOptionMenu* menu, const GdkRectangle& anchor) {
  CloseOptionMenu();
  option_menu_ = WEBKIT_OPTION_MENU(g_object_ref(menu));
  g_signal_connect(menu, "close", G_CALLBACK(OnOptionMenuClosed), this);
  const guint count = webkit_option_menu_get_n_items(menu);
  // Measure, then draw the list: one row per item, the selected one marked.
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(probe);
  cairo_set_font_size(cr, 13);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  popup_row_height_ = static_cast<int>(font.height) + 6;
  int width = anchor.width;
  for (guint i = 0; i < count; ++i) {
    cairo_text_extents_t text;
    cairo_text_extents(cr, webkit_option_menu_item_get_label(webkit_option_menu_get_item(menu, i)),
                       &text);
    width = std::max(width, static_cast<int>(text.x_advance) + 2 * kPopupPadding);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(probe);
  const int height = std::max<int>(1, count * popup_row_height_);
  popup_image_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cr = cairo_create(popup_image_);
  cairo_set_font_size(cr, 13);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (guint i = 0; i < count; ++i) {
    WebKitOptionMenuItem* item = webkit_option_menu_get_item(menu, i);
    const int top = static_cast<int>(i) * popup_row_height_;
    if (webkit_option_menu_item_is_selected(item)) {
      cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
      cairo_rectangle(cr, 0, top, width, popup_row_height_);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
    } else {
      const double grey = webkit_option_menu_item_is_enabled(item) ? 0 : 0.6;
      cairo_set_source_rgb(cr, grey, grey, grey);
    }
    cairo_move_to(cr, kPopupPadding, top + 3 + font.ascent);
    cairo_show_text(cr, webkit_option_menu_item_get_label(item));
  }
  cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
  cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_destroy(cr);
  // The list opens below the select element, where the page puts it.
  painter_.SetPopupSize({anchor.x, anchor.y + anchor.height, width, height});
  RequestRender();
}

void ClientOffscreenWindow::OnOptionMenuClosed(WebKitOptionMenu*, gpointer data) {
  static_cast<ClientOffscreenWindow*>(data)->CloseOptionMenu();
}

void ClientOffscreenWindow::CloseOptionMenu() {
  if (!option_menu_) return;
  WebKitOptionMenu* menu = option_menu_;
  option_menu_ = nullptr;
  g_signal_handlers_disconnect_by_data(menu, this);
  g_object_unref(menu);
  if (popup_image_) cairo_surface_destroy(popup_image_);
  popup_image_ = nullptr;
  painter_.HidePopup();
  // The page under the list shows again.
  if (frame_) {
    const cairo_rectangle_int_t whole = {0, 0, cairo_image_surface_get_width(frame_),
                                         cairo_image_surface_get_height(frame_)};
    cairo_region_union_rectangle(dirty_, &whole);
  }
  RequestRender();
}

bool ClientOffscreenWindow::HandlePopupClick(const MouseEvent& event, bool mouse_up) {
  if (!option_menu_) return false;
  const PopupRect list = painter_.popup().reported;
  if (!IsOverPopup(list, event.x, event.y)) {
    // A press elsewhere dismisses the list, as a click outside a menu does.
    if (!mouse_up) webkit_option_menu_close(option_menu_);
    return true;
  }
  if (!mouse_up) return true;
  const guint index = static_cast<guint>((event.y - list.y) / std::max(popup_row_height_, 1));
  WebKitOptionMenu* menu = option_menu_;
  if (index < webkit_option_menu_get_n_items(menu) &&
      webkit_option_menu_item_is_enabled(webkit_option_menu_get_item(menu, index))) {
    webkit_option_menu_activate_item(menu, index);
  }
  if (option_menu_) webkit_option_menu_close(option_menu_);
  return true;
}

// --- Input from the drawing area ---------------------------------------

gboolean ClientOffscreenWindow::OnButton(GtkWidget* widget, GdkEventButton* event,
                                         gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  // GDK's own double and triple press events: the click counter has them.
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
  const MouseButton button = ButtonFromGdk(event->button);
  if (button == MouseButton::kNone) return FALSE;
  const int x = static_cast<int>(event->x);
  const int y = static_cast<int>(event->y);
  if (event->type == GDK_BUTTON_PRESS) {
    DropQueuedMultiPress();
    gtk_widget_grab_focus(widget);
    self->input_.ButtonDown(button, x, y, event->state, event->time);
  } else {
    self->input_.ButtonUp(button, x, y, event->state, event->time);
  }
  return TRUE;
}

gboolean ClientOffscreenWindow::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  static_cast<ClientOffscreenWindow*>(data)->input_.Motion(
      static_cast<int>(event->x), static_cast<int>(event->y), event->state, event->time);
  return TRUE;
}

gboolean ClientOffscreenWindow::OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  static_cast<ClientOffscreenWindow*>(data)->input_.Leave(
      static_cast<int>(event->x), static_cast<int>(event->y), event->state, event->time);
  return FALSE;
}

gboolean ClientOffscreenWindow::OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  int delta = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP: delta = kWheelNotch; break;
    case GDK_SCROLL_DOWN: delta = -kWheelNotch; break;
    case GDK_SCROLL_SMOOTH: delta = static_cast<int>(-event->delta_y * kWheelNotch); break;
    default: return FALSE;
  }
  self->input_.Wheel(static_cast<int>(event->x), static_cast<int>(event->y), delta,
                     event->state);
  return TRUE;
}

gboolean ClientOffscreenWindow::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  static_cast<ClientOffscreenWindow*>(data)->input_.Key(
      event->type == GDK_KEY_PRESS ? KeyEventType::kRawKeyDown : KeyEventType::kKeyUp,
      event->keyval, event->hardware_keycode, event->state, event->time);
  return TRUE;
}

gboolean ClientOffscreenWindow::OnFocus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  static_cast<ClientOffscreenWindow*>(data)->input_.Focus(event->in);
  return FALSE;
}

gboolean ClientOffscreenWindow::OnGrabBroken(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<ClientOffscreenWindow*>(data)->input_.CaptureLost();
  return FALSE;
}

// --- OffscreenHost: synthesized events for the page ----------------------

void ClientOffscreenWindow::DeliverToView(GdkEvent* event) {
  if (view_) gtk_widget_event(GTK_WIDGET(view_), event);
  gdk_event_free(event);
}

void ClientOffscreenWindow::SendMouseClickEvent(const MouseEvent& event, MouseButton button,
                                                bool mouse_up, int click_count) {
  if (HandlePopupClick(event, mouse_up)) return;
  GdkWindow* window = view_ ? gtk_widget_get_window(GTK_WIDGET(view_)) : nullptr;
  if (!window) return;
  GdkEvent* synthesized = gdk_event_new(mouse_up ? GDK_BUTTON_RELEASE : GDK_BUTTON_PRESS);
  GdkEventButton* b = &synthesized->button;
  b->window = GDK_WINDOW(g_object_ref(window));
  b->send_event = TRUE;
  // The page counts clicks from event times: presses of one series are made
  // 1 ms apart, a new series far apart, so the count is ours.
  if (!mouse_up) {
    const guint32 series_gap = static_cast<guint32>(DesktopDoubleClick().time_ms) * 10 + 1;
    last_press_time_ = click_count > 1
                           ? last_press_time_ + 1
                           : std::max<guint32>(event.time_ms, last_press_time_ + series_gap);
  }
  b->time = last_press_time_;
  b->x = event.x;
  b->y = event.y;
  b->x_root = event.x;
  b->y_root = event.y;
  b->state = GdkStateFromFlags(event.modifiers);
  b->button = GdkButtonNumber(button);
  gdk_event_set_device(synthesized, Pointer());
  gdk_event_set_source_device(synthesized, Pointer());
  DeliverToView(synthesized);
}

void ClientOffscreenWindow::SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) {
  GdkWindow* window = view_ ? gtk_widget_get_window(GTK_WIDGET(view_)) : nullptr;
  if (!window) return;
  if (mouse_leave) {
    GdkEvent* synthesized = gdk_event_new(GDK_LEAVE_NOTIFY);
    GdkEventCrossing* c = &synthesized->crossing;
    c->window = GDK_WINDOW(g_object_ref(window));
    c->send_event = TRUE;
    c->time = event.time_ms;
    c->x = event.x;
    c->y = event.y;
    c->x_root = event.x;
    c->y_root = event.y;
    c->mode = GDK_CROSSING_NORMAL;
    c->detail = GDK_NOTIFY_ANCESTOR;
    c->state = GdkStateFromFlags(event.modifiers);
    gdk_event_set_device(synthesized, Pointer());
    DeliverToView(synthesized);
    return;
  }
  GdkEvent* synthesized = gdk_event_new(GDK_MOTION_NOTIFY);
  GdkEventMotion* m = &synthesized->motion;
  m->window = GDK_WINDOW(g_object_ref(window));
  m->send_event = TRUE;
  m->time = event.time_ms;
  m->x = event.x;
  m->y = event.y;
  m->x_root = event.x;
  m->y_root = event.y;
  m->state = GdkStateFromFlags(event.modifiers);
  gdk_event_set_device(synthesized, Pointer());
  gdk_event_set_source_device(synthesized, Pointer());
  DeliverToView(synthesized);
}

void ClientOffscreenWindow::SendMouseWheelEvent(const MouseEvent& event, int delta_x,
                                                int delta_y) {
  GdkWindow* window = view_ ? gtk_widget_get_window(GTK_WIDGET(view_)) : nullptr;
  if (!window || (delta_x == 0 && delta_y == 0)) return;
  GdkEvent* synthesized = gdk_event_new(GDK_SCROLL);
  GdkEventScroll* s = &synthesized->scroll;
  s->window = GDK_WINDOW(g_object_ref(window));
  s->send_event = TRUE;
  s->time = GDK_CURRENT_TIME;
  s->x = event.x;
  s->y = event.y;
  s->x_root = event.x;
  s->y_root = event.y;
  s->state = GdkStateFromFlags(event.modifiers);
  if (delta_y != 0)
    s->direction = delta_y > 0 ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
  else
    s->direction = delta_x > 0 ? GDK_SCROLL_RIGHT : GDK_SCROLL_LEFT;
  gdk_event_set_device(synthesized, Pointer());
  gdk_event_set_source_device(synthesized, Pointer());
  DeliverToView(synthesized);
}

void ClientOffscreenWindow::SendKeyEvent(const KeyEvent& event) {
  GdkWindow* window = view_ ? gtk_widget_get_window(GTK_WIDGET(view_)) : nullptr;
  if (!window) return;
  GdkEvent* synthesized =
      gdk_event_new(event.type == KeyEventType::kKeyUp ? GDK_KEY_RELEASE : GDK_KEY_PRESS);
  GdkEventKey* k = &synthesized->key;
  k->window = GDK_WINDOW(g_object_ref(window));
  k->send_event = TRUE;
  k->time = event.time_ms;
  k->state = GdkStateFromFlags(event.modifiers);
  k->keyval = event.keyval;
  k->hardware_keycode = event.hardware_keycode;
  const gunichar character = gdk_keyval_to_unicode(event.keyval);
  gchar text[8] = {0};
  if (character) g_unichar_to_utf8(character, text);
  k->string = g_strdup(text);
  k->length = static_cast<gint>(strlen(text));
  gdk_event_set_device(synthesized, Keyboard());
  DeliverToView(synthesized);
}

void ClientOffscreenWindow::SendFocusEvent(bool focus) {
  if (!view_) return;
  if (focus) gtk_widget_grab_focus(GTK_WIDGET(view_));
  GdkEvent* synthesized = gdk_event_new(GDK_FOCUS_CHANGE);
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view_));
  synthesized->focus_change.window = window ? GDK_WINDOW(g_object_ref(window)) : nullptr;
  synthesized->focus_change.send_event = TRUE;
  synthesized->focus_change.in = focus;
  gdk_event_set_device(synthesized, Keyboard());
  gtk_widget_send_focus_change(GTK_WIDGET(view_), synthesized);
  gdk_event_free(synthesized);
}

void ClientOffscreenWindow::SendCaptureLostEvent() {
  // Losing the pointer grab dismisses an open select list.
  if (option_menu_) webkit_option_menu_close(option_menu_);
}

}  // namespace browser::offscreen
