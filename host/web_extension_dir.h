// Where the web-process extension library is: beside the executable when
// installed, in the build tree's renderer/ folder when run from a build.
#pragma once

#include <string>

namespace host {

inline constexpr char kWebExtensionFile[] = "libbrellwick_webext.so";

// The first of <exe dir>, <exe dir>/renderer, <exe dir>/../renderer and
// <exe dir>/../lib/brellwick that holds the library; "" when none does.
std::string FindWebExtensionDirectory(const std::string& executable_dir);

// The folder of the running executable ("" when unknown).
std::string ExecutableDirectory();

}  // namespace host
