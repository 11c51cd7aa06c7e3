#include "platform/first_run.h"

#include "platform/settings.h"

namespace platform {

// A file that cannot be read may well hold the mark: a first run is claimed
// only on a file that says there was none.
bool HasRunBefore() {
  return !SettingsFileReadable() ||
         ReadSettingStringIfPresent(kFirstRunGroup, kFirstRunKey).has_value();
}

bool RecordFirstRun() { return WriteSettingString(kFirstRunGroup, kFirstRunKey, "true"); }

}  // namespace platform
