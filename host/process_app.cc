#include "host/process_app.h"

#include "engine/cookie_policy.h"
#include "engine/web_context.h"

namespace host {

void ProcessApp::OnRegisterCustomSchemes() {
  cookie_schemes_ = {"http", "https"};
  engine::RegisterCustomScheme("vokra");
  cookie_schemes_.push_back("vokra");
}

void ProcessApp::OnContextInitialized() {
  // Accept cookies from every site the pages use, as the engine's default
  // cookie manager did.
  engine::AcceptAllCookies();
}

}  // namespace host
