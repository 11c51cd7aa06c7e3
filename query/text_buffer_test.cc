#include "query/text_buffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace query {
namespace {

std::string FileContent(int fd) {
  struct stat info;
  EXPECT_EQ(fstat(fd, &info), 0);
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  return bytes;
}

// A long answer is written where it will be sent: past the threshold the
// buffer moves into a memory file holding exactly the text, sealed against
// resizing; a short one stays on the heap; taking starts the buffer over.
TEST(TextBufferTest, ALongTextEndsInASealedMemoryFileOfItsExactLength) {
  TextBuffer buffer(TextBuffer::Storage::kFileWhenLarge);
  std::string expected;
  ASSERT_TRUE(buffer.Append("{\"results\":["));
  expected += "{\"results\":[";
  EXPECT_FALSE(buffer.TakeMemoryFile());  // still on the heap
  const std::string row = "{\"Name\":\"Pumpe \\\"Nord\\\" \xC3\xA4\xE2\x82\xAC\"},";
  while (expected.size() <= 2 * TextBuffer::kFileFromBytes) {
    ASSERT_TRUE(buffer.Append(row));
    expected += row;
  }
  buffer.PopBack();
  expected.pop_back();
  std::optional<engine::TextView> taken = buffer.TakeMemoryFile();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->text, expected);
  ASSERT_GE(taken->memory_file, 0);
  EXPECT_EQ(FileContent(taken->memory_file), expected);
  const int seals = fcntl(taken->memory_file, F_GET_SEALS);
  EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW), F_SEAL_SHRINK | F_SEAL_GROW);
  EXPECT_TRUE(buffer.empty());

  TextBuffer heap;
  while (heap.view().size() <= 2 * TextBuffer::kFileFromBytes) ASSERT_TRUE(heap.Append(row));
  EXPECT_FALSE(heap.TakeMemoryFile());
}

}  // namespace
}  // namespace query
