// Times ConnectionDatabase::SelectAsJson on a 100,000-row `connections`
// table against the sqlite3 shell's own JSON output of the same query on the
// same file, and prints both times and their ratio (ours / shell).
//
//   bench_select_json [rows] [runs]
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "history/connection_database.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kQuery[] = "SELECT * FROM connections";

// Fills the table with rows that look like a busy workshop's history: some
// unnamed, some names needing escapes, serial and TCP connections mixed.
bool FillTable(const std::string& path, int rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  sqlite3_stmt* stmt = nullptr;
  bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db,
                               "INSERT INTO connections (ConnectionName, Port, Speed, Parity, "
                               "StopBits, Timeout, MinAddr, MaxAddr, DevicesCount, IsAuto, IsFav, "
                               "Timestamp, IsSuccessful) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
                               -1, &stmt, nullptr) == SQLITE_OK;
  for (int i = 0; ok && i < rows; ++i) {
    const bool tcp = i % 5 == 0;
    const std::string name = "Pump \"" + std::to_string(i % 97) + "\" line\\A";
    const std::string port =
        tcp ? "192.168.1." + std::to_string(i % 250) : "/dev/ttyUSB" + std::to_string(i % 4);
    if (i % 3 == 0)
      sqlite3_bind_null(stmt, 1);
    else
      sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, port.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 3, tcp ? 502 : 19200);
    sqlite3_bind_text(stmt, 4, tcp ? "@" : "E", -1, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 5, 1 + i % 2);
    sqlite3_bind_int(stmt, 6, 500);
    sqlite3_bind_int(stmt, 7, 1);
    sqlite3_bind_int(stmt, 8, 1 + i % 247);
    sqlite3_bind_int(stmt, 9, i % 8);
    sqlite3_bind_int(stmt, 10, i % 2);
    sqlite3_bind_int(stmt, 11, i % 7 == 0);
    sqlite3_bind_int64(stmt, 12, 1700000000LL + i * 60LL);
    sqlite3_bind_int(stmt, 13, i % 8 != 0);
    ok = sqlite3_step(stmt) == SQLITE_DONE && sqlite3_reset(stmt) == SQLITE_OK;
  }
  sqlite3_finalize(stmt);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// Runs the sqlite3 shell on |path| with its output thrown away; seconds, or
// a negative value when the shell could not be run.
double TimeShell(const std::string& path) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execlp("sqlite3", "sqlite3", "-json", path.c_str(), kQuery, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  char folder[] = "/tmp/tolvastra-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string path = std::string(folder) + "/database.sqlite";

  auto db = history::ConnectionDatabase::Open(path);
  if (!db || !FillTable(path, rows)) {
    std::fprintf(stderr, "could not build the test database in %s\n", folder);
    return 1;
  }
  // "fresh": a new answer string per call. "reused": one answer string kept
  // across calls, as DatabaseQueryHandler does.
  std::vector<double> fresh, reused, shell;
  std::string kept;
  size_t json_bytes = 0;
  auto time_select = [&](std::string* out) {
    const auto start = Clock::now();
    const bool ok = db->SelectAsJson(kQuery, out);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    json_bytes = out->size();
    return ok ? seconds : -1.0;
  };
  for (int run = 0; run < runs; ++run) {
    std::string json;
    fresh.push_back(time_select(&json));
    reused.push_back(time_select(&kept));
    shell.push_back(TimeShell(path));
    if (fresh.back() < 0 || reused.back() < 0) return 1;
    if (shell.back() < 0) {
      std::fprintf(stderr, "the sqlite3 shell could not be run (apt package sqlite3)\n");
      return 1;
    }
  }
  db.reset();
  std::filesystem::remove_all(folder);

  const double shell_median = Median(shell);
  std::printf("SELECT * FROM connections, %d rows, %zu bytes of JSON; median (best) of %d runs\n",
              rows, json_bytes, runs);
  auto line = [&](const char* label, const std::vector<double>& times) {
    std::printf("  %-34s %8.1f ms (%.1f ms)  ours/shell %.2f\n", label, Median(times) * 1e3,
                *std::min_element(times.begin(), times.end()) * 1e3, Median(times) / shell_median);
  };
  line("SelectAsJson, reused answer string", reused);
  line("SelectAsJson, fresh answer string", fresh);
  line("sqlite3 -json > /dev/null", shell);
  std::printf("  target: ours/shell <= 1.00\n");
  return 0;
}
