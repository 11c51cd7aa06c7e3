// A growable byte buffer for building large answers: callers ask for room,
// write through a pointer and commit, so no per-piece bounds checks or
// zero-filling happen. Grows with realloc, which for large blocks moves pages
// instead of copying them. Made with kFileWhenLarge, a buffer that outgrows
// kFileFromBytes moves into a memory file that grows with ftruncate and
// mremap, so a long answer is written once, where the page's process reads
// it; short ones stay on the heap. Not thread-safe.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/process_message.h"

namespace query {

class TextBuffer {
 public:
  enum class Storage { kHeap, kFileWhenLarge };
  static constexpr size_t kFileFromBytes = 1u << 20;

  TextBuffer() = default;
  explicit TextBuffer(Storage storage) : storage_(storage) {}
  ~TextBuffer() { Release(); }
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
    if (file_ >= 0) {
      if (data_) munmap(data_, capacity_);
      close(file_);
    } else {
      std::free(data_);
    }
    data_ = nullptr;
    file_ = -1;
    size_ = capacity_ = 0;
  }

  // The text written so far in its memory file, cut to the text's length
  // and sealed against resizing; the buffer starts over, empty. None while
  // the text is on the heap or when the file cannot be sealed.
  std::optional<engine::TextView> TakeMemoryFile() {
    if (file_ < 0) return std::nullopt;
    constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
    if (ftruncate(file_, static_cast<off_t>(size_)) != 0 || fcntl(file_, F_ADD_SEALS, kSeals) != 0)
      return std::nullopt;
    const int fd = std::exchange(file_, -1);
    const size_t mapped = std::exchange(capacity_, 0);
    char* data = std::exchange(data_, nullptr);
    const size_t size = std::exchange(size_, 0);
    std::shared_ptr<const void> keeper(data, [fd, mapped](const void* at) {
      munmap(const_cast<void*>(at), mapped);
      close(fd);
    });
    return engine::TextView{std::string_view(data, size), keeper, fd};
  }

 private:
  bool Grow(size_t n) {
    size_t wanted = capacity_ < 4096 ? 4096 : capacity_ * 2;
    while (wanted - size_ < n) wanted *= 2;
    const bool to_file = storage_ == Storage::kFileWhenLarge && wanted > kFileFromBytes;
    void* grown = to_file ? GrowFile(wanted) : std::realloc(data_, wanted);
    if (!grown) return false;
    data_ = static_cast<char*>(grown);
    capacity_ = wanted;
    return true;
  }

  // The file's mapping at |wanted| bytes, or null. The first time, what the
  // heap holds moves into the new file.
  void* GrowFile(size_t wanted) {
    if (file_ >= 0) {
      if (ftruncate(file_, static_cast<off_t>(wanted)) != 0) return nullptr;
      void* grown = mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
      return grown == MAP_FAILED ? nullptr : grown;
    }
    const int fd = memfd_create("tolvastra-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    void* mapped = MAP_FAILED;
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(wanted)) == 0)
      mapped = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
      if (fd >= 0) close(fd);
      return nullptr;
    }
    if (size_) std::memcpy(mapped, data_, size_);
    std::free(data_);
    file_ = fd;
    return mapped;
  }

  Storage storage_ = Storage::kHeap;
  int file_ = -1;
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace query
