// The site projects the user opened or saved last, newest first, kept in a
// per-user file so the start page can offer them again. Not thread-safe:
// used on the UI thread only.
#pragma once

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
  // Puts |path| first (once), keeping the newest kRecentSiteCount.
  SiteFileResult Add(const std::string& path);
  SiteFileResult Remove(const std::string& path);

 private:
  SiteFileResult Store(const std::vector<std::string>& paths);

  std::string file_path_;
  std::vector<std::string> memory_;  // the list when there is no file
};

}  // namespace site
