/*
 * Routes a request by its URL prefix to the web application or the diagnostic pages, and copies
 * the result into the engine's response. A URL with neither prefix gets the response as
 * constructed.
 */
#include "host/vokra_scheme.h"

#include "browser/test_origin.h"
#include "webapp_scheme/webapp_resource_handler.h"

namespace host {
namespace {
constexpr char kWebappOrigin[] = "vokra://webapp/";

// Starting rfind at 0 tests the beginning without searching the rest of the text.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
}  // namespace

engine::SchemeResponse ServeVokraRequest(const engine::SchemeRequest& request) {
  engine::SchemeResponse response;
  if (StartsWith(request.url, kWebappOrigin)) {
    webapp_scheme::WebappResponse file = webapp_scheme::HandleWebappRequest(request.url);
    response.handled = file.handled;
    // A status of 0 means the handler set none, and is sent as 200.
    response.status = file.status ? file.status : 200;
    response.mime_type = std::move(file.mime_type);
    response.body = std::move(file.body);
  } else if (StartsWith(request.url, browser::kTestOrigin)) {
    browser::TestResponse page =
        browser::TestOriginResponse({request.url, request.method, request.headers, request.body});
    response.handled = page.handled;
    response.mime_type = std::move(page.mime_type);
    response.body = std::move(page.body);
  }
  return response;
}

}  // namespace host
