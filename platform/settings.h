// The per-user settings file that stands in for registry values:
// $XDG_CONFIG_HOME/Morvane Controls/Tolvastra/settings.ini (GKeyFile).
#pragma once

#include <optional>
#include <string>

namespace platform {

// Path of the settings file.
std::string SettingsFilePath();

// Read a value; |fallback| when the file, group or key is missing or invalid.
int ReadSettingInt(const std::string& group, const std::string& key, int fallback);
std::string ReadSettingString(const std::string& group, const std::string& key,
                              const std::string& fallback);
// The string value when the key is present (an empty text counts), else none.
std::optional<std::string> ReadSettingStringIfPresent(const std::string& group,
                                                      const std::string& key);

// Write a value, creating the file and its folders; false on failure.
bool WriteSettingInt(const std::string& group, const std::string& key, int value);
bool WriteSettingString(const std::string& group, const std::string& key, const std::string& value);

}  // namespace platform
