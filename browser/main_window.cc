#include "browser/main_window.h"

#include <gdk/gdkkeysyms.h>

#include <cassert>

#include "browser/first_paint_gate.h"
#include "browser/offscreen/client_offscreen_window.h"
#include "browser/window_minimum.h"
#include "engine/engine.h"
#include "resources/app_icon.h"

namespace browser {

MainWindow::MainWindow(MainWindowOptions options) : options_(std::move(options)) {}

MainWindow::~MainWindow() {
  // The gate goes first, while the window is still referenced, because its destructor disconnects
  // from the window and thaws it.
  paint_gate_.reset();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_unref(window_);
  }
}

std::unique_ptr<MainWindow> MainWindow::Create(MainWindowOptions options) {
  assert(engine::CurrentlyOn(engine::TID_UI));
  std::unique_ptr<MainWindow> main(new MainWindow(std::move(options)));
  // The page's process starts first, so building the window overlaps it.
  std::shared_ptr<engine::WebBrowser> browser = main->StartBrowser();
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  main->window_ = GTK_WINDOW(g_object_ref(widget));
  gtk_window_set_title(main->window_, main->options_.title.c_str());
  const WindowSize minimum = MinimumWindowSize(WorkAreaFor(widget));
  gtk_window_set_default_size(main->window_, minimum.width, minimum.height);
  GList* icons = resources::AppIconList();
  gtk_window_set_icon_list(main->window_, icons);
  g_list_free_full(icons, g_object_unref);
  main->ApplyMinimum(minimum);
  g_signal_connect(widget, "configure-event", G_CALLBACK(OnConfigure), main.get());
  g_signal_connect(widget, "delete-event", G_CALLBACK(OnDelete), main.get());
  g_signal_connect(widget, "key-press-event", G_CALLBACK(OnKeyPress), main.get());
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(OnFocusIn), main.get());
  g_signal_connect(widget, "destroy", G_CALLBACK(OnDestroy), main.get());
  main->PlaceBrowser(browser);
  return main;
}

// The handler must exist before the browser, which is created with it as client and takes the
// start URL from it. No window exists yet; PlaceBrowser supplies it.
std::shared_ptr<engine::WebBrowser> MainWindow::StartBrowser() {
  handler_ = std::make_shared<ClientBrowserHandler>(
      options_.quit_main_loop, options_.cursor_change_disabled, options_.query_handlers);
  engine::BrowserSettings settings;
  settings.web_security_disabled = true;  // pages may read other origins
  settings.cursor_change_disabled = options_.cursor_change_disabled;
  auto browser = engine::WebBrowser::CreateLoading(handler_, handler_->start_url(), settings);
  initial_browser_ = browser;
  return browser;
}

void MainWindow::PlaceBrowser(const std::shared_ptr<engine::WebBrowser>& browser) {
  handler_->SetMainWindow(window_);
  GtkContainer* container = GTK_CONTAINER(window_);
  // Off screen, the window receives the view's widget, and the page goes into the view's own
  // container instead. The host window set below is the visible one in both cases.
  if (options_.off_screen) {
    offscreen_ = std::make_unique<offscreen::ClientOffscreenWindow>(
        offscreen::OffscreenOptions{options_.transparent_painting, options_.off_screen_frame_rate,
                                    options_.cursor_change_disabled});
    gtk_container_add(container, offscreen_->widget());
    gtk_widget_show(offscreen_->widget());
    container = offscreen_->page_container();
  }
  browser->PlaceIn(container);
  browser->set_host_window(window_);
  if (!options_.off_screen) HoldRedrawsUntilFirstPaint(browser.get());
}

// The callback holds the gate weakly: if the main window is gone before the page paints, it finds
// no gate and does nothing.
void MainWindow::HoldRedrawsUntilFirstPaint(engine::WebBrowser* browser) {
  paint_gate_ = std::make_shared<FirstPaintGate>(GTK_WIDGET(window_), kFirstPaintWaitMs);
  browser->CallOnFirstPaint([gate = std::weak_ptr<FirstPaintGate>(paint_gate_)] {
    if (auto open = gate.lock()) open->Open();
  });
}

namespace {

// The work area of the monitor the window is on, or before it is shown of the
// monitor the system places new windows on. GDK falls back to the monitor's
// whole area where the window manager announces no work area.
GdkMonitor* MonitorOf(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window) return gdk_display_get_monitor_at_window(display, window);
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  return primary ? primary : gdk_display_get_monitor(display, 0);
}

}  // namespace

WindowSize MainWindow::WorkAreaFor(GtkWidget* widget) {
  GdkMonitor* monitor = MonitorOf(widget);
  if (!monitor) return {};
  GdkRectangle area = {};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

void MainWindow::ApplyMinimum(WindowSize minimum) {
  if (minimum == minimum_) return;
  minimum_ = minimum;
  GdkGeometry hints = {};
  hints.min_width = minimum.width;
  hints.min_height = minimum.height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

gboolean MainWindow::OnConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  // Moved to another monitor, or the panels changed: the minimum follows.
  static_cast<MainWindow*>(data)->ApplyMinimum(MinimumWindowSize(WorkAreaFor(widget)));
  return FALSE;
}

void MainWindow::Show() {
  if (window_) gtk_widget_show(GTK_WIDGET(window_));
}

void MainWindow::OnCommand(int command_id) {
  if (command_id == kAboutCommandId) ShowAbout();
}

void MainWindow::ShowAbout() {
  GtkWidget* dialog = gtk_dialog_new_with_buttons("About", window_, GTK_DIALOG_MODAL, "OK",
                                                  GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  GdkPixbuf* icon = resources::LoadAppIcon(resources::kAboutIconSize);
  gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_pixbuf(icon), FALSE, FALSE, 0);
  // The image widget holds its own reference to the icon. GTK accepts a null icon there, so only
  // the unref needs the test.
  if (icon) g_object_unref(icon);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new(kAboutText), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);
  gtk_widget_show_all(dialog);
  // Runs a nested main loop, so other events are still handled while the box is open. Any
  // response, closing the box included, ends it.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// TRUE keeps GTK from destroying the window, FALSE lets it go ahead. Without a main browser there
// is no page to ask, so the window closes at once.
gboolean MainWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (self->handler_ && !self->handler_->IsClosing()) {
    if (auto browser = self->handler_->MainBrowser()) {
      // The page's unload handlers run first and may keep the window open;
      // when they allow it the browser closes this window again.
      browser->CloseBrowser(false);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean MainWindow::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (!self->options_.accelerators) return FALSE;
  // The mask drops Caps Lock, Num Lock and the like, which would otherwise count as modifiers.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const bool alt = (modifiers & GDK_MOD1_MASK) && !(modifiers & GDK_CONTROL_MASK);
  // On many layouts the question mark is Shift with the slash key, so accepting both makes the
  // shortcut work with or without Shift.
  if (alt && (event->keyval == GDK_KEY_question || event->keyval == GDK_KEY_slash)) {
    self->OnCommand(kAboutCommandId);
    return TRUE;
  }
  return FALSE;
}

// Hands the keyboard focus on to the page. FALSE lets GTK's own focus handling run as well.
gboolean MainWindow::OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (self->handler_) {
    if (auto browser = self->handler_->MainBrowser()) browser->SetFocus(true);
  }
  return FALSE;
}

void MainWindow::OnDestroy(GtkWidget*, gpointer data) {
  // The end of the process is driven by the last browser's close. Only a
  // window closed before any browser was reported ends the loop itself.
  auto* self = static_cast<MainWindow*>(data);
  // Read before the off-screen view is reset: that closes the page's browser, and a count taken
  // afterwards could be 0 and end the loop here as well as from the handler.
  const bool no_browser = ClientBrowserHandler::LiveBrowserCount() == 0;
  // Off screen, the page lives in a window of its own that this one only
  // shows: it goes now too, so its browser closes and ends the program.
  self->offscreen_.reset();
  if (no_browser && self->options_.quit_main_loop) self->options_.quit_main_loop();
}

}  // namespace browser
