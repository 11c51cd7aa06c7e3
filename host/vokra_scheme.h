// Requests on the program's scheme: vokra://webapp/ is the web application,
// the test origin holds the built-in diagnostic pages; anything else fails.
#pragma once

#include "engine/web_context.h"

namespace host {

// Safe on any thread (served off the UI thread).
engine::SchemeResponse ServeVokraRequest(const engine::SchemeRequest& request);

}  // namespace host
