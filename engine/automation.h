// Browsers for WebKitWebDriver sessions (automation mode), in the engine's
// terms, so the program never handles WebKit views itself.
#pragma once

#include <functional>
#include <memory>

#include "engine/web_browser.h"

namespace engine {

using BrowserMaker = std::function<std::shared_ptr<WebBrowser>()>;

// The first session gets |first|'s browser, if it has a view by then; every
// later one gets a browser made by |make_new|.
void ProvideAutomationBrowsers(BrowserMaker first, BrowserMaker make_new);
// Sessions asking from now on get nothing.
void StopProvidingAutomationBrowsers();

}  // namespace engine
