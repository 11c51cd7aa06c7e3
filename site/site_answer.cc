#include "site/site_answer.h"

#include "query/failure_code.h"
#include "query/json_argument.h"
#include "query/json_writer.h"
#include "site/site_file_reader.h"

namespace site {

void FailSiteFile(engine::QueryCallback& callback, const SiteFileResult& result) {
  query::JsonWriter writer;
  writer.StartObject();
  writer.Member("code", SiteFileCodeName(result.code));
  writer.Member("path", result.path);
  writer.Member("detail", result.detail);
  writer.EndObject();
  callback.Failure(query::kConnectionFailure, writer.Take());
}

void FailSiteArgument(engine::QueryCallback& callback, const std::string& what) {
  callback.Failure(query::kInvalidArgument, "Invalid site file argument: " + what);
}

bool ParseSiteArgument(const std::string& argument, rapidjson::Document* doc,
                       engine::QueryCallback& callback) {
  // A project over the file's limit is refused as too large to save, so
  // the page says that rather than what the argument lacks.
  if (argument.size() > kMaxSiteArgumentBytes) {
    FailSiteFile(callback, {SiteFileCode::kTooLargeToSave, "", std::to_string(argument.size())});
    return false;
  }
  std::string error;
  if (!query::ParseArgumentObject(argument, doc, &error, kMaxSiteArgumentBytes)) {
    FailSiteArgument(callback, error);
    return false;
  }
  return true;
}

}  // namespace site
