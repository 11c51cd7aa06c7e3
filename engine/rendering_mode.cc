#include "engine/rendering_mode.h"

#include <cstdlib>

namespace engine {

void PreferSoftwareRendering(bool off_screen) {
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", /*overwrite=*/0);
  // The buffer renderer only adds about 5 MiB to this process.
  if (!off_screen) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0);
}

}  // namespace engine
