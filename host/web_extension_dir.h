// Where the web-process extension library is: in the package's library
// folder when installed, in the build tree's renderer/ folder when run from a
// build.
#pragma once

#include <string>

#include "platform/install_layout.h"

namespace host {

inline constexpr char kWebExtensionFile[] = "libbrellwick_webext.so";

// The first of <exe dir>, <exe dir>/renderer, <exe dir>/../renderer and
// <exe dir>/../lib/tolvastra/web-extension that holds the library; "" when none does.
std::string FindWebExtensionDirectory(const std::string& executable_dir);

}  // namespace host
