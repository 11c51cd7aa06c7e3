/*
 * Keeps one X11 window, its colormap and its GLX context together: Create builds them in the order
 * colormap, window, context, and Destroy undoes them in reverse. The context pointer doubles as
 * the state: while it is null, MakeCurrent and SwapBuffers do nothing. Create leaves the new
 * context current.
 */
#include "browser/offscreen/glx_surface.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdio>

namespace browser::offscreen {

bool GlxSurface::Create(GdkWindow* parent, int width, int height) {
  // A repeated call keeps the existing surface and ignores the new parent and size.
  if (context_) return true;
  if (!gdk_window_ensure_native(parent)) return false;
  display_ = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(parent));
  int attributes[] = {
      GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8,   GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE,
      8,        GLX_DEPTH_SIZE,   16,           None};
  XVisualInfo* visual = glXChooseVisual(display_, DefaultScreen(display_), attributes);
  if (!visual) {
    std::fprintf(stderr,
                 "brellwick: this display offers no OpenGL (GLX) visual; the "
                 "off-screen view cannot be drawn.\n");
    display_ = nullptr;
    return false;
  }
  colormap_ =
      XCreateColormap(display_, RootWindow(display_, visual->screen), visual->visual, AllocNone);
  XSetWindowAttributes attrs = {};
  // The chosen visual may differ from the parent's; X then refuses the window with BadMatch unless
  // it brings its own colormap and border pixel.
  attrs.colormap = colormap_;
  attrs.border_pixel = 0;
  attrs.event_mask = 0;  // input falls through to the parent's window
  // X rejects a zero width or height, so a 0 x 0 request becomes 1 x 1.
  window_ = XCreateWindow(display_, GDK_WINDOW_XID(parent), 0, 0, std::max(width, 1),
                          std::max(height, 1), 0, visual->depth, InputOutput, visual->visual,
                          CWColormap | CWBorderPixel | CWEventMask, &attrs);
  XMapWindow(display_, window_);
  context_ = glXCreateContext(display_, visual, nullptr, True);
  XFree(visual);
  // Destroy copes with this half-built state, because it tests the context, window and colormap
  // separately.
  if (!context_ || !glXMakeCurrent(display_, window_, context_)) {
    std::fprintf(stderr, "brellwick: no OpenGL context for the off-screen view.\n");
    Destroy();
    return false;
  }
  return true;
}

void GlxSurface::Destroy() {
  if (!display_) return;
  if (context_) {
    // GLX puts off destroying a context that is still current, so it is released first.
    glXMakeCurrent(display_, None, nullptr);
    glXDestroyContext(display_, context_);
    context_ = nullptr;
  }
  if (window_) XDestroyWindow(display_, window_);
  if (colormap_) XFreeColormap(display_, colormap_);
  window_ = 0;
  colormap_ = 0;
  display_ = nullptr;
}

void GlxSurface::MakeCurrent() {
  if (context_) glXMakeCurrent(display_, window_, context_);
}

void GlxSurface::SwapBuffers() {
  if (context_) glXSwapBuffers(display_, window_);
}

void GlxSurface::Resize(int width, int height) {
  if (display_ && window_)
    XResizeWindow(display_, window_, std::max(width, 1), std::max(height, 1));
}

}  // namespace browser::offscreen
