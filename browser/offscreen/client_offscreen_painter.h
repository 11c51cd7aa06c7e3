// Holds the page image in one OpenGL texture and draws it over a
// red-to-blue gradient, tilted by the Shift-drag spin; the open popup is
// kept inside the view and uploaded over the page image. Legacy OpenGL 1.x;
// every method needs the window's GL context current.
#pragma once

#include <GL/gl.h>

#include <vector>

#include "browser/offscreen/input_router.h"
#include "browser/offscreen/popup_geometry.h"
#include "browser/offscreen/texture_storage.h"

namespace browser::offscreen {

class ClientOffscreenPainter {
 public:
  explicit ClientOffscreenPainter(bool transparent) : transparent_(transparent) {}

  // GL state and the texture; once.
  void Initialize();
  // A view image of |width| x |height| pixels, 32-bit premultiplied BGRA
  // rows of |row_pixels|. Same size: only |dirty| is uploaded; new size or a
  // new texture: the whole texture is specified anew.
  void UploadView(const unsigned char* pixels, int row_pixels, int width, int height,
                  const std::vector<PopupRect>& dirty);
  // The popup image, drawn at the popup rectangle and cut at the view's
  // right and bottom edges. Nothing while no popup is sized.
  void UploadPopup(const unsigned char* pixels, int row_pixels, int width, int height);
  // The page placed its popup at |reported| (ignored unless it has a size).
  void SetPopupSize(const PopupRect& reported);
  void HidePopup();
  void Draw();
  void DeleteTexture();

  PopupPlacement popup() const { return {popup_rect_, reported_popup_rect_}; }
  Tilt* tilt() { return &tilt_; }
  int view_width() const { return storage_.width(); }
  int view_height() const { return storage_.height(); }

 private:
  const bool transparent_;
  bool initialized_ = false;
  GLuint texture_ = 0;
  TextureStorage storage_;
  PopupRect popup_rect_;
  PopupRect reported_popup_rect_;
  Tilt tilt_;
};

}  // namespace browser::offscreen
