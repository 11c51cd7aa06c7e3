#include "history/database_query_handler.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "platform/app_paths.h"
#include "query/failure_code.h"
#include "query/json_argument.h"
#include "query/query_rule.h"

namespace history {
namespace {

// In the order of kCommands.
enum Command { kExecuteSelectQuery, kExecuteInsertQuery, kExecuteQuery };
// OnQuery uses the index found here as a Command, so swapping two entries without the enum would
// run the wrong method. No name is the beginning of another, so leading-text matching cannot
// confuse them.
constexpr std::array<std::string_view, 3> kCommands = {"ExecuteSelectQuery", "ExecuteInsertQuery",
                                                       "ExecuteQuery"};

constexpr char kSelectFailed[] = "An error occurred while executing the select query";
constexpr char kInsertFailed[] = "An error occurred while executing the insert query";
constexpr char kQueryFailed[] = "An error occurred while executing the query";
// The page gets this text exactly as spelled here, and the tests compare it letter for letter.
constexpr char kQueryDone[] = "Query succesfully run";

}  // namespace

std::shared_ptr<ConnectionDatabase> OpenUserConnectionDatabase() {
  const std::string folder = platform::AppDataFolder();
  // With an empty folder the path below would become "/webapp/database.sqlite", at the root of the
  // file system.
  if (folder.empty()) {
    std::fputs(
        "Cannot find the per-user data folder (XDG_DATA_HOME or the home folder); "
        "the connection history database cannot be opened.\n",
        stderr);
    return nullptr;
  }
  // Normally made at start-up already; made here too so a missing folder
  // never stops the database from being created.
  platform::CreateFolderTree(folder + "/webapp");
  return ConnectionDatabase::Open(folder + "/webapp/database.sqlite");
}

std::unique_ptr<DatabaseQueryHandler> DatabaseQueryHandler::CreateForPath(const std::string& path) {
  std::shared_ptr<ConnectionDatabase> database = ConnectionDatabase::Open(path);
  // The constructor accepts a null database and every command then answers with its failure;
  // stopping here tells the caller at once instead.
  if (!database) return nullptr;
  return std::make_unique<DatabaseQueryHandler>(std::move(database));
}

DatabaseQueryHandler::DatabaseQueryHandler(std::shared_ptr<ConnectionDatabase> database)
    : database_(std::move(database)) {}

DatabaseQueryHandler::~DatabaseQueryHandler() = default;

bool DatabaseQueryHandler::OnQuery(std::shared_ptr<engine::Browser> browser,
                                   std::shared_ptr<engine::Frame> frame, int64_t query_id,
                                   const std::string& request, bool persistent,
                                   engine::QueryCallbackPtr callback) {
  // Returning false leaves the callback unused, so a request that is not taken gets no answer from
  // this handler.
  if (!frame || !query::IsWebappFrame(*frame)) return false;
  const int command = query::MatchCommand(request, kCommands);
  if (command < 0) return false;
  // A bare "ExecuteSelectQuery" is still taken; its missing argument fails later as bad JSON.
  const std::string argument = query::QueryArgument(request);
  switch (command) {
    case kExecuteSelectQuery:
      ExecuteSelectQuery(argument, *callback);
      break;
    case kExecuteInsertQuery:
      ExecuteInsertQuery(argument, *callback);
      break;
    case kExecuteQuery:
      ExecuteQuery(argument, *callback);
      break;
  }
  // True means the request was recognised, even when its SQL failed, since that failure has
  // already gone to the callback.
  return true;
}

namespace {

// The database commands' argument, which may carry a long statement.
bool ParseStatementArgument(const std::string& argument, rapidjson::Document* doc) {
  return query::ParseArgumentObject(argument, doc, nullptr, query::kMaxStatementArgumentBytes);
}

}  // namespace

// Answers the rows of {"query": text} as JSON.
void DatabaseQueryHandler::ExecuteSelectQuery(const std::string& argument,
                                              engine::QueryCallback& callback) {
  rapidjson::Document doc;
  std::string sql;
  std::optional<engine::TextView> answer;
  if (database_ && ParseStatementArgument(argument, &doc) &&
      query::ReadTextMember(doc, "query", &sql))
    answer = database_->SelectAsJsonText(sql);
  if (!answer) return callback.Failure(query::kConnectionFailure, kSelectFailed);
  callback.SuccessShared(std::move(*answer));
}

// Runs {"query": text} and answers the first column of the newest row of
// {"tableName": text}.
void DatabaseQueryHandler::ExecuteInsertQuery(const std::string& argument,
                                              engine::QueryCallback& callback) {
  rapidjson::Document doc;
  std::string table, sql, id;
  // Both members are read before anything runs, so a missing tableName leaves the data untouched.
  // A failure from InsertAndFetchId is different: the statement may already have stored its row
  // when the id lookup fails.
  if (!database_ || !ParseStatementArgument(argument, &doc) ||
      !query::ReadTextMember(doc, "tableName", &table) ||
      !query::ReadTextMember(doc, "query", &sql) || !database_->InsertAndFetchId(sql, table, &id)) {
    callback.Failure(query::kConnectionFailure, kInsertFailed);
    return;
  }
  callback.Success(id);
}

// Runs every statement of {"query": text}.
void DatabaseQueryHandler::ExecuteQuery(const std::string& argument,
                                        engine::QueryCallback& callback) {
  rapidjson::Document doc;
  std::string sql;
  if (!database_ || !ParseStatementArgument(argument, &doc) ||
      !query::ReadTextMember(doc, "query", &sql) || !database_->RunStatement(sql)) {
    callback.Failure(query::kConnectionFailure, kQueryFailed);
    return;
  }
  callback.Success(kQueryDone);
}

}  // namespace history
