#include "browser/client_browser_handler.h"

#include <algorithm>
#include <cassert>

#include "browser/load_error_page.h"
#include "browser/offscreen/offscreen_host.h"
#include "browser/policies/browser_policies.h"
#include "engine/engine.h"
#include "platform/first_run.h"

namespace browser {
namespace {

int g_live_browsers = 0;  // UI thread only

// compare() limits the length to what the text has, so a text shorter than the prefix is simply
// unequal.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Folds ASCII letters only, whatever the locale; the bytes of UTF-8 sequences stay as they are.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(g_ascii_tolower(c));
  return text;
}

}  // namespace

ClientBrowserHandler::ClientBrowserHandler(std::function<void()> quit_main_loop,
                                           bool cursor_change_disabled,
                                           QueryHandlerFactory create_handlers)
    : first_run_(!platform::HasRunBefore()),
      cursor_change_disabled_(cursor_change_disabled),
      quit_main_loop_(std::move(quit_main_loop)),
      create_handlers_(std::move(create_handlers)) {}

ClientBrowserHandler::~ClientBrowserHandler() = default;

int ClientBrowserHandler::LiveBrowserCount() { return g_live_browsers; }

// From another thread this returns before the window is stored. The captured shared pointer keeps
// the handler alive until the task has run, which requires that a shared_ptr already owns the
// handler.
void ClientBrowserHandler::SetMainWindow(GtkWindow* window) {
  if (!engine::CurrentlyOn(engine::TID_UI)) {
    engine::PostTask(engine::TID_UI,
                     [self = shared_from_this(), window] { self->SetMainWindow(window); });
    return;
  }
  main_window_ = window;
}

// Returns a counted copy, so the object stays valid for the caller even if OnBeforeClose resets
// the member in the meantime.
std::shared_ptr<engine::WebBrowser> ClientBrowserHandler::MainBrowser() const {
  base::MutexLock guard(lock_);
  return main_browser_;
}

bool ClientBrowserHandler::IsClosing() const {
  base::MutexLock guard(lock_);
  return closing_;
}

bool ClientBrowserHandler::TakeFirstRunFlag() {
  bool flag = first_run_;
  first_run_ = false;
  return flag;
}

// The factory gets a weak pointer because this object owns the handlers; a strong one kept by a
// handler would form a cycle. The router is given raw pointers, so handlers must be removed from
// it before they are destroyed.
void ClientBrowserHandler::CreateRouterAndHandlers() {
  router_ = engine::MessageRouterBrowserSide::Create();
  if (create_handlers_) handlers_ = create_handlers_(weak_from_this());
  for (const auto& handler : handlers_) router_->AddHandler(handler.get(), false);
}

void ClientBrowserHandler::DestroyRouterAndHandlers() {
  for (const auto& handler : handlers_) router_->RemoveHandler(handler.get());
  // In list order: a handler may use the session of one listed after it.
  for (auto& handler : handlers_) handler.reset();
  // Only null pointers are left here. clear() alone would not do, since the standard does not fix
  // the order in which a vector destroys its elements.
  handlers_.clear();
  router_.reset();
}

void ClientBrowserHandler::OnAfterCreated(std::shared_ptr<engine::WebBrowser> browser) {
  assert(engine::CurrentlyOn(engine::TID_UI));
  if (!router_) CreateRouterAndHandlers();
  bool is_main = false;
  std::shared_ptr<engine::WebBrowser> main;
  {
    base::MutexLock guard(lock_);
    if (!main_browser_) {
      main_browser_ = browser;
      main_browser_id_ = browser->GetIdentifier();
      is_main = true;
    }
    main = main_browser_;
  }
  // A popup's notices belong to the main window, which outlives it.
  policies::AttachBrowserPolicies(browser->view(), main->view());
  if (!is_main && browser->IsPopup()) {
    popups_.push_back(browser);
    // Posted so the opener finishes handling the click that opened it.
    engine::PostTask(engine::TID_UI, [browser] { browser->SetFocus(true); });
  }
  ++g_live_browsers;
}

// The flag set here is what lets the main window's next delete event through; see
// MainWindow::OnDelete. Closing a popup leaves it alone.
bool ClientBrowserHandler::DoClose(std::shared_ptr<engine::WebBrowser> browser) {
  base::MutexLock guard(lock_);
  if (browser->GetIdentifier() == main_browser_id_) closing_ = true;
  return false;
}

void ClientBrowserHandler::OnBeforeClose(std::shared_ptr<engine::WebBrowser> browser) {
  assert(engine::CurrentlyOn(engine::TID_UI));
  // The router hears of the close first, while the handlers still exist.
  if (router_) router_->OnBeforeClose(browser);
  bool was_main = false;
  {
    base::MutexLock guard(lock_);
    if (browser->GetIdentifier() == main_browser_id_) {
      main_browser_.reset();
      was_main = true;
    }
  }
  if (!was_main) {
    auto it = std::find(popups_.begin(), popups_.end(), browser);
    if (it != popups_.end()) popups_.erase(it);
  }
  // With a main browser and one popup the count is 2: closing the main one gives 1 and the router
  // stays for the popup; closing the popup gives 0 and everything ends.
  if (--g_live_browsers == 0) {
    if (router_) DestroyRouterAndHandlers();
    if (quit_main_loop_) quit_main_loop_();
  }
}

void ClientBrowserHandler::OnTitleChange(std::shared_ptr<engine::WebBrowser> browser,
                                         const std::string& title) {
  // The main browser's toplevel is the main window; a popup has its own.
  if (GtkWindow* window = browser->GetToplevelWindow()) gtk_window_set_title(window, title.c_str());
}

bool ClientBrowserHandler::OnBeforePopup(std::shared_ptr<engine::WebBrowser> opener,
                                         const std::string&) {
  return offscreen::RendersOffscreen(opener->view());
}

void ClientBrowserHandler::OnBeforeBrowse(std::shared_ptr<engine::WebBrowser> browser,
                                          std::shared_ptr<engine::Frame> frame) {
  if (router_) router_->OnBeforeBrowse(browser, frame);
}

void ClientBrowserHandler::OnLoadError(std::shared_ptr<engine::WebBrowser> browser,
                                       std::shared_ptr<engine::Frame> frame, engine::NetError code,
                                       const std::string& text, const std::string& failed_url) {
  if (code == engine::kNetErrAborted) return;
  if (code == engine::kNetErrUnknownUrlScheme && StartsWith(failed_url, "mailto:")) {
    // The page stays as it was; the mail program is the system's business.
    const std::string current = frame->GetURL();
    // Loads the frame's current address again. The second test prevents a loop: a frame already at
    // a mailto: address would fail in the same way once more.
    if (!current.empty() && !StartsWith(current, "mailto:")) browser->LoadURL(current);
    return;
  }
  browser->LoadString(LoadErrorPage(failed_url, text, code), failed_url);
}

void ClientBrowserHandler::OnRenderProcessTerminated(std::shared_ptr<engine::WebBrowser> browser) {
  if (router_) router_->OnRenderProcessTerminated(browser);
  // Returns to the start page after a crash, unless the browser was already there, so a start page
  // that crashes does not reload forever. The prefix test also counts the start page with a query
  // string; lowering the case works because the start URL is all lower case.
  const std::string url = Lower(browser->GetMainFrame()->GetURL());
  if (!url.empty() && !StartsWith(url, start_url_)) browser->LoadURL(start_url_);
}

bool ClientBrowserHandler::OnProcessMessageReceived(std::shared_ptr<engine::WebBrowser> browser,
                                                    const engine::ProcessMessage& message) {
  // The router has first claim on a message; only those it declines reach the focus check.
  if (router_ && router_->OnProcessMessageReceived(browser, message)) return true;
  if (message.name == engine::kFocusedNodeChangedMessage) {
    editable_focus_ = message.GetBool(0);
    return true;
  }
  return false;
}

}  // namespace browser
