// An owning handle for one GObject reference (views, frames, JSC values and
// contexts, streams, ...): the reference goes when the handle does, on every
// path out. Copies hold a reference of their own.
#pragma once

#include <glib-object.h>

#include <utility>

namespace engine {

template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  GObjectPtr(const GObjectPtr& other) : object_(other.object_) { Ref(); }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  // Takes over a reference the caller owns (a "transfer full" result).
  static GObjectPtr Adopt(T* object) { return GObjectPtr(object); }
  // Adds a reference of its own to a borrowed |object|.
  static GObjectPtr Retain(T* object) {
    GObjectPtr handle(object);
    handle.Ref();
    return handle;
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_) g_object_unref(std::exchange(object_, nullptr));
  }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  void Ref() {
    if (object_) g_object_ref(object_);
  }

  T* object_ = nullptr;
};

template <typename T>
GObjectPtr<T> Adopt(T* object) {
  return GObjectPtr<T>::Adopt(object);
}

template <typename T>
GObjectPtr<T> Retain(T* object) {
  return GObjectPtr<T>::Retain(object);
}

}  // namespace engine
