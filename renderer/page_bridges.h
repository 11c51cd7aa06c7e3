// Small scripts installed in every fresh frame context: document.cookie for
// vokra pages (WebKit gives custom schemes no cookie store), the focus
// listener that reports editable focus to ProcessApp, and in main frames the
// report of the document's first painted content.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include "engine/cookie_jar.h"

namespace renderer {

class ProcessApp;

// The web process's cookie jar for vokra pages, seeded from the browser
// process at start-up.
engine::CookieJar& WebProcessCookieJar();

void InstallCookieAccessor(JSCContext* context, WebKitWebPage* page, ProcessApp* app);
void InstallFocusListener(JSCContext* context, WebKitWebPage* page, ProcessApp* app);
void InstallFirstPaintReport(JSCContext* context, WebKitWebPage* page, ProcessApp* app);

}  // namespace renderer
