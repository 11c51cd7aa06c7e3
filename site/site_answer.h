// How the site commands answer a page: a file failure as {"code","path",
// "detail"} under code 0, a malformed argument under code 1, and the one
// reader of their arguments, bounded to fit a whole project.
#pragma once

#include <rapidjson/document.h>

#include <string>

#include "engine/message_router.h"
#include "site/site_file_result.h"

namespace site {

void FailSiteFile(engine::QueryCallback& callback, const SiteFileResult& result);
void FailSiteArgument(engine::QueryCallback& callback, const std::string& what);

// Reads |argument| as an object of at most kMaxSiteArgumentBytes; on failure
// answers |callback| (too large as the file code "tooLargeToSave") and gives false.
bool ParseSiteArgument(const std::string& argument, rapidjson::Document* doc,
                       engine::QueryCallback& callback);

}  // namespace site
