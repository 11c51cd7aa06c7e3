// The WebKit side of the engine for code that hosts views (browser/, host/).
// Program logic outside those folders never sees these types.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/cookie_jar.h"

namespace engine {

// The one web context; null before Initialize and after Shutdown.
WebKitWebContext* WebContext();

// The browser process's copy of the cookies of vokra pages; UI thread only.
CookieJar& BrowserCookieJar();

// One request to a custom scheme, copied off the WebKit request so it can be
// served on a worker thread.
struct SchemeRequest {
  std::string url;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct SchemeResponse {
  bool handled = false;  // false finishes the request with an error
  int status = 200;
  std::string mime_type;
  std::string body;
};

// Runs on a worker thread; must be thread-safe.
using SchemeHandler = std::function<SchemeResponse(const SchemeRequest&)>;

// Declares |scheme| secure and CORS-enabled (never local, which would break
// fetch).
void RegisterCustomScheme(const std::string& scheme);
// Serves every request of |scheme| with |handler| off the UI thread.
void RegisterSchemeHandler(const std::string& scheme, SchemeHandler handler);

// Gives WebKitWebDriver a view when it asks for one (automation mode).
void SetAutomationViewProvider(std::function<WebKitWebView*()> provider);

}  // namespace engine
