/*
 * Exercises ConnectionDatabase against real SQLite files, using the JSON from SelectAsJson as the
 * main way to see what the database holds. A fixture gives a test its own folder and path; the
 * test then opens the database there, changes it through the public calls and compares exact text.
 * Where a file must exist beforehand or a rival must write, a raw sqlite3 connection stands beside
 * the class. Standard error is captured around opening, because the start-up messages go there and
 * some tests compare them.
 */
#include "history/connection_database.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_folder.h"

namespace history {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// A complete row except for ID, which the table assigns, so running it repeatedly gives 1, 2 and
// so on. It has no closing semicolon: tests that join statements add their own, and the bound
// insert accepts it as a single statement.
constexpr char kInsertRow[] =
    "INSERT INTO connections (ConnectionName, Port, Speed, Parity, StopBits, Timeout, MinAddr, "
    "MaxAddr, DevicesCount, IsAuto, IsFav, Timestamp, IsSuccessful) "
    "VALUES (NULL, '/dev/ttyUSB0', 19200, 'E', 1, 500, 1, 10, 2, 0, 1, 1700000000, 1)";

// GoogleTest builds a new fixture object for each test, so rows and IDs start afresh. A database
// held in a test's local variable is closed before folder_ is destroyed, since locals of the test
// body go first.
class ConnectionDatabaseTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so no test goes on with a path at the
  // root of the file system.
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    path_ = folder_.path() + "/database.sqlite";
  }
  // Must not be called while standard error is already being captured, since GoogleTest allows one
  // capture at a time. The result may be null, so callers assert it before use.
  std::unique_ptr<ConnectionDatabase> OpenQuietly() {
    CaptureStderr();
    auto db = ConnectionDatabase::Open(path_);
    GetCapturedStderr();
    return db;
  }
  // The starting text shows whether the answer was replaced: if the select fails, the caller's
  // comparison sees "unchanged" and fails as well, with the SQL named in the first message.
  std::string Select(ConnectionDatabase& db, const std::string& sql) {
    std::string out = "unchanged";
    EXPECT_TRUE(db.SelectAsJson(sql, &out)) << sql;
    return out;
  }
  std::string RowCount(ConnectionDatabase& db) {
    return Select(db, "SELECT count(*) AS n FROM connections");
  }

  platform::testing::TempFolder folder_;
  std::string path_;
};

TEST_F(ConnectionDatabaseTest, FirstOpenCreatesFileAndExactTable) {
  CaptureStderr();
  auto db = ConnectionDatabase::Open(path_);
  EXPECT_EQ(GetCapturedStderr(),
            "Can't open database\nAttempting to create a new one.. Succesfully created.\n");
  ASSERT_TRUE(db);
  EXPECT_TRUE(std::filesystem::exists(path_));
  // The table's SQL is pasted into the expected JSON unescaped, so this comparison also needs that
  // statement to hold no quote, backslash or line break. Names beginning with sqlite_ are filtered
  // out because SQLite adds internal tables of its own.
  EXPECT_EQ(Select(*db,
                   "SELECT name, sql FROM sqlite_master WHERE type IN ('table','index') "
                   "AND name NOT LIKE 'sqlite_%'"),
            std::string(R"({"results":[{"name":"connections","sql":")") +
                CreateConnectionsTableSql() +
                R"("},{"name":"connection_line_options","sql":"CREATE TABLE )"
                R"(connection_line_options (ConnectionID Integer PRIMARY KEY, Rs485Mode Boolean )"
                R"x(NOT NULL DEFAULT 0, RtsDirection Boolean NOT NULL DEFAULT 0)"}]})x");
  // Folds the column list into one cell, so that order, type, NOT NULL flag and key flag are
  // compared together. "ID INTEGER 0 1" reads as no NOT NULL flag and part of the primary key;
  // "Port TEXT 1 0" as NOT NULL and no key.
  EXPECT_EQ(Select(*db,
                   "SELECT group_concat(name || ' ' || type || ' ' || \"notnull\" || ' ' || "
                   "pk, ', ') AS c FROM pragma_table_info('connections')"),
            R"({"results":[{"c":"ID INTEGER 0 1, ConnectionName TEXT 0 0, Port TEXT 1 0, )"
            R"(Speed INTEGER 1 0, Parity TEXT 1 0, StopBits INTEGER 1 0, Timeout INTEGER 1 0, )"
            R"(MinAddr INTEGER 1 0, MaxAddr INTEGER 1 0, DevicesCount INTEGER 1 0, )"
            R"(IsAuto Boolean 1 0, IsFav Boolean 1 0, Timestamp Datetime 1 0, )"
            R"(IsSuccessful Boolean 1 0"}]})");
}

// A history made before direction control existed: opening it adds the
// line options table beside the history table, which keeps its columns;
// its rows have no direction control, new rows store theirs.
TEST_F(ConnectionDatabaseTest, OlderFileGainsTheLineOptionsAndKeepsItsTable) {
  // Builds the older file without the class, so only the history table and row 1 exist. The raw
  // connection is closed before Open so that it cannot hold a lock on the file.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, (CreateConnectionsTableSql() + "; " + kInsertRow).c_str(), nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);

  auto db = OpenQuietly();
  ASSERT_TRUE(db);
  const std::string old_row = Select(*db, "SELECT * FROM connections");
  // Makes rows 2 and 3 with opposite flags, so storing the two options in each other's columns
  // would show. Row 3 also proves that options are kept when only rts_direction is set.
  for (bool rs485 : {true, false}) {
    ConnectionRow row;
    row.port = "/dev/ttyS4";
    row.parity = "N";
    row.rs485_mode = rs485;
    row.rts_direction = !rs485;
    std::string id;
    ASSERT_TRUE(db->InsertConnection(row, &id));
  }
  EXPECT_EQ(Select(*db, "SELECT * FROM connections WHERE ID = 1"), old_row);
  // The left join keeps row 1 although it has no options row; its missing cells are NULL and so
  // appear as "null", distinct from a stored "0".
  EXPECT_EQ(Select(*db,
                   "SELECT ID, Rs485Mode, RtsDirection FROM connections LEFT JOIN "
                   "connection_line_options ON ConnectionID = ID ORDER BY ID"),
            R"({"results":[{"ID":"1","Rs485Mode":"null","RtsDirection":"null"},)"
            R"({"ID":"2","Rs485Mode":"1","RtsDirection":"0"},)"
            R"({"ID":"3","Rs485Mode":"0","RtsDirection":"1"}]})");
}

// Two programs starting at the same moment on a first run (or a reader that
// opens the new file while the table is being made) must both get the one
// database, and neither may delete the file the other made.
TEST_F(ConnectionDatabaseTest, TwoFirstOpensAtOnceBothSucceed) {
  // One capture spans the whole loop: it redirects the stream for the process, so the two threads
  // could not each have their own.
  CaptureStderr();
  for (int round = 0; round < 40; ++round) {
    // Each round needs a new file name, because the race exists only while the file is first being
    // made.
    const std::string path = folder_.path() + "/race" + std::to_string(round) + ".sqlite";
    std::atomic<int> ready{0};
    std::unique_ptr<ConnectionDatabase> opened[2];
    auto open = [&](int which) {
      // A spinning start gate: each thread counts itself in and waits for the other, so the two
      // opens begin as close together as possible. Each thread writes its own element of opened,
      // which is read only after both joins.
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      opened[which] = ConnectionDatabase::Open(path);
    };
    std::thread first(open, 0), second(open, 1);
    first.join();
    second.join();
    ASSERT_TRUE(opened[0] && opened[1]) << "round " << round;
    ASSERT_TRUE(opened[0]->RunStatement(kInsertRow));
    // Writing through one connection and counting through the other proves they share one file.
    // Had one thread deleted and remade it, the other would not see this row.
    EXPECT_EQ(Select(*opened[1], "SELECT count(*) AS n FROM connections"),
              "{\"results\":[{\"n\":\"1\"}]}");
  }
  GetCapturedStderr();
}

// A file that opens but lacks the history table gains neither that table nor the line options
// table; the full listing of sqlite_master would show either one.
TEST_F(ConnectionDatabaseTest, ExistingFileIsUsedUnchanged) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE other (x); INSERT INTO other VALUES (7)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);

  CaptureStderr();
  auto db = ConnectionDatabase::Open(path_);
  EXPECT_EQ(GetCapturedStderr(), "DB opened\n");
  ASSERT_TRUE(db);
  EXPECT_EQ(Select(*db, "SELECT name FROM sqlite_master"), R"({"results":[{"name":"other"}]})");
  EXPECT_EQ(Select(*db, "SELECT * FROM other"), R"({"results":[{"x":"7"}]})");
}

// The parent folder is missing, so both opening and creating fail. The last text looked for is
// SQLite's own wording for a file it cannot open.
TEST_F(ConnectionDatabaseTest, UnopenablePathNamesPathAndReason) {
  path_ = folder_.path() + "/no such folder/database.sqlite";
  CaptureStderr();
  auto db = ConnectionDatabase::Open(path_);
  const std::string messages = GetCapturedStderr();
  EXPECT_FALSE(db);
  EXPECT_NE(messages.find("Failed to create empty database."), std::string::npos);
  EXPECT_NE(messages.find(path_), std::string::npos) << messages;
  EXPECT_NE(messages.find("unable to open database file"), std::string::npos) << messages;
  EXPECT_FALSE(std::filesystem::exists(path_));
}

// SQLite does not read the file's content on opening, so Open still returns an object here; the
// bad content shows up as a message, and later statements fail. The temporary stream closes at the
// end of its statement, so the text is on disk before Open.
TEST_F(ConnectionDatabaseTest, FileThatIsNotADatabaseIsReportedAndLeftAlone) {
  std::ofstream(path_) << "not a database at all, just some text that is long enough";
  CaptureStderr();
  auto db = ConnectionDatabase::Open(path_);
  const std::string messages = GetCapturedStderr();
  ASSERT_TRUE(db);
  EXPECT_NE(messages.find("cannot be read"), std::string::npos) << messages;
  std::string out;
  EXPECT_FALSE(db->SelectAsJson("SELECT * FROM connections", &out));
  EXPECT_FALSE(db->RunStatement(kInsertRow));
}

TEST_F(ConnectionDatabaseTest, SelectGivesEveryCellAsStringAndNullAsText) {
  auto db = OpenQuietly();
  ASSERT_TRUE(db);
  EXPECT_EQ(Select(*db, "SELECT * FROM connections"), R"({"results":[]})");
  ASSERT_TRUE(db->RunStatement(kInsertRow));
  ASSERT_TRUE(db->RunStatement(kInsertRow));
  EXPECT_EQ(Select(*db, "SELECT * FROM connections WHERE ID = 2"),
            R"({"results":[{"ID":"2","ConnectionName":"null","Port":"/dev/ttyUSB0",)"
            R"("Speed":"19200","Parity":"E","StopBits":"1","Timeout":"500","MinAddr":"1",)"
            R"("MaxAddr":"10","DevicesCount":"2","IsAuto":"0","IsFav":"1",)"
            R"("Timestamp":"1700000000","IsSuccessful":"1"}]})");
  EXPECT_EQ(Select(*db, "SELECT ID FROM connections ORDER BY ID"),
            R"({"results":[{"ID":"1"},{"ID":"2"}]})");
  // Strings keep values exact that a JSON number might not: the smallest 64-bit integer does not
  // fit the range a double holds integers exactly in. A blob's bytes are taken as text, so x'41'
  // gives "A".
  EXPECT_EQ(Select(*db, "SELECT 1.5 AS a, 100.0 AS b, -9223372036854775808 AS c, x'41' AS d"),
            R"({"results":[{"a":"1.5","b":"100.0","c":"-9223372036854775808","d":"A"}]})");
}

TEST_F(ConnectionDatabaseTest, AwkwardTextComesBackIntactAsValidJson) {
  auto db = OpenQuietly();
  ASSERT_TRUE(db);
  // The explicit length 5 covers "ctl" and two control bytes, which JSON must escape. The values
  // are bound rather than written into SQL, so only the JSON output has to deal with their quotes
  // and backslashes.
  const std::string values[] = {
      "back\\slash", "dou\"ble",  "line\nbreak\ttab", std::string("ctl\x01\x1f", 5),
      "caf\xc3\xa9", "</script>", "{\"results\":[]}",
  };
  for (const std::string& value : values) {
    std::string id;
    ASSERT_TRUE(db->InsertBoundAndFetchId(
        "INSERT INTO connections (ConnectionName, Port, Speed, Parity, StopBits, Timeout, "
        "MinAddr, MaxAddr, DevicesCount, IsAuto, IsFav, Timestamp, IsSuccessful) "
        "VALUES (?, ?, 9600, 'N', 1, 100, 1, 1, 0, 0, 0, 0, 0)",
        {value, value}, "connections", &id));
  }
  // The alias is the name we"ird\name, with the quote doubled for SQL, so object keys are tested
  // for escaping too. Ordering by ID makes row i match values[i].
  const std::string json = Select(*db,
                                  "SELECT ConnectionName AS \"we\"\"ird\\name\", Port "
                                  "FROM connections ORDER BY ID");
  rapidjson::Document doc;
  // RapidJSON checks string bytes for valid UTF-8 only when given this flag.
  doc.Parse<rapidjson::kParseValidateEncodingFlag>(json.data(), json.size());
  ASSERT_FALSE(doc.HasParseError()) << json;
  const auto& rows = doc["results"];
  ASSERT_EQ(rows.Size(), std::size(values));
  for (size_t i = 0; i < std::size(values); ++i) {
    const auto& name = rows[i]["we\"ird\\name"];
    EXPECT_EQ(std::string(name.GetString(), name.GetStringLength()), values[i]);
    EXPECT_EQ(std::string(rows[i]["Port"].GetString(), rows[i]["Port"].GetStringLength()),
              values[i]);
  }
}

TEST_F(ConnectionDatabaseTest, SelectRunsStatementsWithoutRowsAndRefusesBadText) {
  auto db = OpenQuietly();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->RunStatement(kInsertRow));
  EXPECT_EQ(Select(*db, "UPDATE connections SET ConnectionName = 'Line 1'"), R"({"results":[]})");
  EXPECT_EQ(Select(*db, "SELECT ConnectionName FROM connections"),
            R"({"results":[{"ConnectionName":"Line 1"}]})");
  // Rows of later statements are listed under the first statement's names.
  EXPECT_EQ(Select(*db, "SELECT 1 AS a; SELECT 2 AS b; -- done"),
            R"({"results":[{"a":"1"},{"a":"2"}]})");

  // The third text fails because its second statement has two columns after a first with one. The
  // fourth needs its length, 9 + 1 + 23 = 33 bytes, since a plain literal would end at the NUL;
  // the row count below shows the DELETE behind it did not run.
  const std::string bad[] = {
      "SELEC * FROM connections",
      "SELECT * FROM nowhere",
      "SELECT 1 AS a; SELECT 1, 2",
      std::string("SELECT 1;\0DELETE FROM connections", 33),
  };
  for (const std::string& sql : bad) {
    std::string out = "unchanged";
    EXPECT_FALSE(db->SelectAsJson(sql, &out)) << sql;
    EXPECT_EQ(out, "unchanged");
  }
  EXPECT_EQ(RowCount(*db), R"({"results":[{"n":"1"}]})");
}

TEST_F(ConnectionDatabaseTest, RunStatementRunsEveryStatementAndRefusesNul) {
  auto db = OpenQuietly();
  ASSERT_TRUE(db);
  EXPECT_TRUE(db->RunStatement(std::string(kInsertRow) + ";" + kInsertRow));
  EXPECT_EQ(RowCount(*db), R"({"results":[{"n":"2"}]})");
  EXPECT_FALSE(db->RunStatement("DELETE FROM connections WHERE"));
  // Run up to the NUL this would delete every row.
  EXPECT_FALSE(db->RunStatement(std::string("DELETE FROM connections\0 WHERE ID = 99", 38)));
  EXPECT_EQ(RowCount(*db), R"({"results":[{"n":"2"}]})");
}

TEST_F(ConnectionDatabaseTest, InsertAnswersNewestFirstColumn) {
  auto db = OpenQuietly();
  ASSERT_TRUE(db);
  // The prefix proves that the ID is appended and not assigned, which is why id is cleared before
  // later calls.
  std::string id = "id=";
  ASSERT_TRUE(db->InsertAndFetchId(kInsertRow, "connections", &id));
  EXPECT_EQ(id, "id=1");
  id.clear();
  ASSERT_TRUE(db->InsertAndFetchId(kInsertRow, "connections", &id));
  EXPECT_EQ(id, "2");

  // A quote in the table name is part of the name, never SQL.
  ASSERT_TRUE(db->RunStatement("CREATE TABLE \"odd\"\"name\" (ID INTEGER, v)"));
  id.clear();
  ASSERT_TRUE(
      db->InsertAndFetchId("INSERT INTO \"odd\"\"name\" VALUES (5, 'x')", "odd\"name", &id));
  EXPECT_EQ(id, "5");

  // No text exists for a NULL first column: answered as "null".
  ASSERT_TRUE(db->RunStatement("CREATE TABLE nullable (ID INTEGER, v)"));
  // ID is not a primary key here, so SQLite stores the NULL instead of assigning a number.
  id.clear();
  ASSERT_TRUE(db->InsertAndFetchId("INSERT INTO nullable VALUES (NULL, 'x')", "nullable", &id));
  EXPECT_EQ(id, "null");
}

// The id answer is plain text: bytes of a page's own table that are no
// UTF-8 are replaced, valid text passes unchanged.
TEST_F(ConnectionDatabaseTest, InsertAnswerIsAlwaysUtf8) {
  auto db = OpenQuietly();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->RunStatement("CREATE TABLE named (ID TEXT, v)"));
  // Byte FF cannot occur in UTF-8 and becomes one replacement character, EF BF BD. ED A0 80 would
  // encode a surrogate, which UTF-8 forbids, and each of its three bytes is replaced. The literals
  // are split because B and e are hex digits and would otherwise extend the escape before them.
  const std::pair<std::string, std::string> cases[] = {
      {"X'41FF42'",
       "A\xef\xbf\xbd"
       "B"},
      {"'Gr\xc3\xbc\xc3\x9f"
       "e'",
       "Gr\xc3\xbc\xc3\x9f"
       "e"},
      {"X'EDA080'", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& [value, want] : cases) {
    std::string id;
    // Emptying the table leaves the new row as the only candidate. SQLite sorts blobs above text,
    // so the blob from the first case would otherwise still be the highest ID in the second.
    ASSERT_TRUE(db->RunStatement("DELETE FROM named"));
    ASSERT_TRUE(db->InsertAndFetchId("INSERT INTO named VALUES (" + value + ", 1)", "named", &id));
    EXPECT_EQ(id, want) << value;
  }
}

TEST_F(ConnectionDatabaseTest, InsertFailsAfterStatementRanWhenTableIsUnusable) {
  auto db = OpenQuietly();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->RunStatement("CREATE TABLE empty (ID INTEGER)"));
  // In turn: no such table, a table without rows, a name that would end a quoted identifier early,
  // and a NUL after a real table's name. Cut at the NUL, the last would name connections and the
  // call would succeed.
  const std::string tables[] = {
      "nowhere",
      "empty",
      "connections\" ; DROP TABLE connections; --",
      std::string("connections\0x", 13),
  };
  int inserted = 0;
  for (const std::string& table : tables) {
    std::string id = "before";
    EXPECT_FALSE(db->InsertAndFetchId(kInsertRow, table, &id)) << table;
    EXPECT_EQ(id, "before");
    ++inserted;
  }
  // The insert is kept although the call reports failure, so four failed calls leave four rows. A
  // caller that simply retries would therefore add the row again.
  EXPECT_EQ(RowCount(*db), R"({"results":[{"n":")" + std::to_string(inserted) + "\"}]}");

  std::string id;
  // Here the statement itself fails, as ID 1 is already taken, and nothing is appended.
  EXPECT_FALSE(db->InsertAndFetchId("INSERT INTO connections (ID) VALUES (1)", "connections", &id));
  EXPECT_EQ(id, "");
}

TEST_F(ConnectionDatabaseTest, BoundInsertTakesExactlyOneStatementAndItsParameters) {
  auto db = OpenQuietly();
  ASSERT_TRUE(db);
  const std::string sql =
      "INSERT INTO connections (ConnectionName, Port, Speed, Parity, StopBits, Timeout, MinAddr, "
      "MaxAddr, DevicesCount, IsAuto, IsFav, Timestamp, IsSuccessful) "
      "VALUES (?, ?, ?, ?, 1, 100, 1, 247, 0, 1, 0, 1700000000, 0)";
  std::string id;
  ASSERT_TRUE(
      db->InsertBoundAndFetchId(sql,
                                {std::monostate{}, std::string("x'); DROP TABLE connections; --"),
                                 int64_t{115200}, std::string("@")},
                                "connections", &id));
  EXPECT_EQ(id, "1");
  EXPECT_EQ(Select(*db, "SELECT ConnectionName, Port, Speed, Parity FROM connections"),
            R"({"results":[{"ConnectionName":"null","Port":"x'); DROP TABLE connections; --",)"
            R"("Speed":"115200","Parity":"@"}]})");

  id.clear();
  EXPECT_FALSE(db->InsertBoundAndFetchId(sql, {std::string("too few")}, "connections", &id));
  // A second statement makes the whole text refused before the first takes effect: the final count
  // of 1 would be 2 had the insert run alone, and 0 had the DELETE run too.
  EXPECT_FALSE(db->InsertBoundAndFetchId(std::string(kInsertRow) + "; DELETE FROM connections", {},
                                         "connections", &id));
  EXPECT_FALSE(db->InsertBoundAndFetchId(
      sql, {std::monostate{}, std::monostate{}, int64_t{1}, std::string("N")}, "connections",
      &id));  // Port is NOT NULL
  EXPECT_EQ(id, "");
  EXPECT_EQ(RowCount(*db), R"({"results":[{"n":"1"}]})");
}

// A second writer on its own connection, which inserts a row the moment our
// connection starts reading the newest row: the interleaving that made an
// insert answer another writer's id.
struct SecondWriter {
  // Also the switch for OnStatement, which does nothing while this is null. It is static because
  // the trace is registered without a context pointer.
  static inline sqlite3* connection = nullptr;
  static inline int chances = 0;  // reads of the newest row it saw start

  // SQLite calls this as a watched statement starts, on the thread running it, so the rival insert
  // happens exactly between our insert and our read. The match depends on the wording of the query
  // that reads the newest row; if that changes, chances stays 0 and the test reports it.
  static int OnStatement(unsigned, void*, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (connection && sql && std::strstr(sql, "ORDER BY ID DESC")) {
      ++chances;
      // Fails (busy at once) when our connection holds the write lock.
      sqlite3_exec(connection,
                   "INSERT INTO connections (Port, Speed, Parity, StopBits, Timeout, MinAddr, "
                   "MaxAddr, DevicesCount, IsAuto, IsFav, Timestamp, IsSuccessful) "
                   "VALUES ('other writer', 9600, 'N', 1, 100, 1, 1, 0, 0, 0, 0, 0)",
                   nullptr, nullptr, nullptr);
    }
    return 0;
  }
  // Runs for every connection opened while registered.
  static int Watch(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, OnStatement, nullptr);
    return SQLITE_OK;
  }
};

TEST_F(ConnectionDatabaseTest, InsertAnswersItsOwnRowWhileAnotherWriterWrites) {
  using Init = int (*)(sqlite3*, char**, const sqlite3_api_routines*);
  // sqlite3_auto_extension takes a function without parameters, so the pointer is cast; the inner
  // static_cast still has the compiler check Watch's real signature.
  const auto watch = reinterpret_cast<void (*)()>(static_cast<Init>(SecondWriter::Watch));
  ASSERT_EQ(sqlite3_auto_extension(watch), SQLITE_OK);
  auto db = OpenQuietly();
  // Cancelling straight after the open leaves only db watched; the rival connection opened next is
  // not traced.
  sqlite3_cancel_auto_extension(watch);
  ASSERT_TRUE(db);
  ASSERT_EQ(sqlite3_open(path_.c_str(), &SecondWriter::connection), SQLITE_OK);
  // The rival must not wait for the lock: it runs inside our own thread's callback, so the lock
  // could not be released while it waited.
  sqlite3_busy_timeout(SecondWriter::connection, 0);

  std::vector<std::string> ids(2);
  EXPECT_TRUE(db->InsertAndFetchId(kInsertRow, "connections", &ids[0]));
  EXPECT_TRUE(db->InsertBoundAndFetchId(
      "INSERT INTO connections (Port, Speed, Parity, StopBits, Timeout, MinAddr, MaxAddr, "
      "DevicesCount, IsAuto, IsFav, Timestamp, IsSuccessful) VALUES (?, 1, '', 1, 1, 1, 1, 1, "
      "0, 0, 0, 1)",
      {std::string("/dev/ttyUSB0")}, "connections", &ids[1]));
  // Clearing the pointer after closing stops the callback from using a closed connection, since db
  // stays traced during the checks below.
  sqlite3_close(SecondWriter::connection);
  SecondWriter::connection = nullptr;

  // Without this count the test could pass with no contest at all. Two is one read of the newest
  // row for each insert call.
  EXPECT_EQ(SecondWriter::chances, 2) << "the second writer never got its chance";
  for (const std::string& id : ids) {
    ASSERT_FALSE(id.empty());
    // Had the rival got in during the first call, our row would be 1 and its row 2; the answer "2"
    // would then lead to the port 'other writer'. The empty check comes first because the ID is
    // pasted into the SQL.
    EXPECT_EQ(Select(*db, "SELECT Port FROM connections WHERE ID = " + id),
              R"({"results":[{"Port":"/dev/ttyUSB0"}]})")
        << "id " << id << " is the other writer's row";
  }
}

}  // namespace
}  // namespace history
