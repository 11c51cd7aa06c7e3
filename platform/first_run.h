// Whether the program has reported a first run on this account before. The
// mark lives in the settings file under the same key path and value name the
// update component uses on the desktop it came from; with no such component
// here, the program writes the mark itself once the first run is reported.
#pragma once

namespace platform {

inline constexpr char kFirstRunGroup[] = "Software\\Morvane Controls\\Tolvastra\\WinSparkle";
inline constexpr char kFirstRunKey[] = "DidRunOnce";

// True when a `DidRunOnce` string value is present (an empty text counts),
// and when the settings file cannot be read.
bool HasRunBefore();

// Writes the `DidRunOnce` value so later starts are not first runs; false
// when the settings file cannot be written.
bool RecordFirstRun();

}  // namespace platform
