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

// What is wrong with the settings file, for telling the user.
struct SettingsFileProblem {
  enum class Kind {
    kNone,
    kUnreadable,  // it exists but cannot be read or is not a settings file
    kUnwritable,  // it (or the folder it goes in) cannot be written
  };
  Kind kind = Kind::kNone;
  std::string path;
  std::string detail;  // the system's reason
};

// Looks at the settings file as the program uses it. A missing file is
// fine when its folder can be made and written.
SettingsFileProblem CheckSettingsFile();

// False when the settings file exists but cannot be read: what it holds is
// then unknown, and nothing may be taken as unset.
bool SettingsFileReadable();

// Write a value, creating the file and its folders; false on failure.
bool WriteSettingInt(const std::string& group, const std::string& key, int value);
bool WriteSettingString(const std::string& group, const std::string& key, const std::string& value);

}  // namespace platform
