/*
 * Gives the diagnostic handlers GTK versions of two things: control over the top-level window that
 * shows a browser, and file choosers that answer through a callback. Both find their window by
 * casting to WebBrowser and asking for its host window; without one, LocateBrowserWindow returns
 * null, while a chooser still opens, only without a parent. Run returns once the dialog is shown,
 * and OnResponse later collects the paths, destroys the dialog and frees the callback.
 */
#include "browser/gtk_test_window.h"

#include <gtk/gtk.h>

#include "browser/offscreen/offscreen_host.h"
#include "engine/web_browser.h"

namespace browser {
namespace {

using diagnostics::FileDialogMode;
using diagnostics::FileDialogRequest;
using diagnostics::FileDialogRunner;
using diagnostics::Rect;
using diagnostics::TestWindow;

// Borrows the window without taking a reference, so an object must not be used after its window is
// gone.
class GtkTestWindow : public TestWindow {
 public:
  explicit GtkTestWindow(GtkWindow* window) : window_(window) {}

  Rect WorkArea() override {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    // A window not yet realized has no GDK window, so the primary monitor stands in. A display
    // need not name a primary one, hence the further fallback to monitor 0; with no monitor at all
    // the area is all zeros.
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                     : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area = {0, 0, 0, 0};
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    return {area.x, area.y, area.width, area.height};
  }
  bool IsMaximized() override { return gtk_window_is_maximized(window_); }
  void Minimize() override { gtk_window_iconify(window_); }
  void Maximize() override { gtk_window_maximize(window_); }
  // Undoes one state per call: a window both minimized and maximized is only deiconified, and
  // stays maximized until a second call.
  void Restore() override {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED))
      gtk_window_deiconify(window_);
    else if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
  }
  // Move and resize are requests to the window manager, which may adjust or ignore them, so the
  // new bounds need not be in effect on return.
  void SetBounds(const Rect& rect) override {
    gtk_window_move(window_, rect.x, rect.y);
    gtk_window_resize(window_, rect.width, rect.height);
  }
  // Unmaximizing comes first because window managers tend to keep a maximized window at full size
  // whatever is requested.
  void RestoreTo(const Rect& rect) override {
    gtk_window_unmaximize(window_);
    SetBounds(rect);
  }

 private:
  GtkWindow* window_;
};

class GtkFileDialogRunner : public FileDialogRunner {
 public:
  void Run(const std::shared_ptr<engine::Browser>& browser, const FileDialogRequest& request,
           std::function<void(const std::vector<std::string>&)> done) override {
    auto web_browser = std::dynamic_pointer_cast<engine::WebBrowser>(browser);
    GtkWindow* parent =
        web_browser ? offscreen::HostWindowOf(web_browser->GetToplevelWindow()) : nullptr;
    const bool save = request.mode == FileDialogMode::kSave;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        request.title.c_str(), parent,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // GTK does not support multiple selection in a save chooser; comparing with the one mode keeps
    // it off there.
    gtk_file_chooser_set_select_multiple(chooser, request.mode == FileDialogMode::kOpenMultiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // A save dialog proposes the name; an open dialog can only preselect a
    // file given with its full path.
    const char* name = request.default_file_name.c_str();
    // An empty name passes neither test, so nothing is preset. When opening, "a.txt" is ignored
    // while "/tmp/a.txt" is preselected.
    if (save && *name)
      gtk_file_chooser_set_current_name(chooser, name);
    else if (g_path_is_absolute(name))
      gtk_file_chooser_set_filename(chooser, name);
    AddFilters(chooser, request.accept_filters);
    // The signal carries a single pointer and fires after Run has returned, so the callback moves
    // to the heap; OnResponse deletes it.
    auto* pending = new std::function<void(const std::vector<std::string>&)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), pending);
    gtk_widget_show(dialog);
  }

 private:
  // A leading dot tells an extension from a MIME type: ".png" becomes the pattern "*.png", while
  // "image/png" is matched as a type.
  static void AddFilters(GtkFileChooser* chooser, const std::vector<std::string>& filters) {
    for (const std::string& accept : filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, accept.c_str());
      if (!accept.empty() && accept[0] == '.')
        gtk_file_filter_add_pattern(filter, ("*" + accept).c_str());
      else
        gtk_file_filter_add_mime_type(filter, accept.c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
    // With no filters requested the chooser shows everything anyway, so the catch-all entry is
    // added only after others.
    if (filters.empty()) return;
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "All files");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
  }

  static void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
    auto* done = static_cast<std::function<void(const std::vector<std::string>&)>*>(data);
    // Stays empty for any response but acceptance, so the callback also runs on cancel, with no
    // paths.
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* it = files; it; it = it->next) {
        paths.emplace_back(static_cast<char*>(it->data));
        // GTK hands over both the strings and the list: each string is freed once copied, the list
        // nodes after the loop.
        g_free(it->data);
      }
      g_slist_free(files);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    (*done)(paths);
    delete done;
  }
};

}  // namespace

std::unique_ptr<TestWindow> LocateBrowserWindow(const std::shared_ptr<engine::Browser>& browser) {
  auto web_browser = std::dynamic_pointer_cast<engine::WebBrowser>(browser);
  // In off-screen mode the page's own window is off screen; the main
  // window that shows it is the one to act on.
  GtkWindow* window =
      web_browser ? offscreen::HostWindowOf(web_browser->GetToplevelWindow()) : nullptr;
  return window ? std::make_unique<GtkTestWindow>(window) : nullptr;
}

std::shared_ptr<FileDialogRunner> MakeGtkFileDialogRunner() {
  return std::make_shared<GtkFileDialogRunner>();
}

}  // namespace browser
