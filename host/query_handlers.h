// The program's query handlers, made when the first browser appears: the
// diagnostic pages' DialogTest and WindowTest, then App, Traffic, Modbus,
// PollPeriod, Database and Report.
#pragma once

#include <memory>

#include "browser/client_browser_handler.h"

namespace host {

// Stops the program with a message when the connection history database
// cannot be opened.
browser::QueryHandlerList CreateQueryHandlers(std::weak_ptr<browser::ClientBrowserHandler> client);

}  // namespace host
