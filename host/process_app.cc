#include "host/process_app.h"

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
  WebKitWebsiteDataManager* manager =
      webkit_web_context_get_website_data_manager(engine::WebContext());
  if (manager) {
    webkit_cookie_manager_set_accept_policy(
        webkit_website_data_manager_get_cookie_manager(manager), WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
  }
}

}  // namespace host
