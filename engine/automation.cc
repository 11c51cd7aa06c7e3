/*
 * Hands web views to automation sessions by installing a lambda as the engine's view provider.
 */
#include "engine/automation.h"

#include "engine/web_context.h"

namespace engine {

void ProvideAutomationBrowsers(BrowserMaker first, BrowserMaker make_new) {
  // Held through a shared_ptr so that copies of the lambda share one flag, which its const call
  // operator can still set.
  auto handed_out = std::make_shared<bool>(false);
  SetAutomationViewProvider([first, make_new, handed_out]() -> WebKitWebView* {
    std::shared_ptr<WebBrowser> initial = *handed_out ? nullptr : first();
    if (initial && initial->view()) {
      *handed_out = true;
      return initial->view();
    }
    std::shared_ptr<WebBrowser> browser = make_new();
    return browser ? browser->view() : nullptr;
  });
}

void StopProvidingAutomationBrowsers() { SetAutomationViewProvider(nullptr); }

}  // namespace engine
