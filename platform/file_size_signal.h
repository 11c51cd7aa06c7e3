// A file-size limit (RLIMIT_FSIZE) below what a save writes would end the
// whole program with SIGXFSZ, leaving the save's temporary file behind.
// Ignored, the write fails with EFBIG instead, which a save reports like a
// full disk and cleans up after.
#pragma once

namespace platform {

// Ignores SIGXFSZ for the process; called once at start, before any thread.
void IgnoreFileSizeSignal();

}  // namespace platform
