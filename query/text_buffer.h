// A growable byte buffer for building large answers: callers ask for room,
// write through a pointer and commit, so no per-piece bounds checks or
// zero-filling happen. Grows with realloc, which for large blocks moves pages
// instead of copying them. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace query {

class TextBuffer {
 public:
  TextBuffer() = default;
  ~TextBuffer() { std::free(data_); }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  // Pointer to room for at least |n| more bytes after the end, or nullptr
  // when memory runs out (the contents are then unchanged).
  char* Room(size_t n) {
    if (capacity_ - size_ < n && !Grow(n)) return nullptr;
    return data_ + size_;
  }
  // Marks everything up to |end| (a pointer into the room) as written.
  void Commit(const char* end) { size_ = static_cast<size_t>(end - data_); }
  // Appends |text|; false when memory runs out.
  bool Append(std::string_view text) {
    char* room = Room(text.size());
    if (!room) return false;
    std::memcpy(room, text.data(), text.size());
    size_ += text.size();
    return true;
  }
  void Clear() { size_ = 0; }
  void PopBack() { --size_; }
  bool empty() const { return size_ == 0; }
  char back() const { return data_[size_ - 1]; }
  std::string_view view() const { return std::string_view(data_, size_); }
  size_t capacity() const { return capacity_; }
  // Gives the memory back to the system.
  void Release() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  bool Grow(size_t n) {
    size_t wanted = capacity_ < 4096 ? 4096 : capacity_ * 2;
    while (wanted - size_ < n) wanted *= 2;
    void* grown = std::realloc(data_, wanted);
    if (!grown) return false;
    data_ = static_cast<char*>(grown);
    capacity_ = wanted;
    return true;
  }

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace query
