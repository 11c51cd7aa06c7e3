// SiteProjectHandler: the open site project of each window, kept for its pages.
//   SiteProjectPut:{"text","path","dirty","stamp","keepSaved"}  the window's
//                                       project, whole; "keepSaved" when it is
//                                       a change of the one open (see Put)
//   SiteProjectEdit:{"at","text"}       a text typed at JSON pointer |at|
//   SiteProjectMark:{"path","dirty","stamp"}  after a save
//   SiteProjectGet                      {"open":false} or {"open":true,"text",
//                                       "path","dirty","stamp","edits":[{"at","text"}]}
//   SiteProjectClose
//   SiteProjectDiscard                  its unsaved changes dropped (see
//                                       OpenSiteProjects::Discard); answers as Get
// Put, Edit, Mark and Close answer {}; Edit and Mark with no project open
// fail with code 0 and {"code":"notOpen"}. Arguments are read up to
// kMaxSiteArgumentBytes, so a project of the file limit fits.
#pragma once

#include <memory>
#include <string>

#include "engine/message_router.h"
#include "site/open_site_projects.h"

namespace site {

class SiteProjectHandler : public engine::QueryHandler {
 public:
  SiteProjectHandler();

  bool OnQuery(std::shared_ptr<engine::Browser> browser, std::shared_ptr<engine::Frame> frame,
               int64_t query_id, const std::string& request, bool persistent,
               engine::QueryCallbackPtr callback) override;

 private:
  OpenSiteProjects open_;
};

}  // namespace site
