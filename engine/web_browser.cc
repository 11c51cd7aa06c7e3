/*
 * Wraps a WebKitWebView in a WebBrowser and turns the view's GTK and WebKit signals into
 * BrowserClient calls. The two creators and the popup path go through Adopt, which enters the
 * browser in a registry keyed by id and connects the handlers. Handlers receive that id instead of
 * a pointer and look the browser up again, so a late signal finds nothing once OnDestroy has
 * removed the entry. Page messages arrive as WebKit user messages or over a channel the page
 * opens, and both ways meet in Receive. A close runs from AskPageToClose or OnClose to the
 * destruction of the widget, which ends in OnDestroy.
 */
#include "engine/web_browser.h"

#include <cassert>
#include <ctime>
#include <map>
#include <utility>

#include "engine/engine.h"
#include "engine/gobject_ptr.h"
#include "engine/process_message_variant.h"
#include "engine/web_context.h"

namespace engine {
namespace {

// The map holds owning pointers: a browser stays alive through its entry even if no caller keeps
// one, until OnDestroy erases it.
std::map<int, std::shared_ptr<WebBrowser>>& Registry() {
  static std::map<int, std::shared_ptr<WebBrowser>> browsers;
  return browsers;
}

// Ids start at 1 because FromView reads a view without stored data as 0, which must match no
// browser.
int g_next_id = 1;
const char kBrowserKey[] = "tolvastra-browser-id";

// The main frame of a browser; reads the view's current URL.
class ViewFrame : public Frame {
 public:
  // Holds the browser weakly, so a client that keeps a frame does not keep the browser alive; the
  // URL then reads as empty.
  explicit ViewFrame(std::weak_ptr<WebBrowser> browser) : browser_(std::move(browser)) {}
  std::string GetURL() const override {
    auto browser = browser_.lock();
    return browser ? browser->GetURL() : std::string();
  }
  bool IsMain() const override { return true; }

 private:
  std::weak_ptr<WebBrowser> browser_;
};

// Long texts travel in memory files listed beside the payload.
WebKitUserMessage* NewUserMessage(const ProcessMessage& message) {
  auto fds = Adopt(g_unix_fd_list_new());
  // Must run before the length is read below, since it is what may add descriptors to the list; a
  // message without any is sent with no list at all.
  GVariant* payload = ArgsToVariant(message.args, fds.get());
  GUnixFDList* list = g_unix_fd_list_get_length(fds.get()) > 0 ? fds.get() : nullptr;
  return webkit_user_message_new_with_fd_list(message.name.c_str(), payload, list);
}

// Needs the web context to exist. The context and the automation flag are construct-only
// properties of the view, hence g_object_new instead of setters afterwards. The view keeps its own
// reference to the settings, so the local one may go.
WebKitWebView* NewView(const BrowserSettings& browser_settings) {
  auto settings = Adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
  webkit_settings_set_disable_web_security(settings.get(), browser_settings.web_security_disabled);
  bool automation = webkit_web_context_is_automation_allowed(WebContext());
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebContext(), "settings",
                                      settings.get(), "is-controlled-by-automation", automation,
                                      nullptr));
}

// The page sets its cursor on the view's window; with cursor changes off
// it is taken back at once, so the window's default shows.
void OnPageCursor(GObject* window, GParamSpec*, gpointer) {
  GdkWindow* gdk_window = GDK_WINDOW(window);
  // Clearing the cursor notifies again and re-enters this handler; the check ends that, because
  // the second time the cursor is already null.
  if (gdk_window_get_cursor(gdk_window)) gdk_window_set_cursor(gdk_window, nullptr);
}

// Every realization brings a new window to watch.
void KeepDefaultCursor(GtkWidget* view, gpointer) {
  GdkWindow* window = gtk_widget_get_window(view);
  // A widget has no window of its own to watch until it is realized.
  if (!window) return;
  gdk_window_set_cursor(window, nullptr);
  g_signal_connect(window, "notify::cursor", G_CALLBACK(OnPageCursor), nullptr);
}

}  // namespace

WebBrowser::WebBrowser(WebKitWebView* view, std::shared_ptr<BrowserClient> client, bool owns_window,
                       bool cursor_change_disabled)
    : id_(g_next_id++),
      view_(view),
      client_(std::move(client)),
      owns_window_(owns_window),
      cursor_change_disabled_(cursor_change_disabled) {}

WebBrowser::~WebBrowser() = default;

std::shared_ptr<WebBrowser> WebBrowser::Adopt(WebKitWebView* view,
                                              std::shared_ptr<BrowserClient> client,
                                              bool owns_window, bool cursor_change_disabled) {
  // The constructor is private, so std::make_shared cannot reach it.
  std::shared_ptr<WebBrowser> browser(
      new WebBrowser(view, std::move(client), owns_window, cursor_change_disabled));
  if (cursor_change_disabled) {
    g_signal_connect(view, "realize", G_CALLBACK(KeepDefaultCursor), nullptr);
    // A view that is already realized will not emit "realize" for its present window, so the
    // handler is run by hand once.
    if (gtk_widget_get_realized(GTK_WIDGET(view))) KeepDefaultCursor(GTK_WIDGET(view), nullptr);
  }
  // The id on the view serves FromView and the registry entry serves FromId; both are in place
  // before signals are connected, so a handler can find its browser from the first signal on.
  g_object_set_data(G_OBJECT(view), kBrowserKey, GINT_TO_POINTER(browser->id_));
  Registry()[browser->id_] = browser;
  browser->ConnectSignals();
  return browser;
}

std::shared_ptr<WebBrowser> WebBrowser::CreateLoading(std::shared_ptr<BrowserClient> client,
                                                      const std::string& url,
                                                      const BrowserSettings& settings) {
  assert(CurrentlyOn(TID_UI));
  WebKitWebView* view = NewView(settings);
  auto browser = Adopt(view, std::move(client), false, settings.cursor_change_disabled);
  if (!url.empty()) browser->LoadURL(url);
  // The task carries the id, not the pointer. If the view is destroyed before the task runs,
  // FromId gives null and the client hears neither OnAfterCreated nor, as created_reported_ is
  // still false, OnBeforeClose.
  const int id = browser->id_;
  PostTask(TID_UI, [id] {
    auto created = FromId(id);
    if (created && !created->created_reported_) {
      created->created_reported_ = true;
      created->client_->OnAfterCreated(created);
    }
  });
  return browser;
}

std::shared_ptr<WebBrowser> WebBrowser::CreateInOwnWindow(std::shared_ptr<BrowserClient> client,
                                                          const std::string& url,
                                                          const BrowserSettings& settings) {
  assert(CurrentlyOn(TID_UI));
  WebKitWebView* view = NewView(settings);
  auto browser = Adopt(view, std::move(client), true, settings.cursor_change_disabled);
  // Reports OnAfterCreated before it returns, so the client knows the browser before the load
  // begins. Should the client destroy the view in that call, LoadURL finds view_ null and does
  // nothing.
  browser->PutInOwnWindow();
  if (!url.empty()) browser->LoadURL(url);
  return browser;
}

void WebBrowser::PlaceIn(GtkContainer* parent) {
  if (!view_) return;
  gtk_container_add(parent, GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
}

std::shared_ptr<WebBrowser> WebBrowser::FromId(int id) {
  auto it = Registry().find(id);
  return it == Registry().end() ? nullptr : it->second;
}

std::shared_ptr<WebBrowser> WebBrowser::FromView(WebKitWebView* view) {
  if (!view) return nullptr;
  // Missing data converts to 0, which is never registered, so a foreign view gives null.
  return FromId(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), kBrowserKey)));
}

void WebBrowser::ConnectSignals() {
  gpointer id = GINT_TO_POINTER(id_);
  g_signal_connect(view_, "destroy", G_CALLBACK(OnDestroy), id);
  g_signal_connect(view_, "close", G_CALLBACK(OnClose), id);
  g_signal_connect(view_, "notify::title", G_CALLBACK(OnTitle), id);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), id);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), id);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnProcessTerminated), id);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(OnUserMessage), id);
  g_signal_connect(view_, "create", G_CALLBACK(OnCreate), id);
}

void WebBrowser::PutInOwnWindow() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Stays zero when there are no window properties. Each side falls back by itself: a geometry of
  // 0 by 300 gives a window of 800 by 300.
  GdkRectangle geometry = {0, 0, 0, 0};
  WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view_);
  if (properties) webkit_window_properties_get_geometry(properties, &geometry);
  gtk_window_set_default_size(GTK_WINDOW(window_), geometry.width > 0 ? geometry.width : 800,
                              geometry.height > 0 ? geometry.height : 600);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnWindowDelete), GINT_TO_POINTER(id_));
  gtk_widget_show_all(window_);
  // Set before the client is called, so that a close from inside OnAfterCreated is still followed
  // by OnBeforeClose.
  created_reported_ = true;
  client_->OnAfterCreated(shared_from_this());
}

std::shared_ptr<Frame> WebBrowser::GetMainFrame() {
  // Each call builds a new frame object, so frames of one browser cannot be compared by pointer.
  return std::make_shared<ViewFrame>(weak_from_this());
}

std::string WebBrowser::GetURL() const {
  // WebKit returns null until something has been loaded; that and a destroyed view both read as an
  // empty string.
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

void WebBrowser::Reload() {
  if (view_) webkit_web_view_reload(view_);
}

void WebBrowser::ReloadIgnoreCache() {
  if (view_) webkit_web_view_reload_bypass_cache(view_);
}

void WebBrowser::LoadURL(const std::string& url) {
  if (view_) webkit_web_view_load_uri(view_, url.c_str());
}

void WebBrowser::LoadString(const std::string& html, const std::string& url) {
  if (view_) webkit_web_view_load_alternate_html(view_, html.c_str(), url.c_str(), nullptr);
}

void WebBrowser::SendProcessMessage(const ProcessMessage& message) {
  if (!view_) return;
  // The page's own channel is preferred; when there is none or it refuses the message, the message
  // goes as a WebKit user message, with no reply requested.
  if (channel_ && channel_->Send(message)) return;
  WebKitUserMessage* user_message = NewUserMessage(message);
  webkit_web_view_send_message_to_page(view_, user_message, nullptr, nullptr, nullptr);
}

void WebBrowser::CloseBrowser(bool force) {
  assert(CurrentlyOn(TID_UI));
  if (!view_) return;
  if (force) {
    // Skips the page's beforeunload handlers but not the client: OnClose still asks DoClose, which
    // can hold the browser open.
    OnClose(view_, GINT_TO_POINTER(id_));
  } else {
    AskPageToClose();
  }
}

void WebBrowser::AskPageToClose() {
  if (close_asked_) return;
  close_asked_ = true;
  // If the page agrees, WebKit emits "close" and OnClose carries on. If it refuses, only the
  // callback below runs, clearing the flag so that a later close can ask again. The weak pointer
  // covers a browser that is gone by then.
  webkit_web_view_try_close(view_);
  WhenPageAnswers([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->close_asked_ = false;
  });
}

void WebBrowser::WhenPageAnswers(std::function<void()> done) {
  assert(CurrentlyOn(TID_UI));
  if (!view_) return done();
  // The C callback takes a single pointer, so the function moves to the heap; the callback takes
  // it back into a unique_ptr and frees it after the call. A failed script yields a null value and
  // still runs it.
  auto* pending = new std::function<void()>(std::move(done));
  webkit_web_view_evaluate_javascript(
      view_, "0", -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
          g_object_unref(value);
        (*done)();
      },
      pending);
}

void WebBrowser::SetFocus(bool focus) {
  // Only gaining focus is acted on; a call with false changes nothing.
  if (!view_ || !focus) return;
  if (window_) gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

GtkWindow* WebBrowser::GetToplevelWindow() const {
  if (window_) return GTK_WINDOW(window_);
  // Comes before the GTK lookup, which would find the off-screen window instead of the one the
  // user sees.
  if (host_window_) return host_window_;
  if (!view_) return nullptr;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  // For a view in no container GTK returns the view itself, which is not a window, hence the type
  // check.
  return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

// --- signals -----------------------------------------------------------------

void WebBrowser::OnDestroy(GtkWidget*, gpointer data) {
  // This local pointer keeps the browser alive after its registry entry is erased, until
  // OnBeforeClose returns. A repeated "destroy" finds no entry and stops here, so the client hears
  // the end once. During OnBeforeClose, FromId already gives null.
  auto browser = FromId(GPOINTER_TO_INT(data));
  if (!browser) return;
  browser->view_ = nullptr;
  browser->window_ = nullptr;
  browser->channel_.reset();
  Registry().erase(browser->id_);
  if (browser->created_reported_) browser->client_->OnBeforeClose(browser);
}

void WebBrowser::OnClose(WebKitWebView*, gpointer data) {
  auto browser = FromId(GPOINTER_TO_INT(data));
  if (!browser || !browser->view_) return;
  // Set before DoClose so that a window closed from there, or by the code below, passes
  // OnWindowDelete without asking the page again.
  browser->closing_ = true;
  // True hands the close to the client: nothing is destroyed here, and closing_ stays set.
  if (browser->client_->DoClose(browser)) return;
  if (browser->window_) {
    gtk_widget_destroy(browser->window_);
  } else if (GtkWindow* toplevel = browser->GetToplevelWindow()) {
    // The hosting window runs its own close sequence, which now lets it go.
    gtk_window_close(toplevel);
  } else {
    gtk_widget_destroy(GTK_WIDGET(browser->view_));
  }
}

gboolean WebBrowser::OnWindowDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto browser = FromId(GPOINTER_TO_INT(data));
  // FALSE lets GTK go on to destroy the window; TRUE below keeps it open while the page decides.
  if (!browser || browser->closing_ || !browser->view_) return FALSE;
  // Let the page's beforeunload handlers speak first.
  browser->AskPageToClose();
  return TRUE;
}

void WebBrowser::OnTitle(GObject*, GParamSpec*, gpointer data) {
  auto browser = FromId(GPOINTER_TO_INT(data));
  if (!browser || !browser->view_) return;
  const char* title = webkit_web_view_get_title(browser->view_);
  // A null or empty title is dropped, so the client keeps the last one it was given.
  if (title && *title) browser->client_->OnTitleChange(browser, title);
}

void WebBrowser::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // WebKit emits this signal for several stages of one load; the others are ignored, so the client
  // hears one call per started load.
  if (event != WEBKIT_LOAD_STARTED) return;
  auto browser = FromId(GPOINTER_TO_INT(data));
  if (browser) browser->client_->OnBeforeBrowse(browser, browser->GetMainFrame());
}

gboolean WebBrowser::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                  gpointer data) {
  auto browser = FromId(GPOINTER_TO_INT(data));
  if (!browser || !error) return FALSE;
  // The error code alone is ambiguous, as GLib numbers errors separately in each domain, so the
  // domain's name goes with it.
  const NetError code = NetErrorCode(g_quark_to_string(error->domain), error->code);
  browser->client_->OnLoadError(browser, browser->GetMainFrame(), code,
                                error->message ? error->message : "", uri ? uri : "");
  // TRUE keeps WebKit from showing its own error page, leaving the content to the client.
  return TRUE;
}

void WebBrowser::OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
  auto browser = FromId(GPOINTER_TO_INT(data));
  if (browser) browser->client_->OnRenderProcessTerminated(browser);
}

gboolean WebBrowser::OnUserMessage(WebKitWebView*, WebKitUserMessage* user_message, gpointer data) {
  auto browser = FromId(GPOINTER_TO_INT(data));
  if (!browser) return FALSE;
  GUnixFDList* fds = webkit_user_message_get_fd_list(user_message);
  if (g_strcmp0(webkit_user_message_get_name(user_message), kChannelOpenMessage) == 0) {
    // Exactly one descriptor is accepted. With none or two, fd is -1 and no channel opens, yet the
    // message is still claimed and does not reach the client. The list hands out a duplicate, so
    // the descriptor outlives the message.
    const int fd =
        fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
    if (fd >= 0) browser->OpenChannel(fd);
    return TRUE;
  }
  ProcessMessage message{
      webkit_user_message_get_name(user_message),
      ArgsFromVariant(webkit_user_message_get_parameters(user_message), fds, kMaxPageTextBytes)};
  return browser->Receive(message);
}

// A page opens a new channel with each web process it lives in; the last
// one is the one to use.
void WebBrowser::OpenChannel(int fd) {
  const int id = id_;
  // The new channel is built first and then replaces the former one, which is destroyed. Its
  // callback holds the id, since a shared pointer would make the browser and its channel keep each
  // other alive.
  channel_ = std::make_unique<MessageChannel>(
      fd,
      [id](const ProcessMessage& message) {
        if (auto browser = FromId(id)) browser->Receive(message);
      },
      nullptr, kMaxPageTextBytes);
}

bool WebBrowser::Receive(const ProcessMessage& message) {
  // The engine's own messages are taken here first and never reach the client.
  if (message.name == kCookieSetMessage) {
    BrowserCookieJar().SetCookie(message.GetString(0), message.GetString(1),
                                 static_cast<int64_t>(time(nullptr)));
    return true;
  }
  if (message.name == kFirstPaintMessage) {
    // The member is emptied before the call, so a repeated paint message runs nothing and the
    // callback may itself register a new one.
    if (first_paint_callback_) std::exchange(first_paint_callback_, nullptr)();
    return true;
  }
  return client_->OnProcessMessageReceived(shared_from_this(), message);
}

GtkWidget* WebBrowser::OnCreate(WebKitWebView* view, WebKitNavigationAction* action,
                                gpointer data) {
  auto opener = FromId(GPOINTER_TO_INT(data));
  if (!opener) return nullptr;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // Returning null to WebKit cancels the popup; the client is asked before a view is made.
  if (opener->client_->OnBeforePopup(opener, uri ? uri : "")) return nullptr;
  bool automation = webkit_web_view_is_controlled_by_automation(view);
  // The view must be related to its opener, as WebKit requires for "create". It also shares the
  // opener's settings object, so a later change to those settings affects both.
  auto* popup_view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "related-view", view, "settings", webkit_web_view_get_settings(view),
      "is-controlled-by-automation", automation, nullptr));
  auto popup = Adopt(popup_view, opener->client_, true, opener->cursor_change_disabled_);
  g_signal_connect(popup_view, "ready-to-show", G_CALLBACK(OnReadyToShow),
                   GINT_TO_POINTER(popup->id_));
  return GTK_WIDGET(popup_view);
}

void WebBrowser::OnReadyToShow(WebKitWebView*, gpointer data) {
  auto popup = FromId(GPOINTER_TO_INT(data));
  // The window waits for this signal because the geometry the page asked for is known only now.
  // The window_ check keeps a repeated signal from building a second one.
  if (popup && !popup->window_ && popup->view_) popup->PutInOwnWindow();
}

}  // namespace engine
