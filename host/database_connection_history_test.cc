// The history database behind SaveConnectionInfo: each field of a saved
// connection lands in its own column, the row's id comes back, and a
// database that cannot store the row gives no id.
#include "host/database_connection_history.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <utility>

#include "modbus/commands/device_commands.h"
#include "platform/testing/temp_folder.h"

namespace host {
namespace {

class DatabaseConnectionHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::testing::internal::CaptureStderr();
    database_ = history::ConnectionDatabase::Open(folder_.path() + "/database.sqlite");
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(database_);
  }
  // The first row of |sql|'s answer, column by column; an empty object
  // (after a test failure) when there is none.
  rapidjson::Document FirstRow(const std::string& sql) {
    std::string rows;
    EXPECT_TRUE(database_->SelectAsJson(sql, &rows));
    rapidjson::Document table;
    table.Parse(rows.c_str());
    rapidjson::Document row;
    row.SetObject();
    const bool has_row = table.IsObject() && table.HasMember("results") &&
                         table["results"].IsArray() && !table["results"].Empty();
    EXPECT_TRUE(has_row) << rows;
    if (has_row) row.CopyFrom(table["results"][0], row.GetAllocator());
    return row;
  }

  platform::testing::TempFolder folder_;
  std::shared_ptr<history::ConnectionDatabase> database_;
};

// Every field a different value, so a field written to the wrong column shows.
TEST_F(DatabaseConnectionHistoryTest, EachFieldLandsInItsColumn) {
  DatabaseConnectionHistory history(database_);
  modbus::SavedConnection connection;
  connection.port = "/dev/ttyUSB\"7\\";
  connection.speed = 38400;
  connection.parity = "O";
  connection.stop_bits = 2;
  connection.timeout = 250;
  connection.min_address = 3;
  connection.max_address = 17;
  connection.devices_count = 5;
  connection.is_auto = true;
  connection.timestamp = 1712345678;
  connection.is_successful = true;
  connection.rs485_mode = true;
  connection.rts_direction = false;

  const std::optional<std::string> id = history.Record(connection);
  ASSERT_TRUE(id);
  const rapidjson::Document row = FirstRow(
      "SELECT ID, ConnectionName, Port, Speed, Parity, StopBits, Timeout, MinAddr, MaxAddr, "
      "DevicesCount, IsAuto, IsFav, Timestamp, IsSuccessful, Rs485Mode, RtsDirection "
      "FROM connections LEFT JOIN connection_line_options ON ConnectionID = ID");
  const std::pair<const char*, std::string> expected[] = {
      {"ID", *id},
      {"ConnectionName", "null"},
      {"Port", connection.port},
      {"Speed", "38400"},
      {"Parity", "O"},
      {"StopBits", "2"},
      {"Timeout", "250"},
      {"MinAddr", "3"},
      {"MaxAddr", "17"},
      {"DevicesCount", "5"},
      {"IsAuto", "1"},
      {"IsFav", "0"},
      {"Timestamp", "1712345678"},
      {"IsSuccessful", "1"},
      {"Rs485Mode", "1"},
      {"RtsDirection", "0"},
  };
  for (const auto& [column, value] : expected) {
    ASSERT_TRUE(row.HasMember(column)) << column;
    EXPECT_EQ(row[column].GetString(), value) << column;
  }
  EXPECT_EQ(history.Record(connection), std::to_string(std::stoi(*id) + 1));
}

// The whole path of the command: a session's connection saved through the
// database answers with the new row's id and stores the session's settings.
TEST_F(DatabaseConnectionHistoryTest, SaveConnectionInfoAnswersTheStoredRowsId) {
  DatabaseConnectionHistory history(database_);
  modbus::DeviceSession session;
  const std::string port = folder_.path() + "/no-such-port";
  EXPECT_FALSE(session.Connect(modbus::LineSettings::Serial(port, 19200, 'E'), {1, 247}, 39));

  const modbus::Outcome answer = modbus::SaveConnectionInfo(session, &history, "Manual");
  ASSERT_TRUE(answer.success);
  rapidjson::Document json;
  json.Parse(answer.text.c_str());
  ASSERT_TRUE(json.IsObject()) << answer.text;
  const rapidjson::Document row =
      FirstRow("SELECT ID, Port, Speed, Parity, IsAuto FROM connections");
  ASSERT_TRUE(row.HasMember("ID"));
  EXPECT_STREQ(json["id"].GetString(), row["ID"].GetString());
  EXPECT_EQ(row["Port"].GetString(), port);
  EXPECT_STREQ(row["Speed"].GetString(), "19200");
  EXPECT_STREQ(row["Parity"].GetString(), "E");
  EXPECT_STREQ(row["IsAuto"].GetString(), "0");
}

// A database whose history table is gone cannot store the row: no id, and
// the program goes on.
TEST_F(DatabaseConnectionHistoryTest, ARowTheDatabaseCannotStoreGivesNoId) {
  ASSERT_TRUE(database_->RunStatement("DROP TABLE connections"));
  DatabaseConnectionHistory history(database_);
  ::testing::internal::CaptureStderr();
  const std::optional<std::string> id = history.Record(modbus::SavedConnection{});
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(id);
  EXPECT_FALSE(DatabaseConnectionHistory(nullptr).Record(modbus::SavedConnection{}));
}

}  // namespace
}  // namespace host
