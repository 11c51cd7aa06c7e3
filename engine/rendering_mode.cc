#include "engine/rendering_mode.h"

#include <cstdlib>

namespace engine {
namespace {

// Set only while GTK opens the display, so programs started from pages
// (a link's default handler) keep their own GL.
bool g_toolkit_gl_disabled_here = false;

}  // namespace

void PreferSoftwareRendering(bool off_screen) {
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", /*overwrite=*/0);
  if (off_screen) return;
  // The buffer renderer only adds about 5 MiB to this process.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0);
  // A window drawn without compositing needs no GL here, yet GTK loads the GL
  // driver to choose visuals and WebKit opens a GL display to find the GPU's
  // render node; the driver and its shader compiler cost about 18 MiB. Naming
  // the node spares WebKit the search (where it does not exist, pages draw as
  // on a machine without a GPU).
  if (!getenv("GDK_GL")) {
    setenv("GDK_GL", "disable", /*overwrite=*/1);
    g_toolkit_gl_disabled_here = true;
  }
  setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD128", /*overwrite=*/0);
}

void RestoreToolkitRendering() {
  if (!g_toolkit_gl_disabled_here) return;
  unsetenv("GDK_GL");
  g_toolkit_gl_disabled_here = false;
}

}  // namespace engine
