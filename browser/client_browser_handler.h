// The one client of every browser: keeps which browser is the main one and
// which are popups, owns the query router's browser half and the query
// handlers (made by the factory the program gives it), and settles the
// page-level policies (error page, crash recovery, titles). Events arrive on
// the UI thread; the main browser and the closing flag are also read from
// other threads, under the lock.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "engine/message_router.h"
#include "engine/message_router_browser.h"
#include "engine/web_browser.h"

namespace browser {

inline constexpr char kStartUrl[] = "vokra://webapp/connections.html";

class ClientBrowserHandler;
using QueryHandlerList = std::vector<std::unique_ptr<engine::QueryHandler>>;
// Makes the query handlers when the first browser appears. They are
// destroyed in list order once the last browser has closed.
using QueryHandlerFactory =
    std::function<QueryHandlerList(std::weak_ptr<ClientBrowserHandler> client)>;

class ClientBrowserHandler : public engine::BrowserClient,
                             public std::enable_shared_from_this<ClientBrowserHandler> {
 public:
  // |quit_main_loop| ends the program's main loop once the last browser has
  // closed. Settles the first-run flag.
  ClientBrowserHandler(std::function<void()> quit_main_loop, bool cursor_change_disabled,
                       QueryHandlerFactory create_handlers);
  ~ClientBrowserHandler() override;

  const std::string& start_url() const { return start_url_; }
  // Stores the main window; done on the UI thread.
  void SetMainWindow(GtkWindow* window);
  GtkWindow* main_window() const { return main_window_; }
  std::shared_ptr<engine::WebBrowser> MainBrowser() const;
  bool IsClosing() const;
  // Reads the first-run flag and clears it: true at most once per run.
  bool TakeFirstRunFlag();
  bool editable_focus() const { return editable_focus_; }
  // "mouse-cursor-change-disabled" (views obey it through BrowserSettings).
  bool cursor_change_disabled() const { return cursor_change_disabled_; }
  // Browsers alive in the process (every handler object counts).
  static int LiveBrowserCount();

  // engine::BrowserClient
  void OnAfterCreated(std::shared_ptr<engine::WebBrowser> browser) override;
  bool DoClose(std::shared_ptr<engine::WebBrowser> browser) override;
  void OnBeforeClose(std::shared_ptr<engine::WebBrowser> browser) override;
  void OnTitleChange(std::shared_ptr<engine::WebBrowser> browser,
                     const std::string& title) override;
  // Page popups are not available to a page shown off-screen.
  bool OnBeforePopup(std::shared_ptr<engine::WebBrowser> opener, const std::string& url) override;
  void OnBeforeBrowse(std::shared_ptr<engine::WebBrowser> browser,
                      std::shared_ptr<engine::Frame> frame) override;
  void OnLoadError(std::shared_ptr<engine::WebBrowser> browser,
                   std::shared_ptr<engine::Frame> frame, engine::NetError code,
                   const std::string& text, const std::string& failed_url) override;
  void OnRenderProcessTerminated(std::shared_ptr<engine::WebBrowser> browser) override;
  bool OnProcessMessageReceived(std::shared_ptr<engine::WebBrowser> browser,
                                const engine::ProcessMessage& message) override;

 private:
  void CreateRouterAndHandlers();
  void DestroyRouterAndHandlers();

  bool first_run_;
  const std::string start_url_ = kStartUrl;
  const bool cursor_change_disabled_;
  std::function<void()> quit_main_loop_;
  QueryHandlerFactory create_handlers_;

  mutable base::Mutex lock_;
  std::shared_ptr<engine::WebBrowser> main_browser_ GUARDED_BY(lock_);
  int main_browser_id_ GUARDED_BY(lock_) = 0;
  bool closing_ GUARDED_BY(lock_) = false;

  std::vector<std::shared_ptr<engine::WebBrowser>> popups_;
  GtkWindow* main_window_ = nullptr;
  bool editable_focus_ = false;
  std::shared_ptr<engine::MessageRouterBrowserSide> router_;
  QueryHandlerList handlers_;
};

}  // namespace browser
