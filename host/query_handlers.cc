#include "host/query_handlers.h"

#include "app/app_query_handler.h"
#include "app/poll_period_handler.h"
#include "app/report_query_handler.h"
#include "browser/gtk_site_file_dialog.h"
#include "browser/gtk_test_window.h"
#include "browser/test_origin.h"
#include "engine/print.h"
#include "engine/web_browser.h"
#include "history/database_query_handler.h"
#include "host/database_connection_history.h"
#include "host/database_failure_dialog.h"
#include "modbus/adapter_query_handler.h"
#include "modbus/listen/listen_query_handler.h"
#include "modbus/modbus_query_handler.h"
#include "modbus/traffic_query_handler.h"
#include "platform/app_paths.h"
#include "site/site_file_handler.h"
#include "site/site_project_handler.h"

namespace host {
namespace {

// Once the client is gone, the first-run flag reads false and the main browser is null.
app::AppEnvironment AppEnvironmentOf(std::weak_ptr<browser::ClientBrowserHandler> client) {
  app::AppEnvironment env;
  env.take_first_run_flag = [client] {
    auto self = client.lock();
    return self ? self->TakeFirstRunFlag() : false;
  };
  env.main_browser = [client]() -> std::shared_ptr<engine::Browser> {
    auto self = client.lock();
    return self ? self->MainBrowser() : nullptr;
  };
  return env;
}

// The report's save dialog is the desktop's file chooser the site projects
// use, for PDF files.
app::ReportPrinting ReportPrintingWith(std::shared_ptr<site::SiteFileDialog> dialog) {
  app::ReportPrinting printing;
  printing.to_pdf = engine::PrintToPdfFile;
  printing.with_dialog = engine::PrintWithDialog;
  printing.choose_path = [dialog](int browser_id, const app::PdfSaveRequest& pdf,
                                  std::function<void(const std::string&)> done) {
    std::shared_ptr<engine::WebBrowser> browser = engine::WebBrowser::FromId(browser_id);
    if (!browser) return done("");
    const size_t slash = pdf.proposed_path.rfind('/');
    site::SiteFileDialogRequest request;
    request.save = true;
    request.title = pdf.title;
    request.accept_label = pdf.accept_label;
    request.cancel_label = pdf.cancel_label;
    request.filter_name = "PDF (*.pdf)";
    request.filter_pattern = "*.pdf";
    request.folder = slash == std::string::npos ? "" : pdf.proposed_path.substr(0, slash);
    request.suggested_name = pdf.proposed_path.substr(slash + 1);
    request.overwrite_question = pdf.overwrite_question;
    request.overwrite_accept = pdf.overwrite_accept;
    request.extension = ".pdf";
    dialog->Choose(browser, request, std::move(done));
  };
  return printing;
}

}  // namespace

browser::QueryHandlerList CreateQueryHandlers(std::weak_ptr<browser::ClientBrowserHandler> client) {
  browser::QueryHandlerList handlers;
  handlers.push_back(std::make_unique<diagnostics::DialogTestHandler>(
      browser::kTestOrigin, browser::MakeGtkFileDialogRunner()));
  handlers.push_back(std::make_unique<diagnostics::WindowTestHandler>(
      browser::kTestOrigin, browser::LocateBrowserWindow));
  handlers.push_back(std::make_unique<app::AppQueryHandler>(AppEnvironmentOf(client)));
  std::shared_ptr<history::ConnectionDatabase> database = history::OpenUserConnectionDatabase();
  if (!database) {
    auto self = client.lock();
    FailWithoutDatabase(self ? self->main_window() : nullptr);
  }
  const modbus::AccessCodes access_codes = modbus::AccessCodesFromSettings();
  auto session = std::make_shared<modbus::DeviceSession>();
  auto traffic_log = std::make_shared<modbus::TrafficLog>();
  handlers.push_back(std::make_unique<modbus::TrafficQueryHandler>(session, traffic_log,
                                                                   access_codes.engineering));
  handlers.push_back(std::make_unique<modbus::listen::ListenQueryHandler>(
      traffic_log, platform::DocumentsFilePath));
  handlers.push_back(std::make_unique<modbus::AdapterQueryHandler>(session));
  handlers.push_back(std::make_unique<modbus::ModbusQueryHandler>(
      session, std::make_shared<DatabaseConnectionHistory>(database),
      modbus::ModbusHandlerOptions{access_codes, modbus::AutoSearchOptions{}}));
  handlers.push_back(std::make_unique<app::PollPeriodHandler>());
  handlers.push_back(std::make_unique<history::DatabaseQueryHandler>(std::move(database)));
  std::shared_ptr<site::SiteFileDialog> file_dialog = browser::MakeGtkSiteFileDialog();
  handlers.push_back(std::make_unique<app::ReportQueryHandler>(ReportPrintingWith(file_dialog)));
  handlers.push_back(std::make_unique<site::SiteFileHandler>(
      file_dialog, std::make_unique<site::RecentSites>(site::RecentSitesFilePath())));
  handlers.push_back(std::make_unique<site::SiteProjectHandler>());
  return handlers;
}

}  // namespace host
