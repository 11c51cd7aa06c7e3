/*
 * Keeps the list of recent sites as a JSON object with one "recent" array, or in memory when there
 * is no file path. Nothing is cached in file mode: Add and Remove read the list through List,
 * change it and write it whole through Store, so two instances on one file see each other's
 * finished changes.
 */
#include "site/recent_sites.h"

#include <rapidjson/document.h>

#include <algorithm>

#include "query/json_writer.h"
#include "site/atomic_file.h"
#include "site/site_file_reader.h"

namespace site {
namespace {

constexpr size_t kMaxListBytes = 1024 * 1024;

}  // namespace

RecentSites::RecentSites(std::string file_path) : file_path_(std::move(file_path)) {}

std::vector<std::string> RecentSites::List() const {
  if (file_path_.empty()) return memory_;
  std::vector<std::string> paths;
  const SiteFileText file = ReadSiteFile(file_path_, kMaxListBytes);
  if (!file.result.ok() || file.error_line) return paths;
  rapidjson::Document document;
  // The iterative parser does not recurse, so deeply nested content in the file cannot exhaust the
  // stack.
  document.Parse<rapidjson::kParseIterativeFlag>(file.text.data(), file.text.size());
  // IsObject has to come first, because RapidJSON's member lookup requires an object.
  if (!document.IsObject() || !document.HasMember("recent") || !document["recent"].IsArray()) {
    return paths;
  }
  for (const auto& item : document["recent"].GetArray()) {
    // Entries that are not strings are skipped without using up one of the kRecentSiteCount
    // places.
    if (item.IsString() && paths.size() < kRecentSiteCount) {
      paths.emplace_back(item.GetString(), item.GetStringLength());
    }
  }
  return paths;
}

SiteFileResult RecentSites::Add(const std::string& path) {
  std::vector<std::string> paths = List();
  // Erasing before inserting moves a known path instead of repeating it: adding c to a, b, c gives
  // c, a, b. Paths match only as identical strings.
  paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
  paths.insert(paths.begin(), path);
  // A full list of eight plus a new path makes nine, and the oldest, at the end, is dropped.
  if (paths.size() > kRecentSiteCount) paths.resize(kRecentSiteCount);
  return Store(paths);
}

SiteFileResult RecentSites::Remove(const std::string& path) {
  std::vector<std::string> paths = List();
  paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
  return Store(paths);
}

SiteFileResult RecentSites::Store(const std::vector<std::string>& paths) {
  if (file_path_.empty()) {
    memory_ = paths;
    return {SiteFileCode::kOk, "", ""};
  }
  query::JsonWriter writer;
  writer.StartObject();
  writer.Key("recent");
  writer.StartArray();
  for (const std::string& path : paths) writer.String(path);
  writer.EndArray();
  writer.EndObject();
  return WriteFileAtomically(file_path_, writer.Take() + "\n");
}

}  // namespace site
