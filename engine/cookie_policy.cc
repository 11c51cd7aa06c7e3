/*
 * Sets the accept policy on the cookie manager of the engine's web context.
 */
#include "engine/cookie_policy.h"

#include "engine/web_context.h"

namespace engine {

void AcceptAllCookies() {
  // Without a web context there is no manager, and the call does nothing.
  WebKitWebsiteDataManager* manager =
      WebContext() ? webkit_web_context_get_website_data_manager(WebContext()) : nullptr;
  if (manager) {
    webkit_cookie_manager_set_accept_policy(webkit_website_data_manager_get_cookie_manager(manager),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
  }
}

}  // namespace engine
