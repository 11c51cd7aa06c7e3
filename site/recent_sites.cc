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

std::vector<std::string> RecentSites::List() const { return Load().paths; }

std::string RecentSites::SiteName(const std::string& path) const {
  const Entries entries = Load();
  const auto it = entries.names.find(path);
  return it == entries.names.end() ? "" : it->second;
}

RecentSites::Entries RecentSites::Load() const {
  if (file_path_.empty()) return memory_;
  Entries entries;
  const SiteFileText file = ReadSiteFile(file_path_, kMaxListBytes);
  if (!file.result.ok() || file.error_line) return entries;
  rapidjson::Document document;
  document.Parse<rapidjson::kParseIterativeFlag>(file.text.data(), file.text.size());
  if (!document.IsObject() || !document.HasMember("recent") || !document["recent"].IsArray()) {
    return entries;
  }
  for (const auto& item : document["recent"].GetArray()) {
    if (item.IsString() && entries.paths.size() < kRecentSiteCount) {
      entries.paths.emplace_back(item.GetString(), item.GetStringLength());
    }
  }
  // Names came later than the list: a list without them still reads.
  if (document.HasMember("sites") && document["sites"].IsObject()) {
    for (const auto& [path, name] : document["sites"].GetObject()) {
      if (name.IsString()) {
        entries.names[std::string(path.GetString(), path.GetStringLength())] =
            std::string(name.GetString(), name.GetStringLength());
      }
    }
  }
  return entries;
}

SiteFileResult RecentSites::Add(const std::string& path, const std::string& site_name) {
  Entries entries = Load();
  auto& paths = entries.paths;
  paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
  paths.insert(paths.begin(), path);
  if (paths.size() > kRecentSiteCount) paths.resize(kRecentSiteCount);
  if (!site_name.empty()) entries.names[path] = site_name;
  return Store(entries);
}

SiteFileResult RecentSites::Remove(const std::string& path) {
  Entries entries = Load();
  entries.paths.erase(std::remove(entries.paths.begin(), entries.paths.end(), path),
                      entries.paths.end());
  return Store(entries);
}

SiteFileResult RecentSites::Store(const Entries& entries) {
  Entries kept;
  kept.paths = entries.paths;
  for (const std::string& path : entries.paths) {
    const auto it = entries.names.find(path);
    if (it != entries.names.end()) kept.names.insert(*it);
  }
  if (file_path_.empty()) {
    memory_ = kept;
    return {SiteFileCode::kOk, "", ""};
  }
  query::JsonWriter writer;
  writer.StartObject();
  writer.Key("recent");
  writer.StartArray();
  for (const std::string& path : kept.paths) writer.String(path);
  writer.EndArray();
  writer.Key("sites");
  writer.StartObject();
  for (const auto& [path, name] : kept.names) writer.Member(path, name);
  writer.EndObject();
  writer.EndObject();
  return WriteFileAtomically(file_path_, writer.Take() + "\n");
}

}  // namespace site
