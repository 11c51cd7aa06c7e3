/*
 * Finds the real window behind an off-screen one through a pointer kept as data on the off-screen
 * window's GObject.
 */
#include "browser/offscreen/offscreen_host.h"

namespace browser::offscreen {
namespace {
constexpr char kHostWindowKey[] = "tolvastra-offscreen-host-window";
}  // namespace

bool RendersOffscreen(WebKitWebView* view) {
  return view && GTK_IS_OFFSCREEN_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

GtkWindow* HostWindowOf(GtkWindow* window) {
  if (!window || !GTK_IS_OFFSCREEN_WINDOW(window)) return window;
  auto* host = static_cast<GtkWindow*>(g_object_get_data(G_OBJECT(window), kHostWindowKey));
  return host ? host : window;
}

void SetHostWindow(GtkWindow* offscreen_window, GtkWindow* host) {
  // The pointer is stored without taking a reference, so |host| has to outlive the lookups.
  g_object_set_data(G_OBJECT(offscreen_window), kHostWindowKey, host);
}

}  // namespace browser::offscreen
