/*
 * Answers the queries by which a page keeps, changes and reads back the open project of its
 * window. OnQuery turns away other frames and unknown commands with false and leaves the callback
 * alone; once a command has matched it returns true, and the query has had its answer, even if
 * that is a failure. Commands without an argument are served first, the others after their JSON
 * has been parsed. The state is all in open_, keyed by the browser's identifier, so pages loaded
 * one after another in a window find the same project.
 */
#include "site/site_project_handler.h"

#include <array>
#include <string_view>

#include "query/failure_code.h"
#include "query/json_argument.h"
#include "query/json_writer.h"
#include "query/query_rule.h"
#include "site/site_answer.h"
#include "site/site_file_reader.h"

namespace site {
namespace {

// No name begins with another, so the order does not matter.
constexpr std::array<std::string_view, 6> kCommands = {"SiteProjectPut",   "SiteProjectEdit",
                                                       "SiteProjectMark",  "SiteProjectGet",
                                                       "SiteProjectClose", "SiteProjectDiscard"};
// In the order of kCommands: MatchCommand's result is compared with these values, so a name added
// or moved there needs the same here.
enum Command { kPut, kEdit, kMark, kGet, kClose, kDiscard };

// An absent member reads as empty, so a Put without "stamp" stores the stamp "".
std::string Text(const rapidjson::Value& doc, const char* name) {
  std::string value;
  query::ReadTextMember(doc, name, &value);
  return value;
}

// Only a JSON true counts; absent, null, 1 and "true" in quotes all give false.
bool Flag(const rapidjson::Value& doc, const char* name) {
  const auto it = doc.FindMember(name);
  return it != doc.MemberEnd() && it->value.IsBool() && it->value.GetBool();
}

void AnswerDone(engine::QueryCallback& callback) { callback.Success("{}"); }

void FailNotOpen(engine::QueryCallback& callback) {
  callback.Failure(query::kConnectionFailure, R"({"code":"notOpen","path":"","detail":""})");
}

void AnswerOpen(const OpenSiteProject* open, engine::QueryCallback& callback) {
  query::JsonWriter writer;
  writer.StartObject();
  writer.Key("open");
  writer.Bool(open != nullptr);
  if (open) {
    writer.Member("text", open->text);
    writer.Member("path", open->path);
    writer.Key("dirty");
    writer.Bool(open->dirty);
    writer.Member("stamp", open->stamp);
    writer.Key("edits");
    writer.StartArray();
    for (const auto& [at, text] : open->edits) {
      writer.StartObject();
      writer.Member("at", at);
      writer.Member("text", text);
      writer.EndObject();
    }
    writer.EndArray();
  }
  writer.EndObject();
  callback.Success(writer.Take());
}

}  // namespace

SiteProjectHandler::SiteProjectHandler() = default;

bool SiteProjectHandler::OnQuery(std::shared_ptr<engine::Browser> browser,
                                 std::shared_ptr<engine::Frame> frame, int64_t,
                                 const std::string& request, bool,
                                 engine::QueryCallbackPtr callback) {
  if (!browser || !frame || !query::IsWebappFrame(*frame)) return false;
  const int command = query::MatchCommand(request, kCommands);
  if (command < 0) return false;
  const int window = browser->GetIdentifier();
  if (command == kGet) {
    AnswerOpen(open_.Find(window), *callback);
    return true;
  }
  if (command == kDiscard) {
    open_.Discard(window);
    // Looked up again, since the discard may have restored the project or closed it.
    AnswerOpen(open_.Find(window), *callback);
    return true;
  }
  if (command == kClose) {
    open_.Close(window);
    AnswerDone(*callback);
    return true;
  }
  rapidjson::Document doc;
  if (!ParseSiteArgument(query::QueryArgument(request), &doc, *callback)) return true;
  if (command == kPut) {
    OpenSiteProject project;
    if (!query::ReadTextMember(doc, "text", &project.text)) {
      FailSiteArgument(*callback, "\"text\" is required");
      return true;
    }
    // Counts the bytes of the decoded text, not of its escaped JSON. Nothing is stored on refusal,
    // so the project open before stays.
    if (project.text.size() > kMaxSiteFileBytes) {
      FailSiteFile(*callback, {SiteFileCode::kTooLargeToSave, Text(doc, "path"),
                               std::to_string(project.text.size())});
      return true;
    }
    project.path = Text(doc, "path");
    project.dirty = Flag(doc, "dirty");
    project.stamp = Text(doc, "stamp");
    open_.Put(window, std::move(project), Flag(doc, "keepSaved"));
    AnswerDone(*callback);
  } else if (command == kEdit) {
    std::string at;
    std::string text;
    // The order matters: at[0] is read only once |at| is known not to be empty. "/site/name"
    // passes, "site" does not.
    if (!query::ReadTextMember(doc, "at", &at) || at.empty() || at[0] != '/' ||
        !query::ReadTextMember(doc, "text", &text)) {
      FailSiteArgument(*callback, "a pointer \"at\" and a \"text\" are required");
      return true;
    }
    if (!open_.Edit(window, at, text)) return FailNotOpen(*callback), true;
    AnswerDone(*callback);
  } else if (!open_.Mark(window, Text(doc, "path"), Flag(doc, "dirty"), Text(doc, "stamp"))) {
    // Only kMark reaches this branch, its call being in the condition above.
    FailNotOpen(*callback);
  } else {
    AnswerDone(*callback);
  }
  return true;
}

}  // namespace site
