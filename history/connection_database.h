// ConnectionDatabase: the one SQLite connection to the per-user connection
// history. Used by the database commands and by SaveConnectionInfo. Every
// operation takes the connection's lock; nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/mutex.h"
#include "query/text_buffer.h"

struct sqlite3;

namespace history {

// A value bound to a statement parameter; std::monostate binds NULL.
using BoundValue = std::variant<std::monostate, int64_t, std::string>;

// One row of the history table as the program stores it; the table numbers
// the row (ID) and leaves ConnectionName for the pages to fill in.
struct ConnectionRow {
  std::string port;
  int64_t speed = 0;
  std::string parity;
  int64_t stop_bits = 0;
  int64_t timeout = 0;
  int64_t min_address = 0;
  int64_t max_address = 0;
  int64_t devices_count = 0;
  bool is_auto = false;
  bool is_favourite = false;
  int64_t timestamp = 0;  // seconds since the epoch
  bool is_successful = false;
  bool rs485_mode = false;  // serial direction control asked for
  bool rts_direction = false;
};

// The statement that creates the history table in a new database file.
const std::string& CreateConnectionsTableSql();

class ConnectionDatabase {
 public:
  // Opens |path| read-write; when that fails creates it and the
  // `connections` table. Writes the start-up messages to standard error.
  // Returns nullptr (after a message naming the path and SQLite's reason)
  // when the file can neither be opened nor created.
  static std::unique_ptr<ConnectionDatabase> Open(const std::string& path);
  ~ConnectionDatabase();
  ConnectionDatabase(const ConnectionDatabase&) = delete;
  ConnectionDatabase& operator=(const ConnectionDatabase&) = delete;

  // True when every statement of |sql| ran without error. A text holding a
  // NUL byte is refused rather than run up to the NUL.
  bool RunStatement(const std::string& sql);
  // Runs |sql|, then appends the first column of the newest row (highest
  // `ID`) of |table| to |out|, both in one write transaction, so the row is
  // the one |sql| made even while another process writes. Fails when |sql| fails, or when |table|
  // is not a table with an `ID` column or has no row, even though |sql| took effect. A NULL first
  // column appends the text "null", the same form a NULL cell takes in SelectAsJson, so the caller
  // learns the insert worked.
  bool InsertAndFetchId(const std::string& sql, const std::string& table, std::string* out);
  // Runs one statement with bound |values| (one per parameter, in order),
  // then appends the newest row's first column of |table| as above.
  bool InsertBoundAndFetchId(const std::string& sql, const std::vector<BoundValue>& values,
                             const std::string& table, std::string* out);
  // Stores |row| as a new row of the history table with bound values and
  // appends its ID to |id|, as InsertBoundAndFetchId does.
  // Direction control asked for is stored beside the row (table
  // connection_line_options); the history table's columns stay as they are.
  bool InsertConnection(const ConnectionRow& row, std::string* id);
  // Runs every statement of |sql| and replaces |out| with
  // {"results":[{"col":"cell",...},...]}: every cell a JSON string in
  // SQLite's text form, NULL as "null". Rows of all statements are listed
  // under the column names of the first statement that gave a row; a later
  // statement with another column count fails. |out| is unchanged on failure;
  // on success its capacity is reused, so callers that answer repeatedly can
  // keep one string.
  bool SelectAsJson(const std::string& sql, std::string* out);
  // The same answer as a text to send on: a long one in the memory file it
  // was written into (never copied), a short one in a string of its own.
  // None on failure.
  std::optional<engine::TextView> SelectAsJsonText(const std::string& sql);

 private:
  explicit ConnectionDatabase(sqlite3* db) : db_(db) {}
  bool RunLocked(const std::string& sql) REQUIRES(mutex_);
  // Writes the answer of SelectAsJson into select_buffer_.
  bool WriteSelect(const std::string& sql) REQUIRES(mutex_);
  bool AppendNewestFirstColumn(const std::string& table, std::string* out) REQUIRES(mutex_);
  // Row of connection_line_options for the connection |id|.
  bool StoreLineOptions(const std::string& id, bool rs485_mode, bool rts_direction)
      EXCLUDES(mutex_);
  // Runs |work| inside BEGIN IMMEDIATE ... COMMIT; |work|'s result, false
  // too when the transaction cannot begin or commit.
  bool InWriteTransaction(const std::function<bool()>& work) REQUIRES(mutex_);
  base::Mutex mutex_;
  sqlite3* const db_;  // used only under mutex_
  // Kept between selects so a repeated large answer is built in memory that
  // is already mapped.
  query::TextBuffer select_buffer_ GUARDED_BY(mutex_){query::TextBuffer::Storage::kFileWhenLarge};
};

}  // namespace history
