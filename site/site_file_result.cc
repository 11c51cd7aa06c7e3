#include "site/site_file_result.h"

#include <string.h>

namespace site {

const char* SiteFileCodeName(SiteFileCode code) {
  switch (code) {
    case SiteFileCode::kOk:
      return "ok";
    case SiteFileCode::kCancelled:
      return "cancelled";
    case SiteFileCode::kBadArgument:
      return "badArgument";
    case SiteFileCode::kNotFound:
      return "notFound";
    case SiteFileCode::kNotRegularFile:
      return "notRegularFile";
    case SiteFileCode::kTooLarge:
      return "tooLarge";
    case SiteFileCode::kTooLargeToSave:
      return "tooLargeToSave";
    case SiteFileCode::kUnreadable:
      return "unreadable";
    case SiteFileCode::kFolderNotWritable:
      return "folderNotWritable";
    case SiteFileCode::kDiskFull:
      return "diskFull";
    case SiteFileCode::kWriteFailed:
      return "writeFailed";
    case SiteFileCode::kChangedOnDisk:
      return "changedOnDisk";
  }
  return "writeFailed";
}

SiteFileResult FailureFromErrno(SiteFileCode code, const std::string& path, int error) {
  // The description, not strerror(): the page shows it beside its own text
  // in the program's language, so it must not follow the system's.
  const char* reason = error ? strerrordesc_np(error) : nullptr;
  return {code, path, reason ? reason : ""};
}

}  // namespace site
