#include "history/connection_database.h"

#include <sqlite3.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "query/json_string.h"

namespace history {

namespace {

// The history table's columns in their stored order: the one place that
// spells them. |value| is null for the columns the program does not write.
struct ConnectionColumn {
  const char* name;
  const char* declaration;
  BoundValue (*value)(const ConnectionRow& row);
};

BoundValue Flag(bool value) { return int64_t{value ? 1 : 0}; }

const ConnectionColumn kConnectionColumns[] = {
    {"ID", "Integer PRIMARY KEY AUTOINCREMENT", nullptr},
    {"ConnectionName", "Text", nullptr},
    {"Port", "Text NOT NULL", [](const ConnectionRow& r) -> BoundValue { return r.port; }},
    {"Speed", "Integer NOT NULL", [](const ConnectionRow& r) -> BoundValue { return r.speed; }},
    {"Parity", "Text NOT NULL", [](const ConnectionRow& r) -> BoundValue { return r.parity; }},
    {"StopBits", "Integer NOT NULL",
     [](const ConnectionRow& r) -> BoundValue { return r.stop_bits; }},
    {"Timeout", "Integer NOT NULL", [](const ConnectionRow& r) -> BoundValue { return r.timeout; }},
    {"MinAddr", "Integer NOT NULL",
     [](const ConnectionRow& r) -> BoundValue { return r.min_address; }},
    {"MaxAddr", "Integer NOT NULL",
     [](const ConnectionRow& r) -> BoundValue { return r.max_address; }},
    {"DevicesCount", "Integer NOT NULL",
     [](const ConnectionRow& r) -> BoundValue { return r.devices_count; }},
    {"IsAuto", "Boolean NOT NULL", [](const ConnectionRow& r) { return Flag(r.is_auto); }},
    {"IsFav", "Boolean NOT NULL", [](const ConnectionRow& r) { return Flag(r.is_favourite); }},
    {"Timestamp", "Datetime NOT NULL",
     [](const ConnectionRow& r) -> BoundValue { return r.timestamp; }},
    {"IsSuccessful", "Boolean NOT NULL",
     [](const ConnectionRow& r) { return Flag(r.is_successful); }},
};

// A connection's serial direction control, in a table of its own so the
// history table and the rows pages select from it stay as they were. Files
// made before it get it when opened; a connection without a row here has
// no direction control.
constexpr char kCreateLineOptionsSql[] =
    "CREATE TABLE IF NOT EXISTS connection_line_options (ConnectionID Integer PRIMARY KEY, "
    "Rs485Mode Boolean NOT NULL DEFAULT 0, RtsDirection Boolean NOT NULL DEFAULT 0)";

// INSERT INTO connections (<written columns>) VALUES (?, ...).
const std::string& InsertConnectionSql() {
  static const std::string sql = [] {
    std::string names;
    std::string marks;
    for (const ConnectionColumn& column : kConnectionColumns) {
      if (!column.value) continue;
      names += names.empty() ? "" : ", ";
      names += column.name;
      marks += marks.empty() ? "?" : ", ?";
    }
    return "INSERT INTO connections (" + names + ") VALUES (" + marks + ")";
  }();
  return sql;
}

// How long a statement waits for another process's lock before failing.
constexpr int kBusyTimeoutMs = 2000;

// Largest select buffer kept for the next select.
constexpr size_t kMaxKeptSelectBuffer = 64u << 20;

// Every use of the connection is under ConnectionDatabase's own lock, so
// SQLite's per-call locking is left out.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// |name| as an SQL identifier: double quotes around, inner quotes doubled.
std::string QuoteIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

// Finalizes the statement when the scope ends, whichever way it ends.
struct StatementGuard {
  sqlite3_stmt* stmt = nullptr;
  ~StatementGuard() { sqlite3_finalize(stmt); }
};

void ReportOpenFailure(const std::string& path, sqlite3* db) {
  std::fprintf(stderr, "Cannot open or create the connection history database %s: %s\n",
               path.c_str(), db ? sqlite3_errmsg(db) : "out of memory");
}

// Tells the user early about a file that opened but will not work.
void WarnAboutUnusableFile(const std::string& path, sqlite3* db) {
  if (sqlite3_db_readonly(db, "main") == 1)
    std::fprintf(stderr,
                 "The connection history database %s is read-only; "
                 "new connections will not be saved.\n",
                 path.c_str());
  if (sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK)
    std::fprintf(stderr, "The connection history database %s cannot be read: %s\n", path.c_str(),
                 sqlite3_errmsg(db));
}

// Makes the line options table. A read-only file gets an empty temporary
// one instead, so the pages' selects that join it still work (its rows
// read as without direction control; saving fails there anyway).
void AddLineOptionsTable(sqlite3* db) {
  std::string sql = kCreateLineOptionsSql;
  if (sqlite3_db_readonly(db, "main") == 1) sql.insert(sql.find("TABLE"), "TEMP ");
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "Cannot add the line options to the connection history: %s\n",
                 sqlite3_errmsg(db));
  }
}

bool HasConnectionsTable(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  const bool found = sqlite3_prepare_v2(db,
                                        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                                        "name = 'connections'",
                                        -1, &stmt, nullptr) == SQLITE_OK &&
                     sqlite3_step(stmt) == SQLITE_ROW;
  sqlite3_finalize(stmt);
  return found;
}

// Opens the file at |path| if it exists. SQLite falls back to reading only
// when it cannot open the file for writing; when another program creates
// the file at that moment, the fallback finds it and the connection stays
// read-only for good, so a writable file is opened again.
bool OpenExisting(const std::string& path, sqlite3** db) {
  if (sqlite3_open_v2(path.c_str(), db, kOpenFlags, nullptr) != SQLITE_OK) return false;
  if (sqlite3_db_readonly(*db, "main") != 1 || access(path.c_str(), W_OK) != 0) return true;
  sqlite3_close(*db);
  *db = nullptr;
  return sqlite3_open_v2(path.c_str(), db, kOpenFlags, nullptr) == SQLITE_OK;
}

// Creates a new database file with the `connections` table. On failure the
// half-made file is removed so the next start tries again from scratch.
sqlite3* CreateDatabase(const std::string& path) {
  std::error_code error;
  const bool existed = std::filesystem::exists(path, error);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, kOpenFlags | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
    // Another program may be making or reading the same new file this moment
    // (a second start on a first run): wait for its lock, and take the table
    // it made as ours.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (sqlite3_exec(db, CreateConnectionsTableSql().c_str(), nullptr, nullptr, nullptr) ==
            SQLITE_OK ||
        HasConnectionsTable(db)) {
      std::fputs("Succesfully created.\n", stderr);
      return db;
    }
  }
  std::fputs("Failed to create empty database.\n", stderr);
  ReportOpenFailure(path, db);
  sqlite3_close(db);
  if (!existed) std::filesystem::remove(path, error);
  return nullptr;
}

// Writes one cell: its prefix, then its text form inside the quotes the
// prefix opened. Integers are formatted here: the same decimal text SQLite
// gives, without its conversion step. The cell is read through its value
// object, which is safe because the connection is only used under our own
// lock (no SQLite mutexes, so protected and unprotected values are alike).
// False when memory runs out.
bool WriteCell(sqlite3_stmt* stmt, int column, const std::string& prefix,
               query::TextBuffer* buffer) {
  sqlite3_value* value = sqlite3_column_value(stmt, column);
  const int type = sqlite3_value_type(value);
  std::string_view text;
  size_t room = prefix.size();
  if (type == SQLITE_INTEGER) {
    room += 20;
  } else if (type == SQLITE_NULL) {
    room += 4;
  } else {
    const auto* chars = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (chars) text = std::string_view(chars, sqlite3_value_bytes(value));
    room += query::MaxEscapedSize(text.size());
  }
  char* p = buffer->Room(room);
  if (!p) return false;
  std::memcpy(p, prefix.data(), prefix.size());
  p += prefix.size();
  if (type == SQLITE_INTEGER) {
    p = std::to_chars(p, p + 20, static_cast<long long>(sqlite3_value_int64(value))).ptr;
  } else if (type == SQLITE_NULL) {
    std::memcpy(p, "null", 4);
    p += 4;
  } else {
    p = query::WriteJsonEscaped(text, p);
  }
  buffer->Commit(p);
  return true;
}

// The text written before each cell of a row: `{"name":"` for the first
// column and `","name":"` for the others.
std::vector<std::string> CellPrefixes(sqlite3_stmt* stmt) {
  const int columns = sqlite3_column_count(stmt);
  std::vector<std::string> prefixes(columns);
  for (int i = 0; i < columns; ++i) {
    std::string& prefix = prefixes[i];
    prefix = i == 0 ? "{" : "\",";
    const char* name = sqlite3_column_name(stmt, i);
    query::AppendJsonString(name ? name : "", &prefix);
    prefix.append(":\"", 2);
  }
  return prefixes;
}

}  // namespace

const std::string& CreateConnectionsTableSql() {
  static const std::string sql = [] {
    std::string columns;
    for (const ConnectionColumn& column : kConnectionColumns) {
      columns += columns.empty() ? "" : ", ";
      columns += std::string(column.name) + " " + column.declaration;
    }
    return "CREATE TABLE connections (" + columns + ")";
  }();
  return sql;
}

std::unique_ptr<ConnectionDatabase> ConnectionDatabase::Open(const std::string& path) {
  if (path.empty() || HasNul(path)) {
    std::fputs("Cannot open the connection history database: no usable path.\n", stderr);
    return nullptr;
  }
  sqlite3* db = nullptr;
  if (OpenExisting(path, &db)) {
    std::fputs("DB opened\n", stderr);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    WarnAboutUnusableFile(path, db);
  } else {
    sqlite3_close(db);
    std::fputs("Can't open database\nAttempting to create a new one.. ", stderr);
    db = CreateDatabase(path);
    if (!db) return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // A file without the history table is someone else's: left as it is.
  if (HasConnectionsTable(db)) AddLineOptionsTable(db);
  return std::unique_ptr<ConnectionDatabase>(new ConnectionDatabase(db));
}

ConnectionDatabase::~ConnectionDatabase() { sqlite3_close(db_); }

bool ConnectionDatabase::RunLocked(const std::string& sql) {
  if (HasNul(sql)) return false;
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool ConnectionDatabase::RunStatement(const std::string& sql) {
  base::MutexLock lock(mutex_);
  return RunLocked(sql);
}

bool ConnectionDatabase::AppendNewestFirstColumn(const std::string& table, std::string* out) {
  if (HasNul(table)) return false;
  const std::string sql = "SELECT * FROM " + QuoteIdentifier(table) + " ORDER BY ID DESC LIMIT 1";
  StatementGuard guard;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &guard.stmt, nullptr) != SQLITE_OK) return false;
  if (sqlite3_step(guard.stmt) != SQLITE_ROW || sqlite3_column_count(guard.stmt) < 1) return false;
  if (sqlite3_column_type(guard.stmt, 0) == SQLITE_NULL) {
    out->append("null");
    return true;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(guard.stmt, 0));
  // A page's own table may hold any bytes; the answer is always UTF-8.
  query::AppendValidUtf8(std::string_view(text ? text : "", sqlite3_column_bytes(guard.stmt, 0)),
                         out);
  return true;
}

bool ConnectionDatabase::InWriteTransaction(const std::function<bool()>& work) {
  // BEGIN IMMEDIATE takes the write lock at once (waiting up to the busy
  // time-out), so no other connection can add a row before ours is read.
  if (!RunLocked("BEGIN IMMEDIATE")) return false;
  const bool done = work();
  // The statement text may have ended the transaction itself.
  if (sqlite3_get_autocommit(db_)) return done;
  // What ran is kept even when the read after it failed, as each statement
  // took effect on its own before.
  if (RunLocked("COMMIT")) return done;
  RunLocked("ROLLBACK");
  return false;
}

bool ConnectionDatabase::InsertAndFetchId(const std::string& sql, const std::string& table,
                                          std::string* out) {
  base::MutexLock lock(mutex_);
  std::string id;
  if (!InWriteTransaction(
          [&]() REQUIRES(mutex_) { return RunLocked(sql) && AppendNewestFirstColumn(table, &id); }))
    return false;
  out->append(id);
  return true;
}

bool ConnectionDatabase::InsertConnection(const ConnectionRow& row, std::string* id) {
  std::vector<BoundValue> values;
  for (const ConnectionColumn& column : kConnectionColumns) {
    if (column.value) values.push_back(column.value(row));
  }
  const size_t before = id->size();
  if (!InsertBoundAndFetchId(InsertConnectionSql(), values, "connections", id)) return false;
  if (!row.rs485_mode && !row.rts_direction) return true;
  return StoreLineOptions(id->substr(before), row.rs485_mode, row.rts_direction);
}

bool ConnectionDatabase::StoreLineOptions(const std::string& id, bool rs485_mode,
                                          bool rts_direction) {
  base::MutexLock lock(mutex_);
  StatementGuard guard;
  if (sqlite3_prepare_v2(db_,
                         "INSERT OR REPLACE INTO connection_line_options "
                         "(ConnectionID, Rs485Mode, RtsDirection) VALUES (?, ?, ?)",
                         -1, &guard.stmt, nullptr) != SQLITE_OK) {
    return false;
  }
  sqlite3_bind_text(guard.stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(guard.stmt, 2, rs485_mode ? 1 : 0);
  sqlite3_bind_int(guard.stmt, 3, rts_direction ? 1 : 0);
  return sqlite3_step(guard.stmt) == SQLITE_DONE;
}

bool ConnectionDatabase::InsertBoundAndFetchId(const std::string& sql,
                                               const std::vector<BoundValue>& values,
                                               const std::string& table, std::string* out) {
  base::MutexLock lock(mutex_);
  if (HasNul(sql)) return false;
  StatementGuard guard;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &guard.stmt, &tail) !=
          SQLITE_OK ||
      !guard.stmt)
    return false;
  // One statement only: whatever follows may be nothing but white space.
  if (tail[std::strspn(tail, " \t\r\n;")] != '\0') return false;
  if (sqlite3_bind_parameter_count(guard.stmt) != static_cast<int>(values.size())) return false;
  for (size_t i = 0; i < values.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    if (const auto* number = std::get_if<int64_t>(&values[i])) {
      rc = sqlite3_bind_int64(guard.stmt, index, *number);
    } else if (const auto* text = std::get_if<std::string>(&values[i])) {
      rc = sqlite3_bind_text(guard.stmt, index, text->data(), static_cast<int>(text->size()),
                             SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(guard.stmt, index);
    }
    if (rc != SQLITE_OK) return false;
  }
  std::string id;
  const bool done = InWriteTransaction([&]() REQUIRES(mutex_) {
    int rc;
    while ((rc = sqlite3_step(guard.stmt)) == SQLITE_ROW) {
    }
    // Reset now: a statement left in progress would keep COMMIT from ending.
    sqlite3_reset(guard.stmt);
    return rc == SQLITE_DONE && AppendNewestFirstColumn(table, &id);
  });
  if (!done) return false;
  out->append(id);
  return true;
}

bool ConnectionDatabase::SelectAsJson(const std::string& sql, std::string* out) {
  base::MutexLock lock(mutex_);
  if (!WriteSelect(sql)) return false;
  out->assign(select_buffer_.view());
  // One huge answer should not pin its memory for the rest of the run.
  if (select_buffer_.capacity() > kMaxKeptSelectBuffer) select_buffer_.Release();
  return true;
}

std::optional<engine::TextView> ConnectionDatabase::SelectAsJsonText(const std::string& sql) {
  base::MutexLock lock(mutex_);
  if (!WriteSelect(sql)) return std::nullopt;
  if (std::optional<engine::TextView> in_file = select_buffer_.TakeMemoryFile()) return in_file;
  auto text = std::make_shared<const std::string>(select_buffer_.view());
  if (select_buffer_.capacity() > kMaxKeptSelectBuffer) select_buffer_.Release();
  return engine::TextView{*text, text};
}

bool ConnectionDatabase::WriteSelect(const std::string& sql) {
  if (HasNul(sql)) return false;
  query::TextBuffer& json = select_buffer_;
  json.Clear();
  if (!json.Append("{\"results\":[")) return false;
  std::vector<std::string> prefixes;  // set by the first statement that gives a row
  const char* next = sql.c_str();
  const char* const end = next + sql.size();
  while (next < end) {
    StatementGuard guard;
    if (sqlite3_prepare_v2(db_, next, static_cast<int>(end - next), &guard.stmt, &next) !=
        SQLITE_OK)
      return false;
    if (!guard.stmt) continue;  // white space or a comment
    int rc;
    while ((rc = sqlite3_step(guard.stmt)) == SQLITE_ROW) {
      const int columns = sqlite3_column_count(guard.stmt);
      if (columns == 0) continue;
      if (prefixes.empty()) prefixes = CellPrefixes(guard.stmt);
      if (columns != static_cast<int>(prefixes.size())) return false;
      for (int i = 0; i < columns; ++i) {
        if (!WriteCell(guard.stmt, i, prefixes[i], &json)) return false;
      }
      if (!json.Append("\"},")) return false;
    }
    if (rc != SQLITE_DONE) return false;
  }
  if (json.back() == ',') json.PopBack();
  return json.Append("]}");
}

}  // namespace history
