#include "app/selected_language.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/app_paths.h"
#include "platform/install_layout.h"

namespace app {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path copy;
  fs::path source_record;
};

// The per-user languages folder, made when missing; none without a data
// folder.
std::optional<Folder> UserLanguagesFolder() {
  const std::string data_folder = platform::AppDataFolder();
  if (data_folder.empty()) return std::nullopt;
  const std::string folder = data_folder + "/webapp/languages";
  platform::CreateFolderTree(folder);
  return Folder{folder + "/lang.jsonp", folder + "/lang.jsonp.source"};
}

fs::path InstalledLanguageFile(const std::string& code) {
  return platform::InstalledPath("webapp/languages/" + code + ".jsonp");
}

// Size and modification time of a file: what an upgrade changes.
std::string Stamp(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error) return "";
  const auto time = fs::last_write_time(file, error);
  if (error) return "";
  return std::to_string(size) + " " + std::to_string(time.time_since_epoch().count());
}

// Writes |text| to |target| through a partial file renamed in one step.
bool ReplaceFile(const fs::path& target, const std::string& text) {
  const fs::path partial = target.string() + ".partial";
  std::error_code error;
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) {
      fs::remove(partial, error);
      return false;
    }
  }
  fs::rename(partial, target, error);
  if (error) fs::remove(partial, error);
  return !error;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The code and stamp of the source record ("<code>\n<stamp>\n"), or the
// code a copy without a record names in its "lang.code" entry.
std::pair<std::string, std::string> RecordedSource(const Folder& folder) {
  std::istringstream record(ReadFile(folder.source_record));
  std::string code, stamp;
  if (std::getline(record, code) && std::getline(record, stamp)) return {code, stamp};
  static const std::regex kCodeEntry(R"re("lang\.code"\s*:\s*"([^"]+)")re");
  std::smatch match;
  const std::string copy = ReadFile(folder.copy);
  if (std::regex_search(copy, match, kCodeEntry)) return {match[1].str(), ""};
  return {"", ""};
}

}  // namespace

bool IsPlainLanguageCode(std::string_view code) {
  return !code.empty() && code.find_first_of(std::string_view("/\\:\0", 4)) == code.npos &&
         code.find("..") == code.npos;
}

bool SelectLanguageFile(const std::string& code) {
  if (!IsPlainLanguageCode(code)) return false;
  const std::optional<Folder> folder = UserLanguagesFolder();
  if (!folder) return false;
  const fs::path source = InstalledLanguageFile(code);
  std::error_code error;
  if (!fs::is_regular_file(source, error)) return false;
  // The stamp is taken before reading, so a change while copying shows as a
  // change at the next start.
  const std::string stamp = Stamp(source);
  std::ifstream in(source, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (!ReplaceFile(folder->copy, text.str())) return false;
  // A missing record only costs one needless copy at the next start.
  ReplaceFile(folder->source_record, code + "\n" + stamp + "\n");
  return true;
}

LanguageRefresh RefreshSelectedLanguageFile() {
  const std::optional<Folder> folder = UserLanguagesFolder();
  std::error_code error;
  if (!folder || !fs::is_regular_file(folder->copy, error))
    return LanguageRefresh::kNothingSelected;
  const auto [code, stamp] = RecordedSource(*folder);
  if (!IsPlainLanguageCode(code)) return LanguageRefresh::kFailed;
  if (!stamp.empty() && stamp == Stamp(InstalledLanguageFile(code)))
    return LanguageRefresh::kUpToDate;
  return SelectLanguageFile(code) ? LanguageRefresh::kRefreshed : LanguageRefresh::kFailed;
}

}  // namespace app
