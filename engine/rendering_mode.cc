#include "engine/rendering_mode.h"

#include <cstdlib>

namespace engine {
namespace {

// Set here (not by the user): kept out of programs started from pages.
bool g_toolkit_gl_disabled_here = false;

}  // namespace

void PreferSoftwareRendering(bool off_screen) {
  g_toolkit_gl_disabled_here = false;
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", /*overwrite=*/0);
  if (off_screen) return;
  // The buffer renderer only adds about 5 MiB to this process.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0);
  // A window drawn without compositing needs no GL here, yet GTK loads the GL
  // driver to choose visuals and WebKit opens a GL display to find the GPU's
  // render node; the driver and its shader compiler cost about 18 MiB. Naming
  // the node spares WebKit the search (where it does not exist, pages draw as
  // on a machine without a GPU). The web processes inherit the choice: their
  // GTK then skips the same probe, which is about 10 ms of their start.
  if (!getenv("GDK_GL")) {
    setenv("GDK_GL", "disable", /*overwrite=*/1);
    g_toolkit_gl_disabled_here = true;
  }
  setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD128", /*overwrite=*/0);
}

void KeepRenderingChoicesFrom(GAppLaunchContext* context) {
  if (g_toolkit_gl_disabled_here) g_app_launch_context_unsetenv(context, "GDK_GL");
}

}  // namespace engine
