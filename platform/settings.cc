#include "platform/settings.h"

#include <errno.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

// The config home is read on every call (not GLib's cached copy) so that a
// changed XDG_CONFIG_HOME takes effect at once, as the tests rely on.
std::string ConfigHome() {
  const char* env = std::getenv("XDG_CONFIG_HOME");
  if (env && env[0] == '/') return env;
  return std::string(g_get_home_dir()) + "/.config";
}

// Loads the settings file into |file|; a missing file gives an empty one.
// False when the file exists but cannot be read or parsed, with the reason
// in |reason| if given.
bool LoadSettings(GKeyFile* file, std::string* reason = nullptr) {
  GError* error = nullptr;
  const std::string path = SettingsFilePath();
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)) return true;
  // A part of the way that is a file means there is no settings file either.
  const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT) ||
                       g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOTDIR);
  if (reason) *reason = error->message;
  g_error_free(error);
  return missing;
}

std::string FolderOf(const std::string& path) {
  gchar* parent = g_path_get_dirname(path.c_str());
  std::string folder = parent;
  g_free(parent);
  return folder;
}

// Why |path| could not be written, or "" when it could. The file is
// replaced in its folder, which is made first when missing: the nearest
// part of the way that exists must be a folder the user may write.
std::string WriteRefusal(const std::string& path) {
  if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS) && access(path.c_str(), W_OK) != 0)
    return strerror(errno);
  std::string folder = FolderOf(path);
  while (folder != "/" && !g_file_test(folder.c_str(), G_FILE_TEST_EXISTS))
    folder = FolderOf(folder);
  if (!g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) return folder + ": " + strerror(ENOTDIR);
  if (access(folder.c_str(), W_OK | X_OK) != 0) return folder + ": " + strerror(errno);
  return "";
}

// Writes |file| to the settings path, creating its folders first.
bool SaveSettings(GKeyFile* file) {
  const std::string path = SettingsFilePath();
  gchar* folder = g_path_get_dirname(path.c_str());
  const bool have_folder = g_mkdir_with_parents(folder, 0700) == 0;
  g_free(folder);
  if (!have_folder) return false;
  GError* error = nullptr;
  const bool saved = g_key_file_save_to_file(file, path.c_str(), &error);
  if (error) g_error_free(error);
  return saved;
}

// Loads, lets |set| change the key file, and saves it back.
template <typename Setter>
bool UpdateSettings(Setter set) {
  GKeyFile* file = g_key_file_new();
  bool ok = LoadSettings(file);
  if (ok) {
    set(file);
    ok = SaveSettings(file);
  }
  g_key_file_free(file);
  return ok;
}

}  // namespace

std::string SettingsFilePath() { return ConfigHome() + "/Morvane Controls/Tolvastra/settings.ini"; }

SettingsFileProblem CheckSettingsFile() {
  SettingsFileProblem problem;
  problem.path = SettingsFilePath();
  GKeyFile* file = g_key_file_new();
  if (!LoadSettings(file, &problem.detail)) {
    problem.kind = SettingsFileProblem::Kind::kUnreadable;
  } else {
    problem.detail = WriteRefusal(problem.path);
    if (!problem.detail.empty()) problem.kind = SettingsFileProblem::Kind::kUnwritable;
  }
  g_key_file_free(file);
  return problem;
}

bool SettingsFileReadable() {
  GKeyFile* file = g_key_file_new();
  const bool readable = LoadSettings(file);
  g_key_file_free(file);
  return readable;
}

int ReadSettingInt(const std::string& group, const std::string& key, int fallback) {
  GKeyFile* file = g_key_file_new();
  int value = fallback;
  if (LoadSettings(file)) {
    GError* error = nullptr;
    const int read = g_key_file_get_integer(file, group.c_str(), key.c_str(), &error);
    if (error)
      g_error_free(error);
    else
      value = read;
  }
  g_key_file_free(file);
  return value;
}

std::optional<std::string> ReadSettingStringIfPresent(const std::string& group,
                                                      const std::string& key) {
  GKeyFile* file = g_key_file_new();
  std::optional<std::string> value;
  if (LoadSettings(file)) {
    gchar* read = g_key_file_get_string(file, group.c_str(), key.c_str(), nullptr);
    if (read) value = read;
    g_free(read);
  }
  g_key_file_free(file);
  return value;
}

std::string ReadSettingString(const std::string& group, const std::string& key,
                              const std::string& fallback) {
  return ReadSettingStringIfPresent(group, key).value_or(fallback);
}

bool WriteSettingInt(const std::string& group, const std::string& key, int value) {
  return UpdateSettings(
      [&](GKeyFile* file) { g_key_file_set_integer(file, group.c_str(), key.c_str(), value); });
}

bool WriteSettingString(const std::string& group, const std::string& key,
                        const std::string& value) {
  return UpdateSettings([&](GKeyFile* file) {
    g_key_file_set_string(file, group.c_str(), key.c_str(), value.c_str());
  });
}

}  // namespace platform
