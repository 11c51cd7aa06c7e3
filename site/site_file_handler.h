// SiteFileHandler: the site project file commands of the web application.
//   SiteFileOpen:{dialog texts}           open dialog, then as SiteFileRead
//   SiteFileRead:{"path"} {"path","stamp","text","jsonError":null|{"line","column"}}
//   SiteFileWrite:{"path","text","expect"}  {"path","stamp"}: saved over |path|,
//                                         atomically; refused as "changedOnDisk"
//                                         when the file is no longer as stamp
//                                         |expect| says (absent or "": not asked)
//   SiteFileSaveAs:{"text","name",dialog texts}  save dialog, then as SiteFileWrite
//   SiteFileRecent                        {"recent":[{"path","name","exists"}]}
//   SiteFileForget:{"path"}               the same list without |path|
// "kind":"csv" with SiteFileOpen and SiteFileSaveAs makes them read and write
// the device list as a spreadsheet file (site_table_file.h) instead: Open
// answers {"path","text","encoding"}, SaveAs {"path"}; neither is a recent
// project.
// Dialog texts: "title", "accept", "cancel", "filter", and for saving
// "overwriteQuestion", "overwriteAccept". A cancelled dialog answers
// {"cancelled":true}. Failures: code 0 with {"code","path","detail"}, the
// code named as SiteFileCodeName gives it; code 1 for a malformed argument.
// Files are read and written on the UI thread: projects are small, and a
// save must finish before the page goes on.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/message_router.h"
#include "site/recent_sites.h"
#include "site/site_file_dialog.h"

namespace site {

// The ".tvsite" file name for |name|: the extension added when missing.
std::string WithSiteExtension(const std::string& path);

class SiteFileHandler : public engine::QueryHandler {
 public:
  SiteFileHandler(std::shared_ptr<SiteFileDialog> dialog, std::unique_ptr<RecentSites> recent);

  bool OnQuery(std::shared_ptr<engine::Browser> browser, std::shared_ptr<engine::Frame> frame,
               int64_t query_id, const std::string& request, bool persistent,
               engine::QueryCallbackPtr callback) override;

 private:
  void Open(const std::shared_ptr<engine::Browser>& browser, const std::string& argument,
            engine::QueryCallbackPtr callback);
  void SaveAs(const std::shared_ptr<engine::Browser>& browser, const std::string& argument,
              engine::QueryCallbackPtr callback);

  // Shared with the dialogs' answers, which may come after the handler is gone.
  std::shared_ptr<SiteFileDialog> dialog_;
  std::shared_ptr<RecentSites> recent_;
};

// Where the recent list is kept for this user ("" when there is no data folder).
std::string RecentSitesFilePath();

}  // namespace site
