// How the engine draws pages. Set before Initialize: WebKit reads these
// choices from the environment when its web processes start.
#pragma once

namespace engine {

// Without a GPU compositing only costs memory and start time, so it is
// turned off; without compositing the window needs no GPU buffers and no GL
// either, except in off-screen mode, which draws from them. A choice the
// user made in the environment is kept.
void PreferSoftwareRendering(bool off_screen);

// Called once GTK has opened the display: GTK's own GL choice made for this
// process is not handed on to programs it starts.
void RestoreToolkitRendering();

}  // namespace engine
