// Replacing a file so that a crash, a full disk or a read-only folder never
// leaves it half-written: the bytes go to a temporary file in the same
// folder, which is flushed to the disk and renamed over the old file; then
// the folder itself is flushed so the rename survives a power cut.
// Blocking; safe on any thread (no shared state).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "site/site_file_result.h"

namespace site {

// The system call that writes; tests put a failing or crashing one in.
using WriteCall = std::function<ssize_t(int fd, const void* bytes, size_t count)>;

// The real write(2).
WriteCall SystemWrite();

// Writes |bytes| to |path| as described above. A symbolic link is followed:
// the file it points to is replaced. The old file keeps its permissions.
// On failure the old file is untouched and no temporary file is left.
SiteFileResult WriteFileAtomically(const std::string& path, std::string_view bytes,
                                   const WriteCall& write_call = SystemWrite());

}  // namespace site
