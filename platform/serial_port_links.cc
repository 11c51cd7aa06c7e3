#include "platform/serial_port_links.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace platform {

std::vector<SerialPortLink> ListSerialPortLinks(const std::string& by_id_folder) {
  namespace fs = std::filesystem;
  std::vector<SerialPortLink> links;
  std::error_code error;
  fs::directory_iterator it(by_id_folder, error);
  if (error) return links;
  for (const fs::directory_entry& entry : it) {
    std::error_code entry_error;
    if (!entry.is_symlink(entry_error)) continue;
    // A link whose device has gone is left behind for a moment after an unplug.
    const fs::path target = fs::canonical(entry.path(), entry_error);
    if (entry_error) continue;
    links.push_back({entry.path().string(), target.filename().string()});
  }
  std::sort(links.begin(), links.end(),
            [](const SerialPortLink& a, const SerialPortLink& b) { return a.link < b.link; });
  return links;
}

}  // namespace platform
