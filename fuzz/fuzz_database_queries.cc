// The database commands with any request text a page could send, on a
// private database file. Select answers must parse as JSON, every answer
// must be valid UTF-8.
#include <glib.h>
#include <sqlite3.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/answer_oracle.h"
#include "fuzz/fake_page.h"
#include "fuzz/fuzz_environment.h"
#include "history/database_query_handler.h"

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point g_input_start;

// Random SQL must stay inside the private database, small and quick: no
// other database files, bounded values, a quarter second per input.
int Authorize(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}
int Progress(void*) { return Clock::now() - g_input_start > std::chrono::milliseconds(250); }
int Confine(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_set_authorizer(db, Authorize, nullptr);
  sqlite3_progress_handler(db, 1000, Progress, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
  return SQLITE_OK;
}

constexpr const char* kCommands[] = {"ExecuteSelectQuery:", "ExecuteInsertQuery:", "ExecuteQuery:"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static history::DatabaseQueryHandler* handler = [] {
    using Init = int (*)(sqlite3*, char**, const sqlite3_api_routines*);
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(static_cast<Init>(Confine)));
    auto created =
        history::DatabaseQueryHandler::CreateForPath(fuzz::PrivateHome() + "/fuzz.sqlite");
    // No waiting for the disk: the file is thrown away after the run.
    if (created)
      fuzz::Ask(*created, R"(ExecuteQuery:{"query":"PRAGMA journal_mode = MEMORY; )"
                          R"(PRAGMA synchronous = OFF"})");
    return created.release();
  }();
  if (!handler || size == 0) return 0;
  // The first byte picks the command, the rest is its argument; a text
  // that would write a file outside the database (VACUUM INTO) is left out.
  std::string argument(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!fuzz::IsUtf8(argument)) return 0;
  std::string lower = argument;
  for (char& c : lower) c = g_ascii_tolower(c);
  if (lower.find("vacuum") != std::string::npos) return 0;
  const std::string request = kCommands[data[0] % 3] + argument;
  g_input_start = Clock::now();
  auto callback = fuzz::Ask(*handler, request);
  if (!callback) fuzz::Fail("a database command was not claimed", request);
  for (const auto& answer : callback->answers()) {
    if (answer.success && data[0] % 3 == 0) {
      fuzz::RequireJson(answer.text, request);
    } else {
      fuzz::RequireUtf8(answer.text, request);
    }
  }
  return 0;
}
