// How the engine draws pages. Set before Initialize: WebKit reads these
// choices from the environment when its web processes start.
#pragma once

#include <gio/gio.h>

namespace engine {

// Without a GPU compositing only costs memory and start time, so it is
// turned off; without compositing the window needs no GPU buffers and no GL
// either, except in off-screen mode, which draws from them. A choice the
// user made in the environment is kept.
void PreferSoftwareRendering(bool off_screen);

// Programs started from pages (a link's default handler) get the
// environment without the GL choice made here for this program's own
// processes.
void KeepRenderingChoicesFrom(GAppLaunchContext* context);

}  // namespace engine
