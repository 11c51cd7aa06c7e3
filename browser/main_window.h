// The one top-level window: hosts the main browser over its whole client
// area, keeps its minimum size, runs the close sequence that lets the page's
// unload handlers speak first, and shows the About box. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "browser/client_browser_handler.h"
#include "browser/window_minimum.h"
#include "engine/web_browser.h"

namespace browser {

class FirstPaintGate;
namespace offscreen {
class ClientOffscreenWindow;
}

// The size the window opens with and its smallest, where the screen holds it
// (browser/window_minimum.h).
inline constexpr int kMainWindowWidth = kPreferredMinimum.width;
inline constexpr int kMainWindowHeight = kPreferredMinimum.height;
// Longest the window waits for the start page's first content before it
// redraws anyway.
inline constexpr guint kFirstPaintWaitMs = 1500;
inline constexpr int kAboutCommandId = 104;
inline constexpr char kAboutText[] = "Tolvastra - version 2.0";

struct MainWindowOptions {
  std::string title = "brellwick";
  // Alt+? and Alt+/ open the About box (multi-threaded loop mode only).
  bool accelerators = false;
  bool cursor_change_disabled = false;
  // Off-screen mode: the page is drawn by OpenGL in a child of the window.
  bool off_screen = false;
  bool transparent_painting = false;
  int off_screen_frame_rate = 0;
  std::function<void()> quit_main_loop;
  QueryHandlerFactory query_handlers;
};

class MainWindow {
 public:
  // Creates the window, its ClientBrowserHandler and the main browser on the
  // start page.
  static std::unique_ptr<MainWindow> Create(MainWindowOptions options);
  ~MainWindow();

  void Show();
  // Window commands: kAboutCommandId shows the About box.
  void OnCommand(int command_id);
  GtkWindow* window() const { return window_; }
  std::shared_ptr<ClientBrowserHandler> handler() const { return handler_; }
  // The browser created with the window (also before the engine reports it).
  std::shared_ptr<engine::WebBrowser> initial_browser() const { return initial_browser_.lock(); }

 private:
  explicit MainWindow(MainWindowOptions options);
  // Creates the browser and starts loading the start page before the window
  // exists; PlaceBrowser puts it into the window.
  std::shared_ptr<engine::WebBrowser> StartBrowser();
  void PlaceBrowser(const std::shared_ptr<engine::WebBrowser>& browser);
  void HoldRedrawsUntilFirstPaint(engine::WebBrowser* browser);
  void ShowAbout();
  static WindowSize WorkAreaFor(GtkWidget* widget);
  void ApplyMinimum(WindowSize minimum);

  static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer data);
  static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer data);
  static gboolean OnFocusIn(GtkWidget* widget, GdkEventFocus* event, gpointer data);
  static void OnDestroy(GtkWidget* widget, gpointer data);
  static gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer data);

  MainWindowOptions options_;
  GtkWindow* window_ = nullptr;
  std::shared_ptr<ClientBrowserHandler> handler_;
  std::weak_ptr<engine::WebBrowser> initial_browser_;
  std::unique_ptr<offscreen::ClientOffscreenWindow> offscreen_;  // off-screen mode only
  std::shared_ptr<FirstPaintGate> paint_gate_;                   // until the start page paints
  WindowSize minimum_;                                           // as last given to GTK
};

}  // namespace browser
