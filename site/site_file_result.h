// The one result type of the site/ folder: what became of reading or
// writing a site project file, with the path and the system's reason.
#pragma once

#include <string>

namespace site {

enum class SiteFileCode {
  kOk,
  kCancelled,          // the user closed the file dialog
  kBadArgument,        // the page sent what no command takes
  kNotFound,           // no file at that path
  kNotRegularFile,     // a folder, a device or the like
  kTooLarge,           // over the size limit; nothing was read
  kTooLargeToSave,     // a project over the size limit sent to be kept or saved
  kUnreadable,         // exists but cannot be read
  kFolderNotWritable,  // read-only folder or file system, no permission
  kDiskFull,           // no space left, or over a quota or a file-size limit
  kWriteFailed,        // any other failure while writing or renaming
  kChangedOnDisk,      // the file changed since it was opened or saved; not written
};

struct SiteFileResult {
  SiteFileCode code = SiteFileCode::kOk;
  std::string path;
  std::string detail;  // the system's reason, in English; empty when none

  bool ok() const { return code == SiteFileCode::kOk; }
};

// The code's name as the pages read it ("diskFull").
const char* SiteFileCodeName(SiteFileCode code);

// A failure result for |path| from errno value |error|.
SiteFileResult FailureFromErrno(SiteFileCode code, const std::string& path, int error);

}  // namespace site
