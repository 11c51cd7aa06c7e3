// Applies the page-level policies to a browser's view: developer-tools
// entries in the context menu (tools in their own window), downloads
// proposed in the Documents folder and announced by the "File Export"
// notice, the drag rule, geolocation, and "mailto:" links handed to the
// desktop's mail program. UI thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace browser::policies {

// Connects the policies to |view| (once per view; downloads once per web
// context). With automation allowed on the view's context, downloads are
// saved at the proposed path without the save dialog, and the notice text
// is also written to standard error for the test logs. Notices of a
// download belong to the window of |main_view| (the main browser's; null for
// |view| itself), so a popup's notice outlives the popup.
void AttachBrowserPolicies(WebKitWebView* view, WebKitWebView* main_view = nullptr);

// Full path of the last completed download; empty before the first.
std::string LastDownloadPath();

}  // namespace browser::policies
