// A browser: one WebKitWebView with its frame, and the client that hears
// everything that happens in it. Every method runs on the UI thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/browser.h"
#include "engine/message_channel.h"
#include "engine/net_error.h"
#include "engine/process_message.h"

namespace engine {

class WebBrowser;

// The events a browser reports. Defaults answer as if not handled.
class BrowserClient {
 public:
  virtual ~BrowserClient() = default;
  // The browser exists (for a popup, its window too).
  virtual void OnAfterCreated(std::shared_ptr<WebBrowser> browser) {}
  // The page allowed the close; false lets it go on.
  virtual bool DoClose(std::shared_ptr<WebBrowser> browser) { return false; }
  // The browser is gone; last event of a browser.
  virtual void OnBeforeClose(std::shared_ptr<WebBrowser> browser) {}
  virtual void OnTitleChange(std::shared_ptr<WebBrowser> browser, const std::string& title) {}
  // A page asks for a new window; true cancels it.
  virtual bool OnBeforePopup(std::shared_ptr<WebBrowser> opener, const std::string& url) {
    return false;
  }
  // A navigation of the main frame starts.
  virtual void OnBeforeBrowse(std::shared_ptr<WebBrowser> browser, std::shared_ptr<Frame> frame) {}
  virtual void OnLoadError(std::shared_ptr<WebBrowser> browser, std::shared_ptr<Frame> frame,
                           NetError code, const std::string& text, const std::string& failed_url) {}
  virtual void OnRenderProcessTerminated(std::shared_ptr<WebBrowser> browser) {}
  virtual bool OnProcessMessageReceived(std::shared_ptr<WebBrowser> browser,
                                        const ProcessMessage& message) {
    return false;
  }
};

struct BrowserSettings {
  // Pages may read other origins (same-origin rules off).
  bool web_security_disabled = false;
  // Pages cannot change the mouse cursor over the view; popups inherit it.
  bool cursor_change_disabled = false;
};

class WebBrowser : public Browser, public std::enable_shared_from_this<WebBrowser> {
 public:
  // Creates a browser on |url| that is not shown yet: the page's process
  // starts while the caller builds the window, and PlaceIn shows the view.
  // The client hears OnAfterCreated on a later turn of the loop, as with an
  // asynchronous engine.
  static std::shared_ptr<WebBrowser> CreateLoading(std::shared_ptr<BrowserClient> client,
                                                   const std::string& url,
                                                   const BrowserSettings& settings);
  // Creates a browser in a window of its own (an automation view or a popup
  // without opener).
  static std::shared_ptr<WebBrowser> CreateInOwnWindow(std::shared_ptr<BrowserClient> client,
                                                       const std::string& url,
                                                       const BrowserSettings& settings);
  // Every live browser by identifier, or null.
  static std::shared_ptr<WebBrowser> FromId(int id);
  static std::shared_ptr<WebBrowser> FromView(WebKitWebView* view);

  // Browser
  int GetIdentifier() const override { return id_; }
  std::shared_ptr<Frame> GetMainFrame() override;
  void Reload() override;
  void ReloadIgnoreCache() override;
  void SendProcessMessage(const ProcessMessage& message) override;

  // Makes the view a shown child of |parent|.
  void PlaceIn(GtkContainer* parent);
  std::string GetURL() const;
  void LoadURL(const std::string& url);
  // Shows |html| as the content of |url| (error pages).
  void LoadString(const std::string& html, const std::string& url);
  // Without force the page's beforeunload handlers run and may keep it open;
  // while the page's answer to one such close is awaited, another waits for
  // it too rather than asking again (which would end the page unasked).
  void CloseBrowser(bool force);
  void SetFocus(bool focus);
  bool IsPopup() const { return owns_window_; }
  bool IsClosing() const { return closing_; }
  // The view, or null once destroyed.
  WebKitWebView* view() const { return view_; }
  // The top-level window that holds the view (the main window or its own).
  GtkWindow* GetToplevelWindow() const;
  // The window that hosts a view placed in a container that is not its
  // visible top level (an off-screen window): titles and closes go there.
  void set_host_window(GtkWindow* window) { host_window_ = window; }
  // Runs |callback| once, when a document of this view first paints content.
  void CallOnFirstPaint(std::function<void()> callback) {
    first_paint_callback_ = std::move(callback);
  }

  ~WebBrowser() override;

 private:
  WebBrowser(WebKitWebView* view, std::shared_ptr<BrowserClient> client, bool owns_window,
             bool cursor_change_disabled);
  static std::shared_ptr<WebBrowser> Adopt(WebKitWebView* view,
                                           std::shared_ptr<BrowserClient> client, bool owns_window,
                                           bool cursor_change_disabled);
  void ConnectSignals();
  void PutInOwnWindow();

  static void OnDestroy(GtkWidget* widget, gpointer data);
  static void OnClose(WebKitWebView* view, gpointer data);
  static void OnTitle(GObject* view, GParamSpec*, gpointer data);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                               GError* error, gpointer data);
  static void OnProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                  gpointer data);
  static gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer data);
  void OpenChannel(int fd);
  // One message of the page's, by either way it came.
  bool Receive(const ProcessMessage& message);
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data);
  static void OnReadyToShow(WebKitWebView* view, gpointer data);
  static gboolean OnWindowDelete(GtkWidget* window, GdkEvent*, gpointer data);

  int id_;
  WebKitWebView* view_;
  GtkWidget* window_ = nullptr;  // own window of a popup
  GtkWindow* host_window_ = nullptr;
  std::shared_ptr<BrowserClient> client_;
  bool owns_window_;
  const bool cursor_change_disabled_;
  // Asks the page to close, once until it has answered.
  void AskPageToClose();
  // Runs |done| on the UI thread once the page's process has handled what
  // was sent to it before, a close request with its question included: the
  // page runs nothing while its "leave this page?" question is open. Runs
  // |done| also when the page goes instead.
  void WhenPageAnswers(std::function<void()> done);

  bool closing_ = false;
  bool close_asked_ = false;  // a close awaits the page's answer
  bool created_reported_ = false;
  std::unique_ptr<MessageChannel> channel_;  // the page's own way, once it opened one
  std::function<void()> first_paint_callback_;
};

}  // namespace engine
