#include "site/site_file_stamp.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <functional>

#include "site/site_file_reader.h"

namespace site {
namespace {

// A 64-bit hash of the bytes: stamps live only while the program runs, to
// tell a changed file from an unchanged one, so a fast hash does; a
// cryptographic one cost 45 ms of an 8 MB save.
std::string HashOf(std::string_view bytes) {
  char text[17];
  snprintf(text, sizeof text, "%016zx", std::hash<std::string_view>{}(bytes));
  return text;
}

std::string TimeAndSize(const struct stat& info) {
  const int64_t ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return std::to_string(ns) + ":" + std::to_string(info.st_size) + ":";
}

}  // namespace

std::string StampOfWrittenFile(const std::string& path, std::string_view bytes) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return "";
  return TimeAndSize(info) + HashOf(bytes);
}

bool FileStillMatches(const std::string& path, const std::string& stamp, size_t max_bytes) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  const size_t size_start = stamp.find(':') + 1;
  const size_t hash_start = stamp.find(':', size_start) + 1;
  if (size_start == 0 || hash_start == 0) return false;
  if (stamp.substr(size_start, hash_start - 1 - size_start) != std::to_string(info.st_size)) {
    return false;
  }
  // Same size: only the bytes tell. The time cannot: a file system stamps
  // with the clock tick, so two saves within one tick carry the same time.
  const SiteFileText now = ReadSiteFile(path, max_bytes);
  return now.result.ok() && HashOf(now.text) == stamp.substr(hash_start);
}

}  // namespace site
