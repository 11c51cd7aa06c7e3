#include "host/query_handlers.h"

#include "app/app_query_handler.h"
#include "app/poll_period_handler.h"
#include "app/report_query_handler.h"
#include "browser/gtk_site_file_dialog.h"
#include "browser/gtk_test_window.h"
#include "browser/test_origin.h"
#include "engine/print.h"
#include "history/database_query_handler.h"
#include "host/database_connection_history.h"
#include "host/database_failure_dialog.h"
#include "modbus/adapter_query_handler.h"
#include "modbus/modbus_query_handler.h"
#include "modbus/traffic_query_handler.h"
#include "site/site_file_handler.h"
#include "site/site_project_handler.h"

namespace host {
namespace {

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
  handlers.push_back(std::make_unique<modbus::TrafficQueryHandler>(
      session, std::make_shared<modbus::TrafficLog>(), access_codes.engineering));
  handlers.push_back(std::make_unique<modbus::AdapterQueryHandler>(session));
  handlers.push_back(std::make_unique<modbus::ModbusQueryHandler>(
      session, std::make_shared<DatabaseConnectionHistory>(database),
      modbus::ModbusHandlerOptions{access_codes, modbus::AutoSearchOptions{}}));
  handlers.push_back(std::make_unique<app::PollPeriodHandler>());
  handlers.push_back(std::make_unique<history::DatabaseQueryHandler>(std::move(database)));
  handlers.push_back(std::make_unique<app::ReportQueryHandler>(
      app::ReportPrinting{engine::PrintToPdfFile, engine::PrintWithDialog}));
  handlers.push_back(std::make_unique<site::SiteFileHandler>(
      browser::MakeGtkSiteFileDialog(),
      std::make_unique<site::RecentSites>(site::RecentSitesFilePath())));
  handlers.push_back(std::make_unique<site::SiteProjectHandler>());
  return handlers;
}

}  // namespace host
