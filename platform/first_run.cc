/*
 * Keeps the first-run mark as a settings string whose presence counts, whatever its text.
 */
#include "platform/first_run.h"

#include "platform/settings.h"

namespace platform {

bool HasRunBefore() { return ReadSettingStringIfPresent(kFirstRunGroup, kFirstRunKey).has_value(); }

bool RecordFirstRun() { return WriteSettingString(kFirstRunGroup, kFirstRunKey, "true"); }

}  // namespace platform
