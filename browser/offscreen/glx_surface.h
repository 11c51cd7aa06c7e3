// The X11 child window the off-screen view is drawn into with legacy OpenGL
// through GLX, and its context. Input falls through to the parent window.
#pragma once

#include <gdk/gdk.h>

// X11 and GLX stay out of this header: their macros clash with other code.
struct _XDisplay;
struct __GLXcontextRec;

namespace browser::offscreen {

class GlxSurface {
 public:
  GlxSurface() = default;
  ~GlxSurface() { Destroy(); }
  GlxSurface(const GlxSurface&) = delete;
  GlxSurface& operator=(const GlxSurface&) = delete;

  // A child window of |parent| (made native) of |width| x |height| with a
  // current context; false, with a message on stderr, when the display
  // offers no OpenGL.
  bool Create(GdkWindow* parent, int width, int height);
  // Closes the context and the window; the caller first releases what it
  // keeps in the context (with MakeCurrent).
  void Destroy();
  bool active() const { return context_ != nullptr; }

  void MakeCurrent();
  void SwapBuffers();
  void Resize(int width, int height);

 private:
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long colormap_ = 0;
  __GLXcontextRec* context_ = nullptr;
};

}  // namespace browser::offscreen
