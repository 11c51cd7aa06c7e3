// The page-level policies of every browser as pure rules: developer-tools
// menu entries, download target and notice, drags, external protocols.
// The GTK/WebKit glue in browser_policies.cc applies them.
#pragma once

#include <string>
#include <vector>

namespace browser::policies {

inline constexpr int kShowDevToolsCommand = 26500;
inline constexpr int kCloseDevToolsCommand = 26501;
inline constexpr int kInspectElementCommand = 26502;

// One entry appended to a page's context menu; id 0 is a separator.
struct MenuEntry {
  int command_id;
  std::string label;
  bool operator==(const MenuEntry&) const = default;
};

// The entries to append to a menu of a page (|on_page|) or of a frame
// (|in_frame|) that already holds |existing_items| items; empty when the
// menu belongs to neither.
std::vector<MenuEntry> DevToolsMenuEntries(bool on_page, bool in_frame, int existing_items);

// A menu label with its "&" mnemonic marker turned into GTK's "_" ("&&"
// stays a literal "&", and a literal "_" is doubled).
std::string MnemonicLabel(const std::string& label);

// The file name under which a download named |suggested_name| by the page
// is proposed in the Documents folder: any folder part is dropped so a page
// cannot aim outside the folder, and an empty or dot name becomes
// "download".
std::string SafeDownloadName(const std::string& suggested_name);

inline constexpr char kExportNoticeCaption[] = "File Export";
// The notice shown once a download has completed.
std::string ExportNoticeText(const std::string& saved_path);

// The texts around a download in the program's language (|language_code| as
// the pages' language files name it; English for any other).
struct DownloadTexts {
  const char* notice_caption;
  const char* save_title;
  const char* cancel_button;
  const char* save_button;
  std::string (*saved)(const std::string& path);
  std::string (*failed)(const std::string& reason);
};
const DownloadTexts& DownloadTextsFor(const std::string& language_code);

// Drags from elsewhere that allow linking are refused.
bool AllowsDrag(bool allows_link);

enum class ExternalProtocol {
  kNotExternal,  // the engine loads it as usual
  kMail,         // handed to the desktop's mail program; the page stays
};
ExternalProtocol ClassifyNavigation(const std::string& url);

}  // namespace browser::policies
