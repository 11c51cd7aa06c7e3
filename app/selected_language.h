// The selected language: a copy of an installed language file in the
// per-user folder (webapp/languages/lang.jsonp), served in place of the
// installed one. Beside it, lang.jsonp.source records which installed file
// the copy was made from and that file's size and time, so that an upgrade's
// new texts reach the user. Runs on the UI thread, or at start-up before it.
#pragma once

#include <string>
#include <string_view>

namespace app {

// True when |code| names a file in the languages folder and nothing else:
// not empty, no '/', '\\', ':', "..", or NUL.
bool IsPlainLanguageCode(std::string_view code);

// Copies the installed webapp/languages/<code>.jsonp (platform::InstalledPath)
// over the per-user webapp/languages/lang.jsonp and records its source. The
// copy replaces the old file in one step, so a failure keeps the earlier
// selection. False when the code is refused or the copy fails.
bool SelectLanguageFile(const std::string& code);

enum class LanguageRefresh {
  kNothingSelected,  // no per-user copy: the installed lang.jsonp is served
  kUpToDate,         // the installed source has not changed since the copy
  kRefreshed,        // the copy was made again from its changed source
  kFailed,           // the source changed or is unknown and cannot be copied
};

// Makes the copy again when the installed file it was made from has changed
// since (an upgrade). A copy kept by an earlier version without a source
// record is made again from the language its "lang.code" names. A copy whose
// source is unchanged is left alone, edits and all.
LanguageRefresh RefreshSelectedLanguageFile();

}  // namespace app
