// How the rest of the program sees off-screen mode: whether a view renders
// off-screen, and the real window that stands in for an off-screen one.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace browser::offscreen {

// True when |view| is shown by the off-screen view rather than on screen.
bool RendersOffscreen(WebKitWebView* view);

// For the off-screen window of the page: the main window that shows it;
// any other window is returned as it is.
GtkWindow* HostWindowOf(GtkWindow* window);

// Records |host| as the window that shows |offscreen_window|.
void SetHostWindow(GtkWindow* offscreen_window, GtkWindow* host);

}  // namespace browser::offscreen
