#include "browser/offscreen/client_offscreen_window.h"

#include <algorithm>

#include "browser/offscreen/dialog_keys.h"
#include "browser/offscreen/input_synthesis.h"
#include "browser/offscreen/offscreen_host.h"
#include "browser/offscreen/option_list_keys.h"
#include "browser/offscreen/option_list_search.h"

namespace browser::offscreen {
namespace {

constexpr int kWheelNotch = 120;

DoubleClickSettings DesktopDoubleClick() {
  gint time_ms = 400;
  gint distance = 5;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &time_ms,
               "gtk-double-click-distance", &distance, nullptr);
  return {time_ms, distance};
}

// The task has to outlive this call, so it moves to the heap. The timeout's destroy notification
// deletes it once the source is removed.
void PostDelayed(int delay_ms, std::function<void()> task) {
  auto* heap_task = new std::function<void()>(std::move(task));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay_ms),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Makes the timeout fire once; continuing would run the same task again after each delay.
        return G_SOURCE_REMOVE;
      },
      heap_task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The page's window sits at the drawing area's origin: a point is the same in both.
void SamePoint(GdkWindow*, double x, double y, double* out_x, double* out_y, gpointer) {
  *out_x = x;
  *out_y = y;
}

// The deepest shown window below |window| at |*x|, |*y| (in |window|'s
// coordinates, moved into the found window's). Children are kept topmost first.
GdkWindow* WindowAt(GdkWindow* window, double* x, double* y) {
  for (GList* l = gdk_window_peek_children(window); l; l = l->next) {
    GdkWindow* child = GDK_WINDOW(l->data);
    if (!gdk_window_is_visible(child)) continue;
    int left = 0;
    int top = 0;
    gdk_window_get_position(child, &left, &top);
    const double cx = *x - left;
    const double cy = *y - top;
    if (cx < 0 || cy < 0 || cx >= gdk_window_get_width(child) || cy >= gdk_window_get_height(child))
      continue;
    *x = cx;
    *y = cy;
    return WindowAt(child, x, y);
  }
  return window;
}

// Moves a pointer event to the window under its point, as the window system
// would have delivered it; false for events without a point.
bool RetargetPointerEvent(GdkEvent* event) {
  double* x = nullptr;
  double* y = nullptr;
  GdkWindow** window = nullptr;
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      x = &event->button.x, y = &event->button.y, window = &event->button.window;
      break;
    case GDK_MOTION_NOTIFY:
      x = &event->motion.x, y = &event->motion.y, window = &event->motion.window;
      break;
    case GDK_SCROLL:
      x = &event->scroll.x, y = &event->scroll.y, window = &event->scroll.window;
      break;
    default:
      return false;
  }
  GdkWindow* target = WindowAt(*window, x, y);
  if (target != *window) {
    g_object_unref(*window);
    *window = GDK_WINDOW(g_object_ref(target));
  }
  return true;
}

// What keys of an engine dialog need: its text field (a prompt's), and the
// button that answers Return from it, the last one ("OK", "Leave Page",
// "Close") as the engine lays them out.
struct DialogParts {
  GtkWidget* field = nullptr;
  GtkWidget* last_button = nullptr;
  std::vector<GtkWidget*> focus_order;  // the field, then the buttons left to right
};

void FindDialogParts(GtkWidget* widget, gpointer data) {
  auto* parts = static_cast<DialogParts*>(data);
  if (GTK_IS_BUTTON(widget)) parts->last_button = widget;
  if (GTK_IS_ENTRY(widget) && !parts->field) parts->field = widget;
  if (GTK_IS_BUTTON(widget) || GTK_IS_ENTRY(widget)) parts->focus_order.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), FindDialogParts, data);
}

int FocusIndex(const DialogParts& parts, GtkWidget* focus) {
  for (size_t i = 0; i < parts.focus_order.size(); ++i)
    if (parts.focus_order[i] == focus) return static_cast<int>(i);
  return -1;
}

// Answers a key press in a dialog whose focus is in it; false for keys
// the focused widget takes itself.
bool AnswerDialogKey(const DialogParts& parts, GtkWidget* focus, const GdkEventKey& key) {
  const DialogKeyAction action = DialogKey(key.keyval, key.state);
  if (action == DialogKeyAction::kFocusNext || action == DialogKeyAction::kFocusPrevious) {
    const int next =
        CycleFocus(FocusIndex(parts, focus), static_cast<int>(parts.focus_order.size()),
                   action == DialogKeyAction::kFocusNext ? 1 : -1);
    if (next >= 0) gtk_widget_grab_focus(parts.focus_order[next]);
    return true;
  }
  if (action != DialogKeyAction::kPress) return false;
  GtkWidget* button = GTK_IS_BUTTON(focus) ? focus : parts.last_button;
  if (button) gtk_button_clicked(GTK_BUTTON(button));
  return true;
}

void FindShownChild(GtkWidget* widget, gpointer data) {
  if (gtk_widget_get_mapped(widget)) *static_cast<GtkWidget**>(data) = widget;
}

// Entry i belongs to menu item i, so a row picked from this vector can be used directly as a menu
// index.
std::vector<bool> EnabledRows(WebKitOptionMenu* menu) {
  std::vector<bool> enabled;
  for (guint i = 0; i < webkit_option_menu_get_n_items(menu); ++i)
    enabled.push_back(webkit_option_menu_item_is_enabled(webkit_option_menu_get_item(menu, i)));
  return enabled;
}

}  // namespace

ClientOffscreenWindow::ClientOffscreenWindow(const OffscreenOptions& options)
    : options_(options),
      painter_(options.transparent),
      input_(
          DesktopDoubleClick(), [this]() -> OffscreenHost* { return view_ ? this : nullptr; },
          [this] { return painter_.popup(); }, painter_.tilt(), [this] { RequestRender(); }),
      scheduler_(
          PostDelayed, [this] { Render(); }, RenderDelayMs(options.frame_rate)),
      dirty_(cairo_region_create()) {
  // A new widget starts with a floating reference. Sinking it gives this object a reference of its
  // own, so the drawing area stays valid even when its container lets go of it.
  area_ = engine::Adopt(GTK_WIDGET(g_object_ref_sink(gtk_drawing_area_new())));
  GtkWidget* area = area_.get();
  // A drawing area can't take the focus by default, and without the focus it would get no key
  // events.
  gtk_widget_set_can_focus(area, TRUE);
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                  GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                  GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                  GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(area, "realize", G_CALLBACK(OnRealize), this);
  g_signal_connect(area, "unrealize", G_CALLBACK(OnUnrealize), this);
  g_signal_connect(area, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
  g_signal_connect(area, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(area, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(area, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(area, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(area, "leave-notify-event", G_CALLBACK(OnLeave), this);
  g_signal_connect(area, "scroll-event", G_CALLBACK(OnScroll), this);
  g_signal_connect(area, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(area, "key-release-event", G_CALLBACK(OnKey), this);
  g_signal_connect(area, "focus-in-event", G_CALLBACK(OnFocus), this);
  g_signal_connect(area, "focus-out-event", G_CALLBACK(OnFocus), this);
  g_signal_connect(area, "grab-broken-event", G_CALLBACK(OnGrabBroken), this);
  g_signal_connect(area, "hierarchy-changed", G_CALLBACK(OnHierarchyChanged), this);

  offscreen_ = engine::Adopt(GTK_WIDGET(g_object_ref_sink(gtk_offscreen_window_new())));
  GtkWidget* offscreen = offscreen_.get();
  if (options_.transparent) {
    // Transparent parts of the page keep their alpha, so the gradient shows.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(offscreen)))
      gtk_widget_set_visual(offscreen, rgba);
    // Keeps GTK from painting the theme's window background, which would fill the transparent
    // parts.
    gtk_widget_set_app_paintable(offscreen, TRUE);
  }
  g_signal_connect(offscreen, "damage-event", G_CALLBACK(OnDamage), this);
  g_signal_connect(offscreen, "add", G_CALLBACK(OnPageAdded), this);
  g_signal_connect(offscreen, "notify::title", G_CALLBACK(OnPageTitle), this);
  // Nothing appears on the screen: an off-screen window draws into a surface of its own, but it
  // has to be shown for the page inside to be mapped and painted.
  gtk_widget_show(offscreen);
}

// The order matters. The embedder is cleared while the page's window still exists, and the texture
// goes while its GL surface does. Handlers are disconnected before the off-screen window is
// destroyed, because that destroys the view inside it, and its destroy signal would otherwise call
// OnViewDestroyed on a half-destroyed object.
ClientOffscreenWindow::~ClientOffscreenWindow() {
  CloseOptionMenu();
  ForgetPageWindow();
  EmbedPage(nullptr);
  DisableGL();
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (toplevel_) g_signal_handlers_disconnect_by_data(toplevel_, this);
  g_signal_handlers_disconnect_by_data(area_.get(), this);
  g_signal_handlers_disconnect_by_data(offscreen_.get(), this);
  gtk_widget_destroy(offscreen_.get());
  offscreen_.reset();
  area_.reset();
  if (frame_) cairo_surface_destroy(frame_);
  cairo_region_destroy(dirty_);
}

// --- GL ---------------------------------------------------------------

bool ClientOffscreenWindow::EnableGL() {
  if (surface_.active()) return true;
  GdkWindow* window = gtk_widget_get_window(area_.get());
  // The drawing area has no window until it is realized. Render then skips the frame, and
  // OnRealize requests another one.
  if (!window) return false;
  GtkAllocation size;
  gtk_widget_get_allocation(area_.get(), &size);
  if (!surface_.Create(window, size.width, size.height)) return false;
  painter_.Initialize();
  return true;
}

void ClientOffscreenWindow::DisableGL() {
  if (surface_.active()) {
    // Deleting the texture needs its own context current, so this comes before the surface is
    // destroyed.
    surface_.MakeCurrent();
    painter_.DeleteTexture();
  }
  surface_.Destroy();
}

void ClientOffscreenWindow::RequestRender() { scheduler_.Request(); }

void ClientOffscreenWindow::MarkAllDirty() {
  // Without a frame there is nothing to mark: UploadPage creates one with its whole area dirty.
  if (!frame_) return;
  const cairo_rectangle_int_t whole = {0, 0, cairo_image_surface_get_width(frame_),
                                       cairo_image_surface_get_height(frame_)};
  cairo_region_union_rectangle(dirty_, &whole);
}

void ClientOffscreenWindow::UploadPage() {
  cairo_surface_t* page = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(offscreen_.get()));
  if (!page) return;
  GtkAllocation size;
  gtk_widget_get_allocation(offscreen_.get(), &size);
  if (size.width <= 0 || size.height <= 0) return;
  // A new frame holds no page pixels yet, so damage recorded for the old size is replaced by one
  // rectangle that covers everything.
  const bool resized = !frame_ || cairo_image_surface_get_width(frame_) != size.width ||
                       cairo_image_surface_get_height(frame_) != size.height;
  if (resized) {
    if (frame_) cairo_surface_destroy(frame_);
    frame_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height);
    cairo_region_destroy(dirty_);
    const cairo_rectangle_int_t whole = {0, 0, size.width, size.height};
    dirty_ = cairo_region_create_rectangle(&whole);
  }
  // The texture is still up to date. Render goes on to draw it, so a changed tilt shows without
  // copying any pixels.
  if (cairo_region_is_empty(dirty_)) return;
  // Copy the damaged parts of the page into our BGRA frame.
  cairo_t* cr = cairo_create(frame_);
  gdk_cairo_region(cr, dirty_);
  cairo_clip(cr);
  // SOURCE replaces the old pixels together with their alpha. The default operator would blend
  // translucent parts of the page over what was there before, and they would grow more opaque with
  // each copy.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, page, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Cairo must finish its pending drawing before the pixel data is read directly.
  cairo_surface_flush(frame_);

  std::vector<PopupRect> rects;
  for (int i = 0; i < cairo_region_num_rectangles(dirty_); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(dirty_, i, &r);
    rects.push_back({r.x, r.y, r.width, r.height});
  }
  // The rectangles are now in the list, so collecting starts over. Damage that arrives later
  // belongs to the next frame.
  cairo_region_destroy(dirty_);
  dirty_ = cairo_region_create();
  // The stride is in bytes and the painter wants pixels of 4 bytes each: a stride of 3200 gives
  // rows of 800. After a resize the list can be empty, because a new size makes the painter
  // specify the whole texture.
  painter_.UploadView(cairo_image_surface_get_data(frame_),
                      cairo_image_surface_get_stride(frame_) / 4, size.width, size.height,
                      resized ? std::vector<PopupRect>{} : rects);
  // Put the popup layer back over the new page image.
  if (cairo_surface_t* list = list_image_.surface()) {
    painter_.UploadPopup(cairo_image_surface_get_data(list),
                         cairo_image_surface_get_stride(list) / 4, list_image_.width(),
                         list_image_.height());
  }
}

void ClientOffscreenWindow::Render() {
  if (!EnableGL()) return;
  // The upload and the drawing both issue GL calls, so the context has to be current before either
  // of them.
  surface_.MakeCurrent();
  UploadPage();
  painter_.Draw();
  surface_.SwapBuffers();
}

void ClientOffscreenWindow::SetHidden(bool hidden) {
  // Window-state events also report changes such as maximizing, so a call that doesn't change the
  // hidden state is dropped here.
  if (hidden == hidden_ || !view_) return;
  hidden_ = hidden;
  // Unmapping the page tells it that it is no longer visible.
  if (hidden)
    gtk_widget_hide(offscreen_.get());
  else
    gtk_widget_show(offscreen_.get());
}

// --- Window and page signals ---------------------------------------------

void ClientOffscreenWindow::OnRealize(GtkWidget*, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  self->EmbedPage(gtk_widget_get_window(self->area_.get()));
  // Realized again: the new texture gets the whole page image.
  self->MarkAllDirty();
  self->RequestRender();
}

// This handler runs before GTK's own unrealize step, so the area's window still exists while the
// page is detached and the GL surface is torn down.
void ClientOffscreenWindow::OnUnrealize(GtkWidget*, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  self->EmbedPage(nullptr);
  self->DisableGL();
}

void ClientOffscreenWindow::EmbedPage(GdkWindow* embedder) {
  GdkWindow* page = gtk_widget_get_window(offscreen_.get());
  if (!page || gdk_window_get_window_type(page) != GDK_WINDOW_OFFSCREEN) return;
  // The page's window is drawn 1:1 at the drawing area's origin, so its
  // screen position is the area's plus the page's own: menus and other
  // popups the page opens at a point of its own then appear at that point
  // on the screen instead of at the screen's corner.
  gdk_offscreen_window_set_embedder(page, embedder);
  // GDK leaves the conversion to the embedder unset without these.
  if (embedder && !g_signal_handler_find(page, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(SamePoint), nullptr)) {
    // One function serves both directions because the mapping is the identity. The search above
    // keeps a second realize from connecting it twice.
    g_signal_connect(page, "to-embedder", G_CALLBACK(SamePoint), nullptr);
    g_signal_connect(page, "from-embedder", G_CALLBACK(SamePoint), nullptr);
  }
}

void ClientOffscreenWindow::OnSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  // The page follows the drawing area's size.
  gtk_widget_set_size_request(self->offscreen_.get(), allocation->width, allocation->height);
  // The size request only sets a minimum. The resize is what lets the page's window shrink as well
  // as grow.
  gtk_window_resize(GTK_WINDOW(self->offscreen_.get()), allocation->width, allocation->height);
  self->surface_.Resize(allocation->width, allocation->height);
  self->RequestRender();
}

gboolean ClientOffscreenWindow::OnDraw(GtkWidget*, cairo_t*, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  // Exposed again: the whole page image is drawn anew.
  self->RequestRender();
  // TRUE ends GTK's handling of the signal; the pixels come later, from Render.
  return TRUE;
}

gboolean ClientOffscreenWindow::OnDamage(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  const GdkRectangle& area = event->expose.area;
  const cairo_rectangle_int_t rect = {area.x, area.y, area.width, area.height};
  // The union merges overlapping damage, so a pixel damaged several times before the next upload
  // is copied once.
  cairo_region_union_rectangle(self->dirty_, &rect);
  self->RequestRender();
  return FALSE;
}

void ClientOffscreenWindow::OnPageAdded(GtkContainer*, GtkWidget* child, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  // The first web view added becomes the page; other children, and further views while it lives,
  // are ignored. The pointer holds no reference, so the destroy handler below has to clear it.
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
    // A view that is already realized won't send the signal for its current window, so the handler
    // is called directly.
    if (gtk_widget_get_realized(child)) OnViewRealized(child, self);
  }
}

void ClientOffscreenWindow::OnViewRealized(GtkWidget* view, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  GdkWindow* window = gtk_widget_get_window(view);
  // A view that is realized again gets a new window, so the cursor handler moves over to it. The
  // reference taken below keeps the watched window alive until ForgetPageWindow has disconnected
  // from it.
  if (!window || window == self->page_window_.get()) return;
  self->ForgetPageWindow();
  self->page_window_ = engine::Retain(window);
  g_signal_connect(window, "notify::cursor", G_CALLBACK(OnPageCursor), self);
}

void ClientOffscreenWindow::OnPageCursor(GObject* page_window, GParamSpec*, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  // The page sets its cursor on its off-screen window; the user sees ours.
  GdkWindow* shown = gtk_widget_get_window(self->area_.get());
  if (shown) gdk_window_set_cursor(shown, gdk_window_get_cursor(GDK_WINDOW(page_window)));
}

void ClientOffscreenWindow::ForgetPageWindow() {
  if (!page_window_) return;
  g_signal_handlers_disconnect_by_data(page_window_.get(), this);
  page_window_.reset();
}

void ClientOffscreenWindow::OnViewDestroyed(GtkWidget*, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  // The main browser is gone: no more input for it, and no more drawing.
  self->CloseOptionMenu();
  self->ForgetPageWindow();
  // From here on input_ is given no host, and ViewWindow returns null, so events are dropped
  // instead of reaching a destroyed widget.
  self->view_ = nullptr;
  self->DisableGL();
}

void ClientOffscreenWindow::OnHierarchyChanged(GtkWidget* widget, GtkWidget*, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  // The signal also comes when the area is taken out of a window, and the topmost widget is then
  // no window. An unchanged window is skipped so that its state handler isn't connected twice.
  if (!GTK_IS_WINDOW(top) || top == self->toplevel_) return;
  if (self->toplevel_) g_signal_handlers_disconnect_by_data(self->toplevel_, self);
  self->toplevel_ = top;
  g_signal_connect(top, "window-state-event", G_CALLBACK(OnWindowState), self);
  SetHostWindow(GTK_WINDOW(self->offscreen_.get()), GTK_WINDOW(top));
  // The page may have set its title before this window was known, so the current one is copied
  // now.
  OnPageTitle(G_OBJECT(self->offscreen_.get()), nullptr, self);
}

void ClientOffscreenWindow::OnPageTitle(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  // Titles of the page land on its off-screen window; the user sees ours.
  const char* title = gtk_window_get_title(GTK_WINDOW(self->offscreen_.get()));
  // With no title set yet, the window keeps the one it has.
  if (self->toplevel_ && title) gtk_window_set_title(GTK_WINDOW(self->toplevel_), title);
}

gboolean ClientOffscreenWindow::OnWindowState(GtkWidget*, GdkEventWindowState* event,
                                              gpointer data) {
  static_cast<ClientOffscreenWindow*>(data)->SetHidden(event->new_window_state &
                                                       GDK_WINDOW_STATE_ICONIFIED);
  return FALSE;
}

// --- Select lists ---------------------------------------------------------

gboolean ClientOffscreenWindow::OnShowOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*,
                                                 GdkRectangle* rect, gpointer data) {
  static_cast<ClientOffscreenWindow*>(data)->ShowOptionMenu(menu, *rect);
  // TRUE tells WebKit that the list is handled here, so it doesn't open a menu of its own.
  return TRUE;
}

void ClientOffscreenWindow::ShowOptionMenu(WebKitOptionMenu* menu, const GdkRectangle& anchor) {
  CloseOptionMenu();
  option_menu_ = engine::Retain(menu);
  g_signal_connect(menu, "close", G_CALLBACK(OnOptionMenuClosed), this);
  option_anchor_ = anchor;
  initially_selected_ = SelectedRow(menu);
  highlighted_ = initially_selected_;
  search_.Reset();
  // As many rows as the view can hold; the rest scroll.
  const int view_height = gtk_widget_get_allocated_height(area_.get());
  scroll_.Reset(static_cast<int>(webkit_option_menu_get_n_items(menu)),
                view_height / OptionListImage::RowHeight());
  scroll_.Show(highlighted_);
  DrawOptionList();
}

void ClientOffscreenWindow::HighlightRow(int row) {
  highlighted_ = row;
  webkit_option_menu_select_item(option_menu_.get(), static_cast<guint>(row));
  scroll_.Show(row);
  DrawOptionList();
}

bool ClientOffscreenWindow::HandleListWheel(const MouseEvent& event, int delta_y) {
  if (!option_menu_) return false;
  // Over the list the wheel scrolls it; elsewhere it does nothing while the
  // list holds the pointer, as a menu does.
  if (IsOverPopup(painter_.popup().reported, event.x, event.y) && delta_y != 0) {
    scroll_.Wheel(delta_y > 0 ? -1 : 1);
    DrawOptionList();
  }
  return true;
}

void ClientOffscreenWindow::DrawOptionList() {
  list_image_.Draw(option_menu_.get(), option_anchor_.width, highlighted_, scroll_);
  // The list opens below the select element, where the page puts it.
  painter_.SetPopupSize({option_anchor_.x, option_anchor_.y + option_anchor_.height,
                         list_image_.width(), list_image_.height()});
  // The page under the list is uploaded again, and the list over it.
  const PopupRect drawn = painter_.popup().drawn;
  const cairo_rectangle_int_t area = {drawn.x, drawn.y, drawn.width, drawn.height};
  cairo_region_union_rectangle(dirty_, &area);
  RequestRender();
}

void ClientOffscreenWindow::OnOptionMenuClosed(WebKitOptionMenu*, gpointer data) {
  static_cast<ClientOffscreenWindow*>(data)->CloseOptionMenu();
}

void ClientOffscreenWindow::CloseOptionMenu() {
  if (!option_menu_) return;
  // Moving the pointer out first makes a nested call return at once, while the local reference
  // keeps the menu alive to the end of this function. It only drops our side of the list; callers
  // that want the page to know call webkit_option_menu_close, whose signal leads here.
  engine::GObjectPtr<WebKitOptionMenu> menu = std::move(option_menu_);
  g_signal_handlers_disconnect_by_data(menu.get(), this);
  list_image_.Clear();
  painter_.HidePopup();
  // The page under the list shows again.
  MarkAllDirty();
  RequestRender();
}

bool ClientOffscreenWindow::HandlePopupClick(const MouseEvent& event, bool mouse_up) {
  if (!option_menu_) return false;
  const PopupRect list = painter_.popup().reported;
  if (!IsOverPopup(list, event.x, event.y)) {
    // A press elsewhere dismisses the list, as a click outside a menu does.
    if (!mouse_up) webkit_option_menu_close(option_menu_.get());
    return true;
  }
  if (!mouse_up) return true;
  const guint index = static_cast<guint>(scroll_.RowAt(list_image_.RowAt(event.y - list.y)));
  WebKitOptionMenu* menu = option_menu_.get();
  if (index < webkit_option_menu_get_n_items(menu) &&
      webkit_option_menu_item_is_enabled(webkit_option_menu_get_item(menu, index))) {
    webkit_option_menu_activate_item(menu, index);
  }
  if (option_menu_) webkit_option_menu_close(option_menu_.get());
  return true;
}

bool ClientOffscreenWindow::HandleListKey(const KeyEvent& event) {
  if (!option_menu_) return false;
  // The open list holds the keyboard, as a menu does: releases go nowhere.
  if (event.type != KeyEventType::kRawKeyDown) return true;
  WebKitOptionMenu* menu = option_menu_.get();
  const ListKeyResult key = OptionListKey(event.keyval, EnabledRows(menu), highlighted_);
  switch (key.action) {
    case ListKeyAction::kMove:
      HighlightRow(key.row);
      break;
    case ListKeyAction::kChoose:
      webkit_option_menu_activate_item(menu, static_cast<guint>(key.row));
      if (option_menu_) webkit_option_menu_close(option_menu_.get());
      break;
    case ListKeyAction::kClose:
      // Closing chooses the row last selected: put back the one it opened with.
      if (initially_selected_ >= 0 && highlighted_ != initially_selected_)
        webkit_option_menu_select_item(menu, static_cast<guint>(initially_selected_));
      webkit_option_menu_close(menu);
      break;
    case ListKeyAction::kIgnore:
      SearchList(event);
      break;
  }
  return true;
}

void ClientOffscreenWindow::SearchList(const KeyEvent& event) {
  if (event.modifiers & (EVENTFLAG_CONTROL_DOWN | EVENTFLAG_ALT_DOWN)) return;
  const gunichar character = gdk_keyval_to_unicode(event.keyval);
  if (!character || !g_unichar_isprint(character)) return;
  WebKitOptionMenu* menu = option_menu_.get();
  std::vector<std::string> labels;
  for (guint i = 0; i < webkit_option_menu_get_n_items(menu); ++i)
    labels.emplace_back(webkit_option_menu_item_get_label(webkit_option_menu_get_item(menu, i)));
  const int row = search_.Type(character, event.time_ms, labels, EnabledRows(menu), highlighted_);
  if (row >= 0) HighlightRow(row);
}

// --- Input from the drawing area ---------------------------------------

gboolean ClientOffscreenWindow::OnButton(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<ClientOffscreenWindow*>(data);
  // GDK's own double and triple press events: the click counter has them.
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
  const MouseButton button = ButtonFromGdk(event->button);
  if (button == MouseButton::kNone) return FALSE;
  const int x = static_cast<int>(event->x);
  const int y = static_cast<int>(event->y);
  if (event->type == GDK_BUTTON_PRESS) {
    DropQueuedMultiPress();
    // Brings the keyboard to the drawing area, so the keys typed after a click arrive in OnKey.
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
    case GDK_SCROLL_UP:
      delta = kWheelNotch;
      break;
    case GDK_SCROLL_DOWN:
      delta = -kWheelNotch;
      break;
    case GDK_SCROLL_SMOOTH:
      // GDK's smooth delta grows downwards while the wheel value grows upwards, hence the sign:
      // delta_y 0.5 gives -60, half a notch down.
      delta = static_cast<int>(-event->delta_y * kWheelNotch);
      break;
    default:
      return FALSE;
  }
  self->input_.Wheel(static_cast<int>(event->x), static_cast<int>(event->y), delta, event->state);
  return TRUE;
}

gboolean ClientOffscreenWindow::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  static_cast<ClientOffscreenWindow*>(data)->input_.Key(
      event->type == GDK_KEY_PRESS ? KeyEventType::kRawKeyDown : KeyEventType::kKeyUp,
      event->keyval, event->hardware_keycode, event->state, event->time);
  // TRUE keeps GTK from using the key itself, for example Tab to move the focus to another widget.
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

GdkWindow* ClientOffscreenWindow::ViewWindow() const {
  // Also null while the view isn't realized. The mouse and key senders check for that, since a
  // synthesized event needs a window.
  return view_ ? gtk_widget_get_window(GTK_WIDGET(view_)) : nullptr;
}

void ClientOffscreenWindow::DeliverToView(GdkEvent* event) {
  if (!event) return;
  if (view_ && !DeliverToDialog(event)) gtk_widget_event(GTK_WIDGET(view_), event);
  gdk_event_free(event);
}

GtkWidget* ClientOffscreenWindow::PageDialog() const {
  // The view's only child widgets are the engine's dialogs drawn over the page.
  GtkWidget* dialog = nullptr;
  if (view_) gtk_container_forall(GTK_CONTAINER(view_), FindShownChild, &dialog);
  return dialog;
}

bool ClientOffscreenWindow::DeliverToDialog(GdkEvent* event) {
  GtkWidget* dialog = PageDialog();
  if (!dialog) return false;
  if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) {
    // The engine makes its last button the default, and focuses the dialog,
    // only in a window on the screen: here Return would answer nothing and
    // the keys would go to the page under the dialog.
    DialogParts parts;
    FindDialogParts(dialog, &parts);
    GtkWindow* window = GTK_WINDOW(offscreen_.get());
    if (parts.last_button && gtk_window_get_default_widget(window) != parts.last_button)
      gtk_window_set_default(window, parts.last_button);
    GtkWidget* focus = gtk_window_get_focus(window);
    if (!focus || !gtk_widget_is_ancestor(focus, dialog)) {
      focus = parts.field ? parts.field : parts.last_button;
      if (focus) gtk_widget_grab_focus(focus);
    }
    if (event->type == GDK_KEY_PRESS && AnswerDialogKey(parts, focus, event->key)) return true;
    // The window hands the rest to its focused widget (Escape reaches the
    // dialog through it); the view would drop them.
    gtk_widget_event(offscreen_.get(), event);
    return true;
  }
  if (RetargetPointerEvent(event)) gtk_main_do_event(event);
  return true;
}

void ClientOffscreenWindow::SendMouseClickEvent(const MouseEvent& event, MouseButton button,
                                                bool mouse_up, int click_count) {
  if (HandlePopupClick(event, mouse_up)) return;
  GdkWindow* window = ViewWindow();
  if (!window) return;
  // The page counts clicks from event times: presses of one series are made
  // 1 ms apart, a new series far apart, so the count is ours.
  if (!mouse_up) {
    const guint32 series_gap = static_cast<guint32>(DesktopDoubleClick().time_ms) * 10 + 1;
    // With a double-click time of 400 ms the gap is 4001. After a double click whose second press
    // was stamped 10001, a new single press at 10500 is stamped 14002, so the page can't join it
    // to the old series. A third press of the same series would have been stamped 10002.
    last_press_time_ = click_count > 1
                           ? last_press_time_ + 1
                           : std::max<guint32>(event.time_ms, last_press_time_ + series_gap);
  }
  // A release carries the time of its press, as last_press_time_ changes only on presses.
  DeliverToView(NewButtonEvent(window, event, button, mouse_up, last_press_time_));
}

void ClientOffscreenWindow::SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) {
  GdkWindow* window = ViewWindow();
  if (!window) return;
  DeliverToView(mouse_leave ? NewLeaveEvent(window, event) : NewMotionEvent(window, event));
}

void ClientOffscreenWindow::SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y) {
  if (HandleListWheel(event, delta_y)) return;
  if (GdkWindow* window = ViewWindow())
    DeliverToView(NewScrollEvent(window, event, delta_x, delta_y));
}

void ClientOffscreenWindow::SendKeyEvent(const KeyEvent& event) {
  // An open list consumes the key, so the page behind it sees neither the press nor the release.
  if (HandleListKey(event)) return;
  if (GdkWindow* window = ViewWindow()) DeliverToView(NewKeyEvent(window, event));
}

void ClientOffscreenWindow::SendFocusEvent(bool focus) {
  if (!view_) return;
  // An open dialog keeps the focus it gave its button or field.
  if (focus && !PageDialog()) gtk_widget_grab_focus(GTK_WIDGET(view_));
  GdkEvent* synthesized = NewFocusEvent(ViewWindow(), focus);
  gtk_widget_send_focus_change(GTK_WIDGET(view_), synthesized);
  gdk_event_free(synthesized);
}

void ClientOffscreenWindow::SendCaptureLostEvent() {
  // Losing the pointer grab dismisses an open select list.
  if (option_menu_) webkit_option_menu_close(option_menu_.get());
}

}  // namespace browser::offscreen
