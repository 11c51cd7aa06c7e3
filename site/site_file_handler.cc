#include "site/site_file_handler.h"

#include <sys/stat.h>

#include <array>
#include <string_view>

#include "platform/app_paths.h"
#include "query/failure_code.h"
#include "query/json_argument.h"
#include "query/json_writer.h"
#include "query/query_rule.h"
#include "site/atomic_file.h"
#include "site/site_answer.h"
#include "site/site_file_reader.h"
#include "site/site_file_stamp.h"
#include "site/site_table_file.h"

namespace site {
namespace {

// No name begins with another, so the order does not matter.
constexpr std::array<std::string_view, 6> kCommands = {"SiteFileOpen",   "SiteFileRead",
                                                       "SiteFileWrite",  "SiteFileSaveAs",
                                                       "SiteFileRecent", "SiteFileForget"};
// The values are compared with the index MatchCommand returns for kCommands, so both must stay in
// the same order.
enum Command { kOpen, kRead, kWrite, kSaveAs, kRecent, kForget };

constexpr std::string_view kExtension = ".tvsite";

// Ignores whether the member was read, so it suits optional texts; required ones call
// ReadTextMember directly and check its result.
std::string Text(const rapidjson::Document& doc, const char* name) {
  std::string value;
  query::ReadTextMember(doc, name, &value);
  return value;
}

void Fail(engine::QueryCallback& callback, const SiteFileResult& result) {
  FailSiteFile(callback, result);
}

void FailArgument(engine::QueryCallback& callback, const std::string& what) {
  FailSiteArgument(callback, what);
}

// Cancelling is a success with its own marker, so the page need not treat it as an error.
void AnswerCancelled(engine::QueryCallback& callback) { callback.Success(R"({"cancelled":true})"); }

void AnswerRecent(RecentSites& recent, engine::QueryCallback& callback) {
  query::JsonWriter writer;
  writer.StartObject();
  writer.Key("recent");
  writer.StartArray();
  for (const std::string& path : recent.List()) {
    struct stat info;
    writer.StartObject();
    writer.Member("path", path);
    writer.Member("name", path.substr(path.rfind('/') + 1));
    writer.Member("site", recent.SiteName(path));
    writer.Key("exists");
    writer.Bool(stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode));
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  callback.Success(writer.Take());
}

void ReadAndAnswer(RecentSites& recent, const std::string& path, engine::QueryCallback& callback) {
  const SiteFileText file = ReadSiteFile(path);
  if (!file.result.ok()) return Fail(callback, file.result);
  if (!file.error_line) recent.Add(path, file.site_name);
  query::JsonWriter writer;
  writer.StartObject();
  writer.Member("path", path);
  writer.Member("stamp", StampOfWrittenFile(path, file.text));
  writer.Member("text", file.text);
  writer.Key("jsonError");
  if (file.error_line) {
    writer.StartObject();
    writer.Member("line", static_cast<int64_t>(file.error_line));
    writer.Member("column", static_cast<int64_t>(file.error_column));
    writer.EndObject();
  } else {
    writer.Null();
  }
  writer.EndObject();
  callback.Success(writer.Take());
}

// |expected| is the stamp of the file as the page last had it ("" when it
// has none: a new file, or one the save dialog already asked about).
void WriteAndAnswer(RecentSites& recent, const std::string& path, const std::string& text,
                    const std::string& expected, const std::string& site_name,
                    engine::QueryCallback& callback) {
  if (text.size() > kMaxSiteFileBytes) {
    return Fail(callback, {SiteFileCode::kTooLargeToSave, path, std::to_string(text.size())});
  }
  if (!expected.empty() && !FileStillMatches(path, expected, kMaxSiteFileBytes)) {
    return Fail(callback, {SiteFileCode::kChangedOnDisk, path, ""});
  }
  const SiteFileResult result = WriteFileAtomically(path, text);
  if (!result.ok()) return Fail(callback, result);
  recent.Add(path, site_name);
  query::JsonWriter writer;
  writer.StartObject();
  writer.Member("path", path);
  writer.Member("stamp", StampOfWrittenFile(path, text));
  writer.EndObject();
  callback.Success(writer.Take());
}

SiteFileDialogRequest DialogTexts(const rapidjson::Document& doc) {
  SiteFileDialogRequest request;
  request.title = Text(doc, "title");
  request.accept_label = Text(doc, "accept");
  request.cancel_label = Text(doc, "cancel");
  request.filter_name = Text(doc, "filter");
  return request;
}

// A spreadsheet of the device list rather than a project ("kind":"csv").
bool IsTable(const rapidjson::Document& doc) { return Text(doc, "kind") == "csv"; }

// Gives "" both for a path without a slash and for a file directly under the root, which leaves
// the starting folder to the dialog.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
}

}  // namespace

std::string WithExtension(const std::string& path, std::string_view extension) {
  if (path.size() > extension.size() &&
      path.compare(path.size() - extension.size(), extension.size(), extension) == 0) {
    return path;
  }
  return path + std::string(extension);
}

std::string WithSiteExtension(const std::string& path) { return WithExtension(path, kExtension); }

std::string RecentSitesFilePath() {
  const std::string folder = platform::AppDataFolder();
  // An empty result makes RecentSites keep its list in memory only.
  return folder.empty() ? "" : folder + "/recent-sites.json";
}

SiteFileHandler::SiteFileHandler(std::shared_ptr<SiteFileDialog> dialog,
                                 std::unique_ptr<RecentSites> recent)
    : dialog_(std::move(dialog)), recent_(std::move(recent)) {}

bool SiteFileHandler::OnQuery(std::shared_ptr<engine::Browser> browser,
                              std::shared_ptr<engine::Frame> frame, int64_t,
                              const std::string& request, bool, engine::QueryCallbackPtr callback) {
  if (!frame || !query::IsWebappFrame(*frame)) return false;
  const int command = query::MatchCommand(request, kCommands);
  if (command < 0) return false;
  const std::string argument = query::QueryArgument(request);
  if (command == kOpen) {
    Open(browser, argument, callback);
    return true;
  }
  if (command == kSaveAs) {
    SaveAs(browser, argument, callback);
    return true;
  }
  if (command == kRecent) {
    AnswerRecent(*recent_, *callback);
    return true;
  }
  rapidjson::Document doc;
  if (!ParseSiteArgument(argument, &doc, *callback)) return true;
  std::string path;
  if (!query::ReadNameMember(doc, "path", &path) || path.empty() || path[0] != '/') {
    FailArgument(*callback, "an absolute \"path\" is required");
    return true;
  }
  if (command == kRead) {
    ReadAndAnswer(*recent_, path, *callback);
  } else if (command == kForget) {
    recent_->Remove(path);
    AnswerRecent(*recent_, *callback);
  } else {
    std::string text;
    if (!query::ReadTextMember(doc, "text", &text)) {
      FailArgument(*callback, "\"text\" is required");
    } else {
      WriteAndAnswer(*recent_, path, text, Text(doc, "expect"), Text(doc, "siteName"), *callback);
    }
  }
  return true;
}

void SiteFileHandler::Open(const std::shared_ptr<engine::Browser>& browser,
                           const std::string& argument, engine::QueryCallbackPtr callback) {
  rapidjson::Document doc;
  if (!query::ParseArgumentObject(argument, &doc)) return FailArgument(*callback, "not an object");
  SiteFileDialogRequest request = DialogTexts(doc);
  const bool table = IsTable(doc);
  if (table) request.filter_pattern = std::string("*") + kTableExtension;
  const std::vector<std::string> recent = recent_->List();
  if (!recent.empty()) request.folder = FolderOf(recent.front());
  dialog_->Choose(browser, request, [recent = recent_, callback, table](const std::string& path) {
    if (path.empty()) return AnswerCancelled(*callback);
    if (table) return ReadTableAndAnswer(path, *callback);
    ReadAndAnswer(*recent, path, *callback);
  });
}

void SiteFileHandler::SaveAs(const std::shared_ptr<engine::Browser>& browser,
                             const std::string& argument, engine::QueryCallbackPtr callback) {
  rapidjson::Document doc;
  std::string text;
  if (!ParseSiteArgument(argument, &doc, *callback)) return;
  if (!query::ReadTextMember(doc, "text", &text)) {
    return FailArgument(*callback, "an object with \"text\" is required");
  }
  SiteFileDialogRequest request = DialogTexts(doc);
  request.save = true;
  const bool table = IsTable(doc);
  const std::string extension = table ? kTableExtension : std::string(kExtension);
  if (table) request.filter_pattern = "*" + extension;
  request.suggested_name =
      WithExtension(Text(doc, "name").empty() ? "site" : Text(doc, "name"), extension);
  request.overwrite_question = Text(doc, "overwriteQuestion");
  request.overwrite_accept = Text(doc, "overwriteAccept");
  request.extension = extension;
  const std::vector<std::string> recent = recent_->List();
  request.folder =
      recent.empty() ? FolderOf(platform::DocumentsFilePath("x")) : FolderOf(recent.front());
  dialog_->Choose(browser, request,
                  [recent = recent_, callback, text = std::move(text), table, extension,
                   site_name = Text(doc, "siteName")](const std::string& path) {
                    if (path.empty()) return AnswerCancelled(*callback);
                    // The dialog asked about this very name: another one
                    // might replace a file nobody was asked about.
                    if (table) return WriteTableAndAnswer(path, text, *callback);
                    WriteAndAnswer(*recent, path, text, "", site_name, *callback);
                  });
}

}  // namespace site
