// Whether the view's texture has storage for an image of a given size. A
// texture made anew (the drawing area realized again) has none, even when
// the image size did not change, so the whole image must be specified.
#pragma once

namespace browser::offscreen {

class TextureStorage {
 public:
  // True when only changed parts of a |width| x |height| image may be
  // uploaded; otherwise the whole image is, and Allocated is called.
  bool Holds(int width, int height) const {
    return width == width_ && height == height_ && width > 0 && height > 0;
  }
  void Allocated(int width, int height) {
    width_ = width;
    height_ = height;
  }
  // The texture was deleted.
  void Forget() { width_ = height_ = 0; }

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_ = 0;
  int height_ = 0;
};

}  // namespace browser::offscreen
