// The site projects the user opened or saved last, newest first, kept in a
// per-user file so the start page can offer them again. Not thread-safe:
// used on the UI thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "site/site_file_result.h"

namespace site {

inline constexpr size_t kRecentSiteCount = 8;

class RecentSites {
 public:
  // |file_path| is where the list is kept; "" keeps it in memory only.
  explicit RecentSites(std::string file_path);

  // The paths, newest first; a missing or broken list file reads as empty.
  std::vector<std::string> List() const;
  // Puts |path| first (once), keeping the newest kRecentSiteCount, with the
  // name of its site ("" keeps the name known before).
  SiteFileResult Add(const std::string& path, const std::string& site_name = "");
  SiteFileResult Remove(const std::string& path);
  // The site name last known for |path|, or "".
  std::string SiteName(const std::string& path) const;

 private:
  struct Entries {
    std::vector<std::string> paths;
    std::map<std::string, std::string> names;
  };
  Entries Load() const;
  SiteFileResult Store(const Entries& entries);

  std::string file_path_;
  Entries memory_;  // the list when there is no file
};

}  // namespace site
