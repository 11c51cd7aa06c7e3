/*
 * Uploads change only the texture, and Draw puts the texture on the screen as one quad over the
 * gradient. The popup has no texture of its own: its pixels overwrite the page's, so a page upload
 * that touches that area must be followed by a popup upload. The view size comes from the storage
 * record that UploadView sets, and the popup is fitted against it.
 */
#include "browser/offscreen/client_offscreen_painter.h"

namespace browser::offscreen {

void ClientOffscreenPainter::Initialize() {
  // DeleteTexture clears the flag, so the next upload sets up a fresh texture and the GL state
  // again.
  if (initialized_) return;
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  // Rows of the page image are uploaded straight from its buffer.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  initialized_ = true;
}

void ClientOffscreenPainter::UploadView(const unsigned char* pixels, int row_pixels, int width,
                                        int height, const std::vector<PopupRect>& dirty) {
  Initialize();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // Must be asked before Allocated records the new size, or a resized image would pass for one
  // already stored.
  const bool stored = storage_.Holds(width, height);
  storage_.Allocated(width, height);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, row_pixels);
  if (stored) {
    for (const PopupRect& rect : dirty) {
      // The skips move the read position to the same rectangle in the full image: x 10, y 20 with
      // rows of 800 pixels starts at pixel 20 * 800 + 10 = 16010.
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, rect.x);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, rect.y);
      glTexSubImage2D(GL_TEXTURE_2D, 0, rect.x, rect.y, rect.width, rect.height, GL_BGRA,
                      GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    }
  } else {
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 pixels);
  }
  // UploadPopup sets only the row length, so skips left over here would shift its source.
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glDisable(GL_TEXTURE_2D);
}

void ClientOffscreenPainter::UploadPopup(const unsigned char* pixels, int row_pixels, int width,
                                         int height) {
  if (popup_rect_.empty()) return;
  Initialize();
  const PopupRect rect = PopupUploadRect(popup_rect_, width, height, view_width(), view_height());
  if (rect.empty()) return;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, row_pixels);
  glTexSubImage2D(GL_TEXTURE_2D, 0, rect.x, rect.y, rect.width, rect.height, GL_BGRA,
                  GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glDisable(GL_TEXTURE_2D);
}

void ClientOffscreenPainter::SetPopupSize(const PopupRect& reported) {
  if (reported.empty()) return;
  reported_popup_rect_ = reported;
  popup_rect_ = FitPopupInView(reported, view_width(), view_height());
}

void ClientOffscreenPainter::HidePopup() {
  popup_rect_ = {};
  reported_popup_rect_ = {};
}

void ClientOffscreenPainter::Draw() {
  if (view_width() == 0 || view_height() == 0) return;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glViewport(0, 0, view_width(), view_height());

  // The gradient behind the page: red at the bottom, blue at the top.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glBegin(GL_QUADS);
  glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
  glVertex2f(-1.0f, -1.0f);
  glVertex2f(1.0f, -1.0f);
  glColor4f(0.0f, 0.0f, 1.0f, 1.0f);
  glVertex2f(1.0f, 1.0f);
  glVertex2f(-1.0f, 1.0f);
  glEnd();
  glPopAttrib();
  // White leaves the texture's colours unchanged under GL_MODULATE; the gradient's last colour
  // would tint the page.
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

  glMatrixMode(GL_MODELVIEW);
  if (tilt_.spin_x != 0) glRotatef(-tilt_.spin_x, 1.0f, 0.0f, 0.0f);
  if (tilt_.spin_y != 0) glRotatef(-tilt_.spin_y, 0.0f, 1.0f, 0.0f);

  if (transparent_) {
    glEnable(GL_BLEND);
    // The page's colours are already multiplied by alpha, so they are added as they are: a pixel
    // with alpha 0.25 lets 75% of the gradient through.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
  // Texture coordinates then position; the buffer's first row at the top.
  static const GLfloat kQuad[] = {0, 1, -1, -1, 0, 1, 1, 1, -1, 0, 1, 0, 1, 1, 0, 0, 0, -1, 1, 0};
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glInterleavedArrays(GL_T2F_V3F, 0, kQuad);
  glDrawArrays(GL_QUADS, 0, 4);
  glDisable(GL_TEXTURE_2D);
  if (transparent_) glDisable(GL_BLEND);
}

void ClientOffscreenPainter::DeleteTexture() {
  if (texture_) glDeleteTextures(1, &texture_);
  texture_ = 0;
  initialized_ = false;
  storage_.Forget();
}

}  // namespace browser::offscreen
