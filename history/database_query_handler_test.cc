/*
 * Drives the handler with fake browsers and a real database file in a temporary folder, and checks
 * the exact text of the answers. Query sends one request and collects what came back; Succeed and
 * RowCount build on it for requests that must work. The failure tests end by counting rows,
 * because a correct error text alone would not show that the data was left alone. Two further
 * groups cover opening the per-user database and a path that cannot be opened.
 */
#include "history/database_query_handler.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/testing/fake_browser.h"
#include "engine/testing/hostile_arguments.h"
#include "platform/app_paths.h"
#include "platform/testing/temp_folder.h"

namespace history {
namespace {

using namespace std::string_literals;
using engine::testing::Answer;
using engine::testing::FakeBrowser;
using engine::testing::RecordingCallback;

constexpr char kWebappPage[] = "vokra://webapp/connections.html";
// Written out again rather than shared with the handler, so a changed text there makes these tests
// fail.
constexpr char kSelectFailed[] = "An error occurred while executing the select query";
constexpr char kInsertFailed[] = "An error occurred while executing the insert query";
constexpr char kQueryFailed[] = "An error occurred while executing the query";

// The ID column is left out, so the database numbers the rows: 1 for the first insert into a new
// file, 2 for the second. The last piece uses the delimiter j because its text contains )" which
// would end a plain raw string early.
constexpr char kInsertJson[] =
    R"({"tableName":"connections","query":"INSERT INTO connections (ConnectionName, Port, )"
    R"(Speed, Parity, StopBits, Timeout, MinAddr, MaxAddr, DevicesCount, IsAuto, IsFav, )"
    R"(Timestamp, IsSuccessful) VALUES (NULL, 'COM3', 9600, 'N', 1, 300, 1, 5, 1, 0, 0, )"
    R"j(1700000000, 1)"})j";

// What happened to one query: whether the handler took it, and its answers.
struct Outcome {
  bool taken = false;
  // A list rather than a single answer, so that a missing or repeated answer shows up in its size.
  std::vector<Answer> answers;
};

class DatabaseQueryHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty folder path would put the database at the root of the file system, so the test
    // stops here.
    ASSERT_FALSE(folder_.path().empty());
    ::testing::internal::CaptureStderr();
    handler_ = DatabaseQueryHandler::CreateForPath(folder_.path() + "/database.sqlite");
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(handler_);
  }

  // Each call has its own browser and callback, so answers never mix between queries. The default
  // URL is a page of the web application; tests of the frame check pass another one.
  Outcome Query(const std::string& request, const std::string& url = kWebappPage) {
    auto browser = std::make_shared<FakeBrowser>(url);
    auto callback = std::make_shared<RecordingCallback>();
    Outcome outcome;
    outcome.taken =
        handler_->OnQuery(browser, browser->GetMainFrame(), 1, request, false, callback);
    // Reading the answers straight after OnQuery works only because the handler answers before it
    // returns.
    outcome.answers = callback->answers();
    return outcome;
  }
  // The one success text of a query that must succeed.
  std::string Succeed(const std::string& request) {
    Outcome outcome = Query(request);
    EXPECT_TRUE(outcome.taken) << request;
    // This check must come before answers[0] is read. The failure is recorded without ending the
    // test, and the empty text returned then fails the caller's comparison as well.
    if (outcome.answers.size() != 1 || !outcome.answers[0].success) {
      // Cut to 200 characters because some requests carry a statement of a million characters.
      ADD_FAILURE() << "no success for " << request.substr(0, 200);
      return "";
    }
    return outcome.answers[0].text;
  }
  std::string RowCount() {
    return Succeed(R"(ExecuteSelectQuery:{"query":"SELECT count(*) AS n FROM connections"})");
  }

  // Declared before the handler, so it is destroyed after it and the folder outlives the handler's
  // use of the file.
  platform::testing::TempFolder folder_;
  std::unique_ptr<DatabaseQueryHandler> handler_;
};

// The steps build on each other: two inserts give IDs 1 and 2, the update renames row 2, the
// delete removes row 1, and one row is left to count.
TEST_F(DatabaseQueryHandlerTest, CommandsRunTheirSql) {
  EXPECT_EQ(Succeed(R"(ExecuteSelectQuery:{"query":"SELECT * FROM connections"})"),
            R"({"results":[]})");
  EXPECT_EQ(Succeed(std::string("ExecuteInsertQuery:") + kInsertJson), "1");
  EXPECT_EQ(Succeed(std::string("ExecuteInsertQuery:") + kInsertJson), "2");
  // Matching is by leading text, and colons inside the argument stay in it.
  EXPECT_EQ(Succeed(R"(ExecuteQueryNow:{"query":"UPDATE connections SET ConnectionName = )"
                    R"('a:b' WHERE ID = 2"})"),
            "Query succesfully run");
  // Values come back as JSON strings whatever their column type: the ID is "1", and an SQL NULL
  // becomes the text "null".
  EXPECT_EQ(Succeed(R"(ExecuteSelectQuery:{"query":"SELECT ID, ConnectionName, Port )"
                    R"(FROM connections ORDER BY ID"})"),
            R"({"results":[{"ID":"1","ConnectionName":"null","Port":"COM3"},)"
            R"({"ID":"2","ConnectionName":"a:b","Port":"COM3"}]})");
  // The select command does not refuse a statement that changes data; the answer is empty, and the
  // count below shows that the row is gone.
  EXPECT_EQ(Succeed(R"(ExecuteSelectQuery:{"query":"DELETE FROM connections WHERE ID = 1"})"),
            R"({"results":[]})");
  EXPECT_EQ(RowCount(), R"({"results":[{"n":"1"}]})");
}

TEST_F(DatabaseQueryHandlerTest, LargeValidStatementAndAnswerWork) {
  // 1 << 20 is 1,048,576 characters, so both the incoming argument and the outgoing answer exceed
  // one mebibyte.
  const std::string name(1 << 20, 'x');
  EXPECT_EQ(Succeed(R"(ExecuteQuery:{"query":"INSERT INTO connections VALUES (NULL, ')" + name +
                    R"j(', 'COM1', 9600, 'N', 1, 300, 1, 5, 1, 0, 0, 1700000000, 1)"})j"),
            "Query succesfully run");
  const std::string json =
      Succeed(R"(ExecuteSelectQuery:{"query":"SELECT ConnectionName FROM connections"})");
  EXPECT_EQ(json, R"({"results":[{"ConnectionName":")" + name + "\"}]}");
}

TEST_F(DatabaseQueryHandlerTest, QueriesOutsideTheWebappOrUnknownAreNotTaken) {
  const std::string requests[] = {
      R"(ExecuteSelectQuery:{"query":"SELECT 1"})",
      R"(ExecuteInsertQuery:{"tableName":"connections","query":"SELECT 1"})",
      R"(ExecuteQuery:{"query":"DELETE FROM connections"})",
  };
  // Near misses as well as plain strangers: the right scheme without a path after the host, the
  // right scheme with another host, and a file path that merely contains webapp.
  const char* urls[] = {"http://example.com/", "vokra://webapp", "vokra://test/x.html",
                        "file:///tmp/webapp/connections.html", ""};
  for (const std::string& request : requests) {
    for (const char* url : urls) {
      Outcome outcome = Query(request, url);
      EXPECT_FALSE(outcome.taken) << url;
      EXPECT_TRUE(outcome.answers.empty());
    }
  }
  // These come from a valid page, so only the command text can cause the refusal. They cover a
  // name cut short and a lower-case first letter, which shows that matching respects case.
  for (const char* request : {"Execute", "ExecuteSelect:{}", "executeQuery:{}", "CheckFirstRun"})
    EXPECT_FALSE(Query(request).taken) << request;
}

TEST_F(DatabaseQueryHandlerTest, BadInputFailsWithCodeZeroAndLeavesDataAlone) {
  // This row is the witness: many requests below carry a DELETE that would remove it if any part
  // of them ran.
  ASSERT_EQ(Succeed(std::string("ExecuteInsertQuery:") + kInsertJson), "1");
  // The requests built from this are shorter than the one accepted in
  // LargeValidStatementAndAnswerWork, so their size is not what makes them fail.
  const std::string garbage_1mb(1 << 20, '(');
  struct Case {
    std::string request;
    const char* failure;
  } cases[] = {
      {"ExecuteSelectQuery", kSelectFailed},
      {"ExecuteSelectQuery:not json", kSelectFailed},
      {R"(ExecuteSelectQuery:["SELECT 1"])", kSelectFailed},
      {R"(ExecuteSelectQuery:{})", kSelectFailed},
      {R"(ExecuteSelectQuery:{"query":5})", kSelectFailed},
      {R"(ExecuteSelectQuery:{"query":null})", kSelectFailed},
      {R"(ExecuteSelectQuery:{"Query":"SELECT 1"})", kSelectFailed},
      {R"(ExecuteSelectQuery:{"query":"SELEC * FROM connections"})", kSelectFailed},
      {R"(ExecuteSelectQuery:{"query":"SELECT 1;\u0000DELETE FROM connections"})", kSelectFailed},
      {"ExecuteSelectQuery:{\"query\":\"" + garbage_1mb + "\"}", kSelectFailed},
      {R"(ExecuteInsertQuery:{"query":"DELETE FROM connections"})", kInsertFailed},
      {R"(ExecuteInsertQuery:{"tableName":7,"query":"DELETE FROM connections"})", kInsertFailed},
      {R"(ExecuteInsertQuery:{"tableName":"connections","query":["DELETE"]})", kInsertFailed},
      {R"j(ExecuteInsertQuery:{"tableName":"connections","query":"INSERT INTO nowhere VALUES (1)"})j",
       kInsertFailed},
      {R"(ExecuteInsertQuery:{"tableName":"connections","query":"DELETE FROM connections)"
       R"(\u0000 WHERE ID = 9"})",
       kInsertFailed},
      {R"(ExecuteQuery:{"query":"DELETE FROM connections WHERE"})", kQueryFailed},
      {R"(ExecuteQuery:{"query":"DELETE FROM connections\u0000 WHERE ID = 9"})", kQueryFailed},
      {"ExecuteQuery:{\"query\":\"" + garbage_1mb + "\"}", kQueryFailed},
      // Raw NUL bytes are never JSON, wherever they are.
      {"ExecuteQuery:{\"query\":\"DELETE FROM connections\"}\0trailing"s, kQueryFailed},
      {"ExecuteQuery:{\"query\":\"DROP TABLE connections\0\"}"s, kQueryFailed},
      {"ExecuteQuery:{\"query\":\"DELETE FROM connections\"} trailing", kQueryFailed},
  };
  for (const auto& c : cases) {
    Outcome outcome = Query(c.request);
    // Bad input is still taken, because the command name matched; only its argument is at fault.
    EXPECT_TRUE(outcome.taken);
    // An assertion that ends the test, since the lines below read answers[0].
    ASSERT_EQ(outcome.answers.size(), 1u) << c.request.substr(0, 100);
    EXPECT_FALSE(outcome.answers[0].success) << c.request.substr(0, 100);
    // Zero is the value of query::kConnectionFailure, which the handler passes for every failure.
    EXPECT_EQ(outcome.answers[0].code, 0);
    EXPECT_EQ(outcome.answers[0].text, c.failure) << c.request.substr(0, 100);
  }
  EXPECT_EQ(RowCount(), R"({"results":[{"n":"1"}]})");
}

// A failure answer does not mean that nothing was written. The statement adds its row to
// connections, then the id lookup in no_table fails, so the page gets the insert failure while the
// count has risen to 1.
TEST_F(DatabaseQueryHandlerTest, InsertIntoAnotherTableStillRunsTheStatement) {
  Outcome outcome =
      Query(R"(ExecuteInsertQuery:{"tableName":"no_table","query":"INSERT INTO connections VALUES )"
            R"j((NULL, NULL, 'COM1', 9600, 'N', 1, 300, 1, 5, 1, 0, 0, 1700000000, 1)"})j");
  ASSERT_EQ(outcome.answers.size(), 1u);
  EXPECT_EQ(outcome.answers[0].text, kInsertFailed);
  EXPECT_EQ(RowCount(), R"({"results":[{"n":"1"}]})");
}

TEST(OpenUserConnectionDatabase, OpensThePerUserDatabaseForEveryoneHoldingIt) {
  platform::testing::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  // Must come before the open call, which works out the data folder from this variable.
  setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
  ::testing::internal::CaptureStderr();
  std::shared_ptr<ConnectionDatabase> shared = OpenUserConnectionDatabase();
  const std::string messages = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(shared) << messages;
  auto handler = std::make_unique<DatabaseQueryHandler>(shared);
  // Spelled out in full, so a change in the folder layout, which would leave users' existing
  // databases behind, fails here.
  const std::string path = folder.path() + "/Morvane Controls/Tolvastra/webapp/database.sqlite";
  EXPECT_EQ(platform::AppDataFolder() + "/webapp/database.sqlite", path);
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << messages;

  // The database outlives the handler for its other holders (SaveConnectionInfo).
  handler.reset();
  std::string id;
  // The port is bound to the ? instead of being written into the SQL. Success after the handler is
  // gone shows that the shared pointer alone keeps the connection open, and id 1 that the file was
  // new.
  EXPECT_TRUE(shared->InsertBoundAndFetchId(
      "INSERT INTO connections VALUES (NULL, NULL, ?, 9600, 'N', 1, 300, 1, 5, 1, 0, 0, 0, 1)",
      {std::string("COM7")}, "connections", &id));
  EXPECT_EQ(id, "1");
}

TEST(DatabaseQueryHandlerCreate, UnusablePathGivesNoHandler) {
  platform::testing::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string blocker = folder.path() + "/database.sqlite";
  std::filesystem::create_directory(blocker);  // a folder where the file should be
  ::testing::internal::CaptureStderr();
  auto handler = DatabaseQueryHandler::CreateForPath(blocker);
  const std::string messages = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(handler);
  // The message must name the path, so that a user can find what is in the way.
  EXPECT_NE(messages.find(blocker), std::string::npos) << messages;
}

// Deep nesting once crashed the whole program through a recursive parse;
// every hostile argument must get the command's own failure instead.
TEST_F(DatabaseQueryHandlerTest, HostileArgumentsGetTheCommandsFailure) {
  // Each wrap has its % in the place of the statement text, and the failure is the one belonging
  // to that command.
  const struct {
    const char* command;
    const char* wrap;
    const char* failure;
  } commands[] = {
      {"ExecuteSelectQuery:", R"({"query":%})", kSelectFailed},
      {"ExecuteInsertQuery:", R"({"tableName":"connections","query":%})", kInsertFailed},
      {"ExecuteQuery:", R"({"query":%})", kQueryFailed},
  };
  for (const auto& command : commands) {
    for (const auto& hostile : engine::testing::HostileArguments(command.wrap)) {
      // Names the command and the hostile case in any failure, which the shared checks below could
      // not tell apart.
      SCOPED_TRACE(std::string(command.command) + " " + hostile.name);
      Outcome outcome = Query(command.command + hostile.text);
      EXPECT_TRUE(outcome.taken);
      ASSERT_EQ(outcome.answers.size(), 1u);
      EXPECT_FALSE(outcome.answers[0].success);
      EXPECT_EQ(outcome.answers[0].code, 0);
      EXPECT_EQ(outcome.answers[0].text, command.failure);
    }
  }
  // The table must still exist and still be empty; a crash or a dropped table would keep this
  // query from succeeding.
  EXPECT_EQ(RowCount(), R"({"results":[{"n":"0"}]})");
}

}  // namespace
}  // namespace history
