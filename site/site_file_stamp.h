// What a project file was when this window last opened or saved it, so a
// save notices that another program (a second instance, an editor, a sync
// tool) changed it since: modification time, size and a hash of the bytes,
// as one text "<mtime ns>:<size>:<hash>". Blocking; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace site {

// The stamp of the file at |path| whose bytes are |bytes| (just read or
// written); "" when it cannot be looked at.
std::string StampOfWrittenFile(const std::string& path, std::string_view bytes);

// Whether the file at |path| is still the one |stamp| describes: the same
// size and bytes. A file touched but not changed still is; a file removed
// is not. The bytes are read only when the size is the same.
bool FileStillMatches(const std::string& path, const std::string& stamp, size_t max_bytes);

}  // namespace site
