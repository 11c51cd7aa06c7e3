#include "browser/client_browser_handler.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "browser/load_error_page.h"
#include "browser/offscreen/offscreen_host.h"
#include "browser/policies/browser_policies.h"
#include "browser/test_origin.h"
#include "diagnostics/gtk_test_window.h"
#include "engine/engine.h"
#include "engine/print.h"
#include "host/app_paths.h"
#include "modbus/modbus_query_handler.h"
#include "modbus/traffic_query_handler.h"
#include "platform/first_run.h"
#include "query/app_query_handler.h"
#include "query/database_query_handler.h"
#include "query/report_query_handler.h"
#include "query/poll_period_handler.h"

namespace browser {
namespace {

int g_live_browsers = 0;  // UI thread only

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(g_ascii_tolower(c));
  return text;
}

// The database is the program's memory of connections: without it the
// program cannot work, so it says why and stops. The exit code stays 0, as
// launchers and scripts of this program expect; the reason is on stderr.
[[noreturn]] void FailWithoutDatabase(GtkWindow* parent) {
  const std::string folder = host::AppDataFolder();
  std::fprintf(stderr, "brellwick: the connection history database could not be opened or "
                       "created in \"%s/webapp\".\n", folder.c_str());
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
      "The connection history database could not be opened or created in \"%s/webapp\". "
      "Check that the folder exists, is writable and that the disk is not full.",
      folder.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Tolvastra");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  std::exit(0);
}

}  // namespace

ClientBrowserHandler::ClientBrowserHandler(std::function<void()> quit_main_loop,
                                           bool cursor_change_disabled)
    : first_run_(!platform::HasRunBefore()),
      cursor_change_disabled_(cursor_change_disabled),
      quit_main_loop_(std::move(quit_main_loop)) {
  // Also creates the per-user webapp folder that holds the database.
  host::CreateFolderTree(host::AppDataFolder() + "/webapp/languages");
}

ClientBrowserHandler::~ClientBrowserHandler() = default;

int ClientBrowserHandler::LiveBrowserCount() { return g_live_browsers; }

void ClientBrowserHandler::SetMainWindow(GtkWindow* window) {
  if (!engine::CurrentlyOn(engine::TID_UI)) {
    engine::PostTask(engine::TID_UI, [self = shared_from_this(), window] {
      self->SetMainWindow(window);
    });
    return;
  }
  main_window_ = window;
}

std::shared_ptr<engine::WebBrowser> ClientBrowserHandler::MainBrowser() const {
  std::lock_guard<std::mutex> guard(lock_);
  return main_browser_;
}

bool ClientBrowserHandler::IsClosing() const {
  std::lock_guard<std::mutex> guard(lock_);
  return closing_;
}

bool ClientBrowserHandler::TakeFirstRunFlag() {
  bool flag = first_run_;
  first_run_ = false;
  return flag;
}

void ClientBrowserHandler::CreateRouterAndHandlers() {
  router_ = engine::MessageRouterBrowserSide::Create();
  // DialogTestHandler and WindowTestHandler of the diagnostic pages first.
  handlers_ = diagnostics::CreateDiagnosticHandlers(kTestOrigin);
  query::AppEnvironment env;
  std::weak_ptr<ClientBrowserHandler> weak = weak_from_this();
  env.take_first_run_flag = [weak] {
    auto self = weak.lock();
    return self ? self->TakeFirstRunFlag() : false;
  };
  env.main_browser = [weak]() -> std::shared_ptr<engine::Browser> {
    auto self = weak.lock();
    return self ? self->MainBrowser() : nullptr;
  };
  handlers_.push_back(std::make_unique<query::AppQueryHandler>(std::move(env)));
  auto modbus_handler = std::make_unique<modbus::ModbusQueryHandler>();
  // Listed before the Modbus handler so that it is destroyed first: it uses
  // that handler's session.
  handlers_.push_back(std::make_unique<modbus::TrafficQueryHandler>(
      modbus_handler->session(), std::make_shared<modbus::TrafficLog>(),
      modbus::AccessCodesFromSettings().engineering));
  handlers_.push_back(std::move(modbus_handler));
  handlers_.push_back(std::make_unique<query::PollPeriodHandler>());
  std::unique_ptr<query::DatabaseQueryHandler> database = query::DatabaseQueryHandler::Create();
  if (!database) FailWithoutDatabase(main_window_);
  handlers_.push_back(std::move(database));
  handlers_.push_back(std::make_unique<query::ReportQueryHandler>(
      query::ReportPrinting{engine::PrintToPdfFile, engine::PrintWithDialog}));
  for (const auto& handler : handlers_) router_->AddHandler(handler.get(), false);
}

void ClientBrowserHandler::DestroyRouterAndHandlers() {
  for (const auto& handler : handlers_) router_->RemoveHandler(handler.get());
  // In list order: a handler may use the session of one listed after it.
  for (auto& handler : handlers_) handler.reset();
  handlers_.clear();
  router_.reset();
}

void ClientBrowserHandler::OnAfterCreated(std::shared_ptr<engine::WebBrowser> browser) {
  assert(engine::CurrentlyOn(engine::TID_UI));
  if (!router_) CreateRouterAndHandlers();
  policies::AttachBrowserPolicies(browser->view());
  bool is_main = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!main_browser_) {
      main_browser_ = browser;
      main_browser_id_ = browser->GetIdentifier();
      is_main = true;
    }
  }
  if (!is_main && browser->IsPopup()) {
    popups_.push_back(browser);
    // Posted so the opener finishes handling the click that opened it.
    engine::PostTask(engine::TID_UI, [browser] { browser->SetFocus(true); });
  }
  ++g_live_browsers;
}

bool ClientBrowserHandler::DoClose(std::shared_ptr<engine::WebBrowser> browser) {
  std::lock_guard<std::mutex> guard(lock_);
  if (browser->GetIdentifier() == main_browser_id_) closing_ = true;
  return false;
}

void ClientBrowserHandler::OnBeforeClose(std::shared_ptr<engine::WebBrowser> browser) {
  assert(engine::CurrentlyOn(engine::TID_UI));
  if (router_) router_->OnBeforeClose(browser);
  bool was_main = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (browser->GetIdentifier() == main_browser_id_) {
      main_browser_.reset();
      was_main = true;
    }
  }
  if (!was_main) {
    auto it = std::find(popups_.begin(), popups_.end(), browser);
    if (it != popups_.end()) popups_.erase(it);
  }
  if (--g_live_browsers == 0) {
    if (router_) DestroyRouterAndHandlers();
    if (quit_main_loop_) quit_main_loop_();
  }
}

void ClientBrowserHandler::OnTitleChange(std::shared_ptr<engine::WebBrowser> browser,
                                         const std::string& title) {
  // The main browser's toplevel is the main window; a popup has its own.
  if (GtkWindow* window = browser->GetToplevelWindow())
    gtk_window_set_title(window, title.c_str());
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
    if (!current.empty() && !StartsWith(current, "mailto:")) browser->LoadURL(current);
    return;
  }
  browser->LoadString(LoadErrorPage(failed_url, text, code), failed_url);
}

void ClientBrowserHandler::OnRenderProcessTerminated(std::shared_ptr<engine::WebBrowser> browser) {
  if (router_) router_->OnRenderProcessTerminated(browser);
  const std::string url = Lower(browser->GetMainFrame()->GetURL());
  if (!url.empty() && !StartsWith(url, start_url_)) browser->LoadURL(start_url_);
}

bool ClientBrowserHandler::OnProcessMessageReceived(std::shared_ptr<engine::WebBrowser> browser,
                                                    const engine::ProcessMessage& message) {
  if (router_ && router_->OnProcessMessageReceived(browser, message)) return true;
  if (message.name == engine::kFocusedNodeChangedMessage) {
    editable_focus_ = message.GetBool(0);
    return true;
  }
  return false;
}

}  // namespace browser
