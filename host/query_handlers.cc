#include "host/query_handlers.h"

#include "browser/gtk_test_window.h"
#include "browser/test_origin.h"
#include "engine/print.h"
#include "host/database_failure_dialog.h"
#include "modbus/adapter_query_handler.h"
#include "modbus/modbus_query_handler.h"
#include "modbus/traffic_query_handler.h"
#include "query/app_query_handler.h"
#include "query/database_query_handler.h"
#include "query/poll_period_handler.h"
#include "query/report_query_handler.h"

namespace host {
namespace {

query::AppEnvironment AppEnvironmentOf(std::weak_ptr<browser::ClientBrowserHandler> client) {
  query::AppEnvironment env;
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
  handlers.push_back(std::make_unique<query::AppQueryHandler>(AppEnvironmentOf(client)));
  auto modbus_handler = std::make_unique<modbus::ModbusQueryHandler>();
  // Listed before the Modbus handler so that it is destroyed first: it uses
  // that handler's session.
  handlers.push_back(std::make_unique<modbus::TrafficQueryHandler>(
      modbus_handler->session(), std::make_shared<modbus::TrafficLog>(),
      modbus::AccessCodesFromSettings().engineering));
  handlers.push_back(std::make_unique<modbus::AdapterQueryHandler>(modbus_handler->session()));
  handlers.push_back(std::move(modbus_handler));
  handlers.push_back(std::make_unique<query::PollPeriodHandler>());
  std::unique_ptr<query::DatabaseQueryHandler> database = query::DatabaseQueryHandler::Create();
  if (!database) {
    auto self = client.lock();
    FailWithoutDatabase(self ? self->main_window() : nullptr);
  }
  handlers.push_back(std::move(database));
  handlers.push_back(std::make_unique<query::ReportQueryHandler>(
      query::ReportPrinting{engine::PrintToPdfFile, engine::PrintWithDialog}));
  return handlers;
}

}  // namespace host
