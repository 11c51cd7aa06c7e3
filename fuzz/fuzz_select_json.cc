// SelectAsJson on cells and column names holding any bytes, as text and as
// blobs, and on NULL and integer cells. Oracle: the answer parses as JSON,
// is valid UTF-8, and keeps every row.
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/answer_oracle.h"
#include "fuzz/fuzz_environment.h"
#include "history/connection_database.h"

namespace {

// |text| as an SQL identifier (double quotes, inner quotes doubled).
std::string Identifier(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted.push_back('"');
    if (c != '\0') quoted.push_back(c);
  }
  return quoted + "\"";
}

std::string HexOf(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex.push_back(kHex[c >> 4]);
    hex.push_back(kHex[c & 15]);
  }
  return hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static history::ConnectionDatabase* db = [] {
    auto opened = history::ConnectionDatabase::Open(fuzz::PrivateHome() + "/select.sqlite");
    // No waiting for the disk: the file is thrown away after the run.
    if (!opened || !opened->RunStatement("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; "
                                         "CREATE TABLE IF NOT EXISTS cells (ID INTEGER "
                                         "PRIMARY KEY, a, b)"))
      fuzz::Fail("cannot make the table", "");
    return opened.release();
  }();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string first = bytes.substr(0, bytes.size() / 2);
  const std::string second = bytes.substr(bytes.size() / 2);
  std::string id;
  if (!db->RunStatement("DELETE FROM cells") ||
      !db->InsertBoundAndFetchId("INSERT INTO cells (a, b) VALUES (?, ?)", {first, second}, "cells",
                                 &id) ||
      !db->RunStatement("INSERT INTO cells (a, b) VALUES (X'" + HexOf(bytes) + "', NULL)") ||
      !db->RunStatement("INSERT INTO cells (a, b) VALUES (-9223372036854775807, 1.5)"))
    fuzz::Fail("cannot store the cells", bytes);
  std::string answer;
  const std::string sql =
      "SELECT ID, a, b AS " + Identifier(first) + ", CAST(a AS TEXT) FROM cells ORDER BY ID";
  if (!db->SelectAsJson(sql, &answer)) fuzz::Fail("the select failed", sql);
  fuzz::RequireJson(answer, sql);
  rapidjson::Document document;
  document.Parse<rapidjson::kParseIterativeFlag>(answer.data(), answer.size());
  if (!document["results"].IsArray() || document["results"].Size() != 3)
    fuzz::Fail("rows are missing", answer);
  return 0;
}
