/*
 * Compares the compiled-in page table and bytes with the source files on disk. One test pins names
 * and ids, another reads each listed page back and matches it to its source, and the last two
 * cover pointer stability and names that must be refused.
 */
#include "resources/test_pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace resources {
namespace {

// The path is relative, so the working directory decides whether the file is found; a file that
// cannot be opened reads as an empty string.
std::string ReadSource(const std::string& name) {
  std::ifstream in("resources/test_pages/" + name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(TestPagesTest, TableHoldsExactlyTheElevenPagesWithTheirIds) {
  const std::map<std::string, int> expected = {
      {"binding.html", 1000},     {"dialogs.html", 1001},       {"localstorage.html", 1002},
      {"logo.png", 1003},         {"osr_test.html", 1005},      {"other_tests.html", 1006},
      {"performance.html", 1007}, {"performance2.html", 1011},  {"transparency.html", 1008},
      {"window.html", 1009},      {"xmlhttprequest.html", 1010}};
  // Collecting into a map makes the comparison independent of the table's order.
  std::map<std::string, int> actual;
  for (const TestPageEntry& entry : TestPageTable()) actual[entry.file_name] = entry.id;
  EXPECT_EQ(actual, expected);
}

TEST(TestPagesTest, EveryPageIsCompiledInWithTheSourceBytes) {
  for (const TestPageEntry& entry : TestPageTable()) {
    SCOPED_TRACE(entry.file_name);
    const unsigned char* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(FindTestPageBytes(entry.file_name, &data, &size));
    const std::string source = ReadSource(entry.file_name);
    // Stops before the byte comparison, which would otherwise report a wrong working directory as
    // a content mismatch.
    ASSERT_FALSE(source.empty()) << "run from the repository root";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), source);
  }
}

TEST(TestPagesTest, BytesAreServedInPlaceNotCopied) {
  const unsigned char* first = nullptr;
  const unsigned char* second = nullptr;
  size_t size = 0;
  ASSERT_TRUE(FindTestPageBytes("logo.png", &first, &size));
  ASSERT_TRUE(FindTestPageBytes("logo.png", &second, &size));
  EXPECT_EQ(first, second);
  // The next line reads eight bytes, the length of the PNG signature.
  ASSERT_GE(size, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), 8), "\x89PNG\r\n\x1a\n");
}

// Wrong case, a missing extension, an empty name and path prefixes must all miss, and a miss must
// leave the data pointer null.
TEST(TestPagesTest, NamesOutsideTheTableAreNotFound) {
  for (const char* name : {"Binding.html", "binding.HTML", "binding", "", "request.html",
                           "../binding.html", "/binding.html", "test_pages/binding.html"}) {
    SCOPED_TRACE(name);
    const unsigned char* data = nullptr;
    size_t size = 0;
    EXPECT_FALSE(FindTestPageBytes(name, &data, &size));
    EXPECT_EQ(data, nullptr);
  }
}

}  // namespace
}  // namespace resources
