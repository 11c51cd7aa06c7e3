/*
 * Probes a fixed list of folders relative to the executable and returns the first that holds the
 * library as a regular file.
 */
#include "host/web_extension_dir.h"

#include <glib.h>

namespace host {

std::string FindWebExtensionDirectory(const std::string& executable_dir) {
  // An empty base would make the probes relative to the working directory.
  if (executable_dir.empty()) return std::string();
  for (const char* relative :
       {"", "renderer", "../renderer", platform::kInstalledWebExtensionFolder}) {
    gchar* dir = g_build_filename(executable_dir.c_str(), relative, nullptr);
    gchar* file = g_build_filename(dir, kWebExtensionFile, nullptr);
    const bool found = g_file_test(file, G_FILE_TEST_IS_REGULAR);
    std::string result = found ? dir : "";
    g_free(file);
    g_free(dir);
    if (found) return result;
  }
  return std::string();
}

}  // namespace host
