#include "site/site_file_stamp.h"

#include <glib.h>
#include <sys/stat.h>

#include <cstdint>

#include "site/site_file_reader.h"

namespace site {
namespace {

std::string Sha256(std::string_view bytes) {
  gchar* hex = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(hex);
  g_free(hex);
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
  return TimeAndSize(info) + Sha256(bytes);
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
  return now.result.ok() && Sha256(now.text) == stamp.substr(hash_start);
}

}  // namespace site
