#include "browser/policies/policy_rules.h"

namespace browser::policies {

std::vector<MenuEntry> DevToolsMenuEntries(bool on_page, bool in_frame, int existing_items) {
  if (!on_page && !in_frame) return {};
  std::vector<MenuEntry> entries;
  if (existing_items > 0) entries.push_back({0, ""});
  entries.push_back({kShowDevToolsCommand, "&Show DevTools"});
  entries.push_back({kCloseDevToolsCommand, "Close DevTools"});
  entries.push_back({0, ""});
  entries.push_back({kInspectElementCommand, "Inspect Element"});
  return entries;
}

std::string MnemonicLabel(const std::string& label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    if (c == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

std::string SafeDownloadName(const std::string& suggested_name) {
  std::string name = suggested_name;
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

std::string ExportNoticeText(const std::string& saved_path) {
  return "File \"" + saved_path + "\" saved successfully.";
}

bool AllowsDrag(bool allows_link) { return !allows_link; }

ExternalProtocol ClassifyNavigation(const std::string& url) {
  return url.compare(0, 7, "mailto:") == 0 ? ExternalProtocol::kMail
                                           : ExternalProtocol::kNotExternal;
}

}  // namespace browser::policies
