/*
 * Turns a list of message values into a GVariant payload and back, moving long texts through
 * sealed memory files instead of the payload. When sending, each text is either packed inline as
 * bytes or put into the descriptor list and named by its index. When receiving, that index leads
 * back to the file, which is mapped and handed out as a view whose keeper owns both mapping and
 * descriptor. The payload and its descriptor list must therefore travel together.
 */
#include "engine/process_message_variant.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace engine {
namespace {

constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// One write may take only part of the text, so this loops until all of it is in. An interrupted
// call is retried; a zero result counts as failure, or the loop could spin forever. Empty text
// succeeds without a write.
bool WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// |text| in a sealed memory file added to |fds|: "h", its index; the text's
// own file when it has one. Null when the file cannot be made; the caller
// then sends the bytes inline.
GVariant* SharedText(std::string_view text, int memory_file, GUnixFDList* fds) {
  // The list gets its own duplicate, so the view's descriptor stays with its keeper. If appending
  // fails, the text is copied into a new file below.
  if (memory_file >= 0) {
    const gint index = g_unix_fd_list_append(fds, memory_file, nullptr);  // a duplicate
    if (index >= 0) return g_variant_new_handle(index);
  }
  const int fd = SealedMemoryFile(text);
  if (fd < 0) return nullptr;
  const gint index = g_unix_fd_list_append(fds, fd, nullptr);  // takes a duplicate
  close(fd);
  return index < 0 ? nullptr : g_variant_new_handle(index);
}

// The text in the memory file |index| of |fds|, mapped rather than copied.
// Only a file sealed against shrinking is mapped, so the sender cannot pull
// pages from under us.
bool ReadSharedText(GUnixFDList* fds, gint32 index, size_t max_bytes, ProcessValue* text) {
  if (!fds || index < 0 || index >= g_unix_fd_list_get_length(fds)) return false;
  const int fd = g_unix_fd_list_get(fds, index, nullptr);
  if (fd < 0) return false;
  struct stat info;
  // A file without seal support gives -1, which has every bit set, so the sign must be tested
  // before the mask.
  const int seals = fcntl(fd, F_GET_SEALS);
  bool ok = seals >= 0 && (seals & F_SEAL_SHRINK) && fstat(fd, &info) == 0 && info.st_size >= 0;
  // A size equal to the limit still passes. This returns true although the text is dropped,
  // because the message is already printed and the caller would add a second one.
  if (ok && static_cast<uint64_t>(info.st_size) > max_bytes) {
    std::fprintf(stderr,
                 "A text of %lld bytes sent between the program's processes is longer than the "
                 "%zu bytes allowed; it arrives empty.\n",
                 static_cast<long long>(info.st_size), max_bytes);
    *text = std::string();
    close(fd);
    return true;
  }
  // mmap refuses a length of zero, so an empty file never reaches it.
  if (ok && info.st_size == 0) {
    *text = std::string();
  } else if (ok) {
    const size_t size = static_cast<size_t>(info.st_size);
    // Populated at once: one call instead of a page fault per page.
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ok = data != MAP_FAILED;
    if (ok) {
      // The file stays open with the mapping, so the reader may punch out
      // what it has taken.
      std::shared_ptr<const void> keeper(data, [size, fd](const void* mapped) {
        munmap(const_cast<void*>(mapped), size);
        close(fd);
      });
      *text = TextView{std::string_view(static_cast<const char*>(data), size), keeper, fd};
      // Leaves before the close below, since the keeper now owns the descriptor.
      return true;
    }
  }
  close(fd);
  return ok;
}

}  // namespace

int SealedMemoryFile(std::string_view bytes) {
  const int fd = memfd_create("tolvastra-message", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  // Sealing comes last: the write seal would refuse the text itself.
  if (WriteAll(fd, bytes) && fcntl(fd, F_ADD_SEALS, kSeals) == 0) return fd;
  close(fd);
  return -1;
}

GVariant* ArgsToVariant(const std::vector<ProcessValue>& args, GUnixFDList* fds) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
  for (const ProcessValue& value : args) {
    GVariant* item = nullptr;
    if (const bool* b = std::get_if<bool>(&value)) {
      item = g_variant_new_boolean(*b);
    } else if (const int64_t* i = std::get_if<int64_t>(&value)) {
      item = g_variant_new_int64(*i);
    } else {
      const TextView* view = std::get_if<TextView>(&value);
      const std::string_view s = view ? view->text : std::string_view(std::get<std::string>(value));
      // With a list, 15,999 bytes stay inline and 16,000 go into a file. A null result falls
      // through to the inline form.
      if (fds && s.size() >= kSharedTextMinBytes)
        item = SharedText(s, view ? view->memory_file : -1, fds);
      if (!item) item = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, s.data(), s.size(), 1);
    }
    g_variant_builder_add(&builder, "v", item);
  }
  return g_variant_builder_end(&builder);
}

std::vector<ProcessValue> ArgsFromVariant(GVariant* variant, GUnixFDList* fds,
                                          size_t max_text_bytes) {
  std::vector<ProcessValue> args;
  if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE("av"))) return args;
  GVariantIter iter;
  g_variant_iter_init(&iter, variant);
  GVariant* boxed = nullptr;
  while (g_variant_iter_next(&iter, "v", &boxed)) {
    if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN)) {
      args.emplace_back(static_cast<bool>(g_variant_get_boolean(boxed)));
    } else if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_INT64)) {
      args.emplace_back(static_cast<int64_t>(g_variant_get_int64(boxed)));
    } else if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_BYTESTRING)) {
      gsize size = 0;
      const void* data = g_variant_get_fixed_array(boxed, &size, 1);
      // The oversized text becomes empty rather than being left out, so later arguments keep their
      // indexes.
      if (size > max_text_bytes) {
        std::fprintf(
            stderr, "A text of %zu bytes is longer than the %zu bytes allowed; it arrives empty.\n",
            size, max_text_bytes);
        size = 0;
      }
      args.emplace_back(std::string(static_cast<const char*>(data), size));
    } else if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_HANDLE)) {
      ProcessValue text = std::string();
      if (!ReadSharedText(fds, g_variant_get_handle(boxed), max_text_bytes, &text))
        std::fputs(
            "Cannot read a long text sent between the program's processes; it "
            "arrives empty.\n",
            stderr);
      args.emplace_back(std::move(text));
    }
    // Each step of the iterator hands over a new reference, which is why inline texts are copied
    // out first.
    g_variant_unref(boxed);
  }
  return args;
}

}  // namespace engine
