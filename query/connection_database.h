// ConnectionDatabase: the one SQLite connection to the per-user connection
// history. Used by the database commands and by SaveConnectionInfo. Every
// operation takes the connection's lock; nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

namespace query {

// A value bound to a statement parameter; std::monostate binds NULL.
using BoundValue = std::variant<std::monostate, int64_t, std::string>;

class ConnectionDatabase {
 public:
  // Opens |path| read-write; when that fails creates it and the
  // `connections` table. Writes the start-up messages to standard error.
  // Returns nullptr (after a message naming the path and SQLite's reason)
  // when the file can neither be opened nor created.
  static std::unique_ptr<ConnectionDatabase> Open(const std::string& path);
  ~ConnectionDatabase();

  // The process-wide instance used by SaveConnectionInfo; null when none.
  static ConnectionDatabase* Instance();
  static void SetInstance(ConnectionDatabase* database);

  // True when every statement of |sql| ran without error.
  bool RunStatement(const std::string& sql);
  // Runs |sql|, then appends the first column of the newest row of |table|.
  bool InsertAndFetchId(const std::string& sql, const std::string& table, std::string* out);
  // Runs one statement with bound |values|, then appends the newest row's
  // first column of |table| to |out|.
  bool InsertBoundAndFetchId(const std::string& sql, const std::vector<BoundValue>& values,
                             const std::string& table, std::string* out);
  // Replaces |out| with the result rows as a JSON array of objects whose
  // every cell is a JSON string.
  bool SelectAsJson(const std::string& sql, std::string* out);

 private:
  explicit ConnectionDatabase(sqlite3* db) : db_(db) {}
  std::mutex mutex_;
  sqlite3* db_;
};

}  // namespace query
