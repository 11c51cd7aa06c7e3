/*
 * Holds the decisions behind the page policies as plain functions of their arguments, with no GTK
 * or WebKit calls and no changing state, so they can be tested without a display. The download
 * texts sit in one constant table per language, and the functions in those tables build the
 * sentences that contain a path or a reason.
 */
#include "browser/policies/policy_rules.h"

namespace browser::policies {

std::vector<MenuEntry> DevToolsMenuEntries(bool on_page, bool in_frame, int existing_items) {
  if (!on_page && !in_frame) return {};
  std::vector<MenuEntry> entries;
  // The separator divides the new entries from existing ones; in an empty menu it would stand at
  // the top.
  if (existing_items > 0) entries.push_back({0, ""});
  entries.push_back({kShowDevToolsCommand, "&Show DevTools"});
  entries.push_back({kCloseDevToolsCommand, "Close DevTools"});
  entries.push_back({0, ""});
  entries.push_back({kInspectElementCommand, "Inspect Element"});
  return entries;
}

// Reads left to right with one character of lookahead: "A&&B_C" becomes "A&B__C". A lone "&" at
// the very end still becomes "_".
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
  // A name ending in "/" leaves an empty string here, which the next check replaces.
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

std::string ExportNoticeText(const std::string& saved_path) {
  return "File \"" + saved_path + "\" saved successfully.";
}

namespace {

std::string FailedEnglish(const std::string& reason) {
  return "The file could not be saved: " + reason +
         ". Check that the folder is writable and the disk is not full.";
}
std::string SavedGerman(const std::string& path) {
  return "Die Datei \"" + path + "\" wurde gespeichert.";
}
std::string FailedGerman(const std::string& reason) {
  return "Die Datei konnte nicht gespeichert werden: " + reason +
         ". Prüfen Sie, ob der Ordner beschreibbar und der Datenträger nicht voll ist.";
}

constexpr DownloadTexts kEnglish = {kExportNoticeCaption, "Save File",  "_Cancel", "_Save",
                                    ExportNoticeText,     FailedEnglish};
constexpr DownloadTexts kGerman = {"Dateiexport", "Datei speichern", "_Abbrechen",
                                   "_Speichern",  SavedGerman,       FailedGerman};

}  // namespace

// Compares the whole code, so "de-AT" gets English. The returned reference is to a constant that
// lives as long as the program, so callers may keep it.
const DownloadTexts& DownloadTextsFor(const std::string& language_code) {
  return language_code == "de" ? kGerman : kEnglish;
}

bool AllowsDrag(bool allows_link) { return !allows_link; }

// Looks at the first seven characters only and is case-sensitive; a shorter URL simply compares
// unequal.
ExternalProtocol ClassifyNavigation(const std::string& url) {
  return url.compare(0, 7, "mailto:") == 0 ? ExternalProtocol::kMail
                                           : ExternalProtocol::kNotExternal;
}

}  // namespace browser::policies
