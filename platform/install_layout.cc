/*
 * Finds the installed data folder from the running executable's location and builds file paths
 * under it. An empty string stands for "not found" at each step, and InstalledPath then returns
 * the relative name, which resolves against the working directory.
 */
#include "platform/install_layout.h"

#include <glib.h>

namespace platform {
namespace {

// |relative| resolved against |base| with "." and ".." folded away.
std::string JoinCanonical(const std::string& base, const char* relative) {
  // GLib folds the dots textually, without following symbolic links; the returned string must be
  // freed.
  gchar* joined = g_canonicalize_filename(relative, base.c_str());
  std::string result = joined;
  g_free(joined);
  return result;
}

}  // namespace

std::string ExecutableDirectory() {
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe) return std::string();
  gchar* dir = g_path_get_dirname(exe);
  std::string result = dir;
  g_free(dir);
  g_free(exe);
  return result;
}

std::string WebappParentFor(const std::string& executable_dir) {
  if (executable_dir.empty()) return std::string();
  const std::string data = JoinCanonical(executable_dir, kInstalledDataFolder);
  const std::string start_page = data + "/webapp/connections.html";
  return g_file_test(start_page.c_str(), G_FILE_TEST_IS_REGULAR) ? data : std::string();
}

const std::string& WebappParent() {
  // Worked out once per process, on first use, so a start page added later goes unnoticed.
  static const std::string parent = WebappParentFor(ExecutableDirectory());
  return parent;
}

std::string InstalledPath(const std::string& relative_name) {
  const std::string& parent = WebappParent();
  return parent.empty() ? relative_name : parent + "/" + relative_name;
}

}  // namespace platform
