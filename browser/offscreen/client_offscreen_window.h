// Off-screen mode: the page lives in a GtkOffscreenWindow; this object
// stands in for it inside the main window with a drawing area that hosts an
// X11 child window drawn by legacy OpenGL through GLX (glx_surface.h).
// Damage of the page becomes texture uploads, repaints are coalesced to one
// pending render a frame later, and input on the drawing area is forwarded
// to the page as synthesized GDK events (input_synthesis.h). Open select
// lists are drawn into the same texture (option_list_image.h) and hold the
// keyboard while open; typed letters search them (option_list_search.h). UI thread only.
#pragma once

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/offscreen/client_offscreen_painter.h"
#include "browser/offscreen/glx_surface.h"
#include "browser/offscreen/input_router.h"
#include "browser/offscreen/option_list_image.h"
#include "browser/offscreen/option_list_scroll.h"
#include "browser/offscreen/option_list_search.h"
#include "browser/offscreen/render_scheduler.h"
#include "engine/gobject_ptr.h"

namespace browser::offscreen {

struct OffscreenOptions {
  bool transparent = false;             // "transparent-painting-enabled"
  int frame_rate = 0;                   // "off-screen-frame-rate"; 0 keeps 33 ms
  bool cursor_change_disabled = false;  // "mouse-cursor-change-disabled"
};

class ClientOffscreenWindow : public OffscreenHost {
 public:
  explicit ClientOffscreenWindow(const OffscreenOptions& options);
  ~ClientOffscreenWindow() override;
  ClientOffscreenWindow(const ClientOffscreenWindow&) = delete;
  ClientOffscreenWindow& operator=(const ClientOffscreenWindow&) = delete;

  // The drawing area to put into the main window.
  GtkWidget* widget() const { return area_.get(); }
  // Where the page's view goes (the off-screen window).
  GtkContainer* page_container() const { return GTK_CONTAINER(offscreen_.get()); }
  // Tells the page it is hidden (main window minimized) or shown; only
  // changes are passed on.
  void SetHidden(bool hidden);
  // Queues one render a frame interval from now unless one is pending.
  void RequestRender();

  // OffscreenHost: input for the page.
  void SendMouseClickEvent(const MouseEvent& event, MouseButton button, bool mouse_up,
                           int click_count) override;
  void SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) override;
  void SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y) override;
  void SendKeyEvent(const KeyEvent& event) override;
  void SendFocusEvent(bool focus) override;
  void SendCaptureLostEvent() override;

 private:
  bool EnableGL();
  void DisableGL();
  void Render();
  // Places the page's window inside |embedder| for screen positions (null: nowhere).
  void EmbedPage(GdkWindow* embedder);
  void UploadPage();
  // The whole page image is uploaded on the next render.
  void MarkAllDirty();
  void ShowOptionMenu(WebKitOptionMenu* menu, const GdkRectangle& anchor);
  // Draws the open list with |highlighted_| marked and shows it.
  void DrawOptionList();
  // Marks |row| in the open list and scrolls it into view.
  void HighlightRow(int row);
  // The wheel over an open list scrolls it; true when a list is open.
  bool HandleListWheel(const MouseEvent& event, int delta_y);
  void CloseOptionMenu();
  bool HandlePopupClick(const MouseEvent& event, bool mouse_up);
  bool HandleListKey(const KeyEvent& event);
  // A letter typed in the open list highlights the row it leads to.
  void SearchList(const KeyEvent& event);
  // The view's window, or null (no view, or not realized).
  GdkWindow* ViewWindow() const;
  void DeliverToView(GdkEvent* event);
  // The engine's own dialog shown over the page (alert, confirm, prompt,
  // the leave-page question), or null.
  GtkWidget* PageDialog() const;
  // Input for an engine dialog: keys go through the off-screen window to
  // its focused widget, pointer events to the window under the point, as
  // the toolkit sends them on a screen. False when no dialog is shown.
  bool DeliverToDialog(GdkEvent* event);
  void ForgetPageWindow();

  static void OnRealize(GtkWidget* widget, gpointer data);
  static void OnUnrealize(GtkWidget* widget, gpointer data);
  static void OnSizeAllocate(GtkWidget* widget, GdkRectangle* allocation, gpointer data);
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data);
  static gboolean OnDamage(GtkWidget* widget, GdkEvent* event, gpointer data);
  static void OnPageAdded(GtkContainer* container, GtkWidget* child, gpointer data);
  static void OnViewDestroyed(GtkWidget* widget, gpointer data);
  static gboolean OnShowOptionMenu(WebKitWebView* view, WebKitOptionMenu* menu, GdkEvent* event,
                                   GdkRectangle* rect, gpointer data);
  static void OnOptionMenuClosed(WebKitOptionMenu* menu, gpointer data);
  static gboolean OnButton(GtkWidget* widget, GdkEventButton* event, gpointer data);
  static gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data);
  static gboolean OnLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer data);
  static gboolean OnScroll(GtkWidget* widget, GdkEventScroll* event, gpointer data);
  static gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer data);
  static gboolean OnFocus(GtkWidget* widget, GdkEventFocus* event, gpointer data);
  static gboolean OnGrabBroken(GtkWidget* widget, GdkEvent* event, gpointer data);
  static gboolean OnWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer data);
  static void OnHierarchyChanged(GtkWidget* widget, GtkWidget* previous, gpointer data);
  static void OnPageTitle(GObject* window, GParamSpec* pspec, gpointer data);
  static void OnViewRealized(GtkWidget* view, gpointer data);
  static void OnPageCursor(GObject* window, GParamSpec* pspec, gpointer data);

  const OffscreenOptions options_;
  engine::GObjectPtr<GtkWidget> area_;
  engine::GObjectPtr<GtkWidget> offscreen_;
  WebKitWebView* view_ = nullptr;              // not owned; cleared when destroyed
  GtkWidget* toplevel_ = nullptr;              // whose minimizing hides the page
  engine::GObjectPtr<GdkWindow> page_window_;  // the view's window, whose cursor we show

  GlxSurface surface_;

  ClientOffscreenPainter painter_;
  InputRouter input_;
  RenderScheduler scheduler_;
  cairo_surface_t* frame_ = nullptr;  // copy of the page image, BGRA
  cairo_region_t* dirty_;
  bool hidden_ = false;
  // Keeps our own click count authoritative for the page.
  guint32 last_press_time_ = 0;

  engine::GObjectPtr<WebKitOptionMenu> option_menu_;
  GdkRectangle option_anchor_ = {};  // the select element the list opened from
  OptionListImage list_image_;
  int highlighted_ = -1;         // row marked in the list
  int initially_selected_ = -1;  // the value when the list opened
  OptionListSearch search_;
  OptionListScroll scroll_;  // the rows shown of a list longer than the view
};

}  // namespace browser::offscreen
