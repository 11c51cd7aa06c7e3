#include "platform/app_paths.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/install_layout.h"
#include "resources/test_pages.h"

namespace platform {
namespace {

constexpr char kAppSubfolder[] = "/Morvane Controls/Tolvastra";

// The XDG data home, read on every call (not cached like
// g_get_user_data_dir) so a changed environment takes effect at once.
// A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
std::string UserDataHome() {
  const char* configured = std::getenv("XDG_DATA_HOME");
  if (configured != nullptr && configured[0] == '/') return configured;
  const char* home = g_get_home_dir();
  if (home == nullptr || home[0] == '\0') return std::string();
  return std::string(home) + "/.local/share";
}

// Ensures |folder| exists, creating it and its parents like the shell's
// "create if missing" folder lookup does.
bool EnsureFolder(const std::string& folder) {
  return g_mkdir_with_parents(folder.c_str(), 0700) == 0;
}

// Documents folder without trailing '/', or "" when neither the XDG
// documents folder nor home is usable.
std::string DocumentsFolder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents != nullptr && documents[0] != '\0' && EnsureFolder(documents)) {
    return documents;
  }
  const char* home = g_get_home_dir();
  if (home != nullptr && home[0] != '\0') return home;
  return std::string();
}

// Reads exactly |size| bytes from |fd|; false on error or early end of file.
bool ReadExactly(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

const char* NameForId(int id) {
  for (const resources::TestPageEntry& entry : resources::TestPageTable()) {
    if (entry.id == id) return entry.file_name;
  }
  return nullptr;
}

}  // namespace

std::string AppDataFolder() {
  const std::string base = UserDataHome();
  if (base.empty() || !EnsureFolder(base)) return std::string();
  return base + kAppSubfolder;
}

std::string SelectedLanguageCode() {
  const std::string folder = AppDataFolder();
  std::string text;
  if (folder.empty() || !ReadWholeFile(folder + "/webapp/languages/lang.jsonp", &text)) return "en";
  const std::string key = "\"lang.code\"";
  size_t at = text.find(key);
  if (at == std::string::npos) return "en";
  at = text.find('"', text.find(':', at + key.size()));
  const size_t end = at == std::string::npos ? at : text.find('"', at + 1);
  if (end == std::string::npos || end - at < 2) return "en";
  return text.substr(at + 1, end - at - 1);
}

std::string DocumentsFilePath(const std::string& file_name) {
  const std::string folder = DocumentsFolder();
  if (folder.empty()) return std::string();
  // A proposed download name is one file name: never let it climb out of
  // the Documents folder.
  std::string name = file_name;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  if (name == "." || name == "..") name = "_";
  return folder + "/" + name;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  // Opening a FIFO or a device can block for ever; without blocking the
  // open returns at once and the check below refuses all but regular files.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            static_cast<uint64_t>(info.st_size) < (uint64_t{1} << 32);
  std::string content;
  if (ok) {
    content.resize(static_cast<size_t>(info.st_size));
    ok = ReadExactly(fd, content.data(), content.size());
  }
  close(fd);
  if (!ok) return false;
  *bytes = std::move(content);
  return true;
}

std::vector<std::string> AppFilePlaces(const std::string& relative_name) {
  std::vector<std::string> places;
  const std::string folder = AppDataFolder();
  // Without a data folder there is no per-user copy; never fall back to a
  // path at the file-system root.
  if (!folder.empty()) places.push_back(folder + "/" + relative_name);
  places.push_back(InstalledPath(relative_name));
  return places;
}

bool LoadAppFile(const std::string& relative_name, std::string* bytes) {
  for (const std::string& path : AppFilePlaces(relative_name)) {
    if (ReadWholeFile(path, bytes)) return true;
  }
  return false;
}

bool CreateFolderTree(const std::string& path) {
  std::string folder = path;
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat info;
  if (stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    errno = EEXIST;
    return false;
  }
  bool parent_ok = true;
  const size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    parent_ok = CreateFolderTree(folder.substr(0, slash));
  }
  // The folder is attempted even when the parent step failed.
  if (mkdir(folder.c_str(), 0777) != 0) {
    // Another thread or process may have made it in the meantime.
    const bool raced = errno == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    if (!raced) return false;
  }
  return parent_ok;
}

bool CreateAppDataFolderTree(const std::string& relative_folder) {
  const std::string folder = AppDataFolder();
  // "" + "/webapp" would name a folder at the file-system root.
  if (folder.empty()) return false;
  return CreateFolderTree(folder + "/" + relative_folder);
}

int ResourceIdForName(const std::string& file_name) {
  for (const resources::TestPageEntry& entry : resources::TestPageTable()) {
    if (file_name == entry.file_name) return entry.id;
  }
  return 0;
}

bool FindBinaryResource(int id, const unsigned char** data, size_t* size) {
  const char* name = NameForId(id);
  return name != nullptr && resources::FindTestPageBytes(name, data, size);
}

}  // namespace platform
