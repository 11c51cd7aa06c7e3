#include "app/app_query_handler.h"

#include <array>

#include "app/product_info.h"
#include "platform/first_run.h"
#include "platform/settings.h"
#include "query/json_argument.h"
#include "query/json_writer.h"
#include "query/query_rule.h"

namespace app {
namespace {

// In the order of kCommands.
enum Command { kCheckFirstRun, kGetVersionInfo, kDoManualUpdate, kSetLanguage, kCheckSettingsFile };
constexpr std::array<std::string_view, 5> kCommands = {
    "CheckFirstRun", "GetVersionInfo", "DoManualUpdate", "SetLanguage", "CheckSettingsFile"};

const char* ProblemName(platform::SettingsFileProblem::Kind kind) {
  switch (kind) {
    case platform::SettingsFileProblem::Kind::kUnreadable:
      return "unreadable";
    case platform::SettingsFileProblem::Kind::kUnwritable:
      return "unwritable";
    case platform::SettingsFileProblem::Kind::kNone:
      break;
  }
  return nullptr;
}

// Each line after the first starts like this in the About view's markup.
constexpr char kLineIndent[] = "\t\t\t\t\t\t\t  ";

}  // namespace

std::string VersionText() {
  std::string text = std::string(kProductShortName) + " (" + kProductFullName + ")";
  text += std::string("<br/>") + kLineIndent + kVersionLine;
  text += std::string("<br/>") + kLineIndent + kMakerName + ". All rights reserved.";
  return text;
}

AppQueryHandler::AppQueryHandler(AppEnvironment env) : env_(std::move(env)) {}

bool AppQueryHandler::OnQuery(std::shared_ptr<engine::Browser> browser,
                              std::shared_ptr<engine::Frame> frame, int64_t query_id,
                              const std::string& request, bool persistent,
                              engine::QueryCallbackPtr callback) {
  if (!frame || !query::IsWebappFrame(*frame)) return false;
  switch (query::MatchCommand(request, kCommands)) {
    case kCheckFirstRun:
      CheckFirstRun(*callback);
      return true;
    case kGetVersionInfo:
      callback->Success(VersionText());
      return true;
    case kDoManualUpdate:
      callback->Success("Now checking for updates");
      return true;
    case kSetLanguage:
      SetLanguage(query::QueryArgument(request));
      return true;
    case kCheckSettingsFile:
      CheckSettingsFile(*callback);
      return true;
  }
  return false;
}

// Answers "true" once per first run; the run is then recorded so the next
// start is not a first run.
void AppQueryHandler::CheckFirstRun(engine::QueryCallback& callback) {
  const bool first_run = env_.take_first_run_flag && env_.take_first_run_flag();
  if (first_run) platform::RecordFirstRun();
  callback.Success(first_run ? "true" : "false");
}

// Names a settings file the program cannot read or write, once per run:
// {"problem": "unreadable"|"unwritable", "path", "detail"}, else
// {"problem": null}.
void AppQueryHandler::CheckSettingsFile(engine::QueryCallback& callback) {
  const platform::SettingsFileProblem problem = platform::CheckSettingsFile();
  const char* name = settings_file_named_ ? nullptr : ProblemName(problem.kind);
  query::JsonWriter writer;
  writer.StartObject();
  if (!name) {
    writer.Key("problem");
    writer.Null();
  } else {
    settings_file_named_ = true;
    writer.Member("problem", name);
    writer.Member("path", problem.path);
    writer.Member("detail", problem.detail);
  }
  writer.EndObject();
  callback.Success(writer.Take());
}

// Selects the language of {"language": code} and reloads the main browser.
// The query gets no answer: the reload cancels it.
void AppQueryHandler::SetLanguage(const std::string& argument) {
  rapidjson::Document doc;
  std::string code;
  if (query::ParseArgumentObject(argument, &doc) && query::ReadTextMember(doc, "language", &code))
    SelectLanguageFile(code);
  std::shared_ptr<engine::Browser> main_browser = env_.main_browser ? env_.main_browser() : nullptr;
  if (main_browser) main_browser->ReloadIgnoreCache();
}

}  // namespace app
