// Device commands that need no bus: access level, serial port list, and the
// saved-connection row of a session without devices.
#include "modbus/commands/device_commands.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>

#include "engine/testing/hostile_arguments.h"
#include "platform/testing/temp_folder.h"
#include "query/connection_database.h"

namespace modbus {
namespace {

// |port| as the answer writes it: a JSON string.
std::string JsonQuoted(const std::string& port) {
  std::string out = "\"";
  for (char c : port) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

TEST(CheckPermissionLevelTest, MapsCodesToAccessLevels) {
  struct Case {
    AccessCodes codes;
    const char* argument;
    bool success;
    int code;
    const char* text;
  } cases[] = {
      {{}, R"({"code":6047})", true, 0, R"({"access":"sales"})"},
      {{}, R"({"code":9374})", true, 0, R"({"access":"engineering"})"},
      {{}, R"({"code":0})", false, 0, "Uknown access code"},
      {{}, R"({"code":6047.5})", false, 0, "Uknown access code"},
      {{1234, 1234}, R"({"code":1234})", true, 0, R"({"access":"sales"})"},
      {{1, 2}, R"({"code":6047})", false, 0, "Uknown access code"},
      {{},
       R"({"code":"6047"})",
       false,
       0,
       "Invalid CheckPermissionLevel argument: member \"code\" must be a number"},
      // No code at all is as unknown as a wrong one.
      {{}, R"({})", false, 0, "Uknown access code"},
      {{}, R"({"level":"sales"})", false, 0, "Uknown access code"},
  };
  for (const Case& c : cases) {
    const Outcome answer = CheckPermissionLevel(c.codes, c.argument);
    EXPECT_EQ(answer.success, c.success) << c.argument;
    EXPECT_EQ(answer.code, c.code) << c.argument;
    EXPECT_EQ(answer.text, c.text) << c.argument;
  }
  const Outcome answer = CheckPermissionLevel({}, "code=6047");
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.text.rfind("Invalid CheckPermissionLevel argument: ", 0), 0u) << answer.text;
}

class FakeSysfs {
 public:
  FakeSysfs() : tty_(folder_.path() + "/tty") { mkdir(tty_.c_str(), 0755); }
  // A tty entry; |hardware| gives it the device link real ports have.
  void AddPort(const std::string& name, bool hardware) {
    const std::string entry = tty_ + "/" + name;
    mkdir(entry.c_str(), 0755);
    if (hardware) mkdir((entry + "/device").c_str(), 0755);
  }
  const std::string& tty() const { return tty_; }

 private:
  platform::testing::TempFolder folder_;
  std::string tty_;
};

// An escaped lone surrogate decodes to bytes that are no UTF-8; echoed in
// an answer they made it invalid. Such arguments are refused before the bus.
TEST(DeviceCommandArgumentTest, LoneSurrogatesAreRefusedAsInvalidArguments) {
  DeviceSession session;
  const char* arguments[] = {
      R"({"device_address":1,"device_endianness":"MSW","registers":{"\udddd":{"address":"1"}}})",
      R"({"device_address":1,"device_endianness":"MSW","registers":{"k":{"address":"1","format":"\ud800x"}}})",
      R"({"device_address":1,"device_id":"\udc00","device_endianness":"MSW","registers":{}})",
      R"({"device_address":1,"device_endianness":"MSW","registers":{},"extra":[[{"\udfff":1}]]})",
  };
  for (const char* argument : arguments) {
    const Outcome answer = DeviceReadValues(session, argument);
    EXPECT_FALSE(answer.success) << argument;
    EXPECT_EQ(answer.text.rfind("Invalid DeviceReadValues argument: ", 0), 0u) << answer.text;
  }
  // A surrogate pair is a real character and passes (the read fails: no bus).
  const Outcome pair =
      DeviceReadValues(session, R"({"device_address":1,"device_endianness":"MSW",)"
                                R"("registers":{"\ud83d\udd0c":{"address":"1"}}})");
  EXPECT_EQ(pair.text, "[{\"key\":\"\xf0\x9f\x94\x8c\",\"address\":1,\"success\":\"false\"}]");
}

// Every device command refuses hostile arguments as invalid, before any bus
// request, without a crash.
TEST(DeviceCommandArgumentTest, HostileArgumentsAreInvalidArguments) {
  DeviceSession session;
  using Command = std::function<std::optional<Outcome>(const std::string&)>;
  const struct {
    const char* name;
    Command run;
  } commands[] = {
      {"DeviceReadValues", [&](const std::string& a) { return DeviceReadValues(session, a); }},
      {"DeviceReadValuesSafe",
       [&](const std::string& a) { return DeviceReadValuesSafe(session, a, {}); }},
      {"DeviceReadMultipleValues",
       [&](const std::string& a) { return DeviceReadMultipleValues(session, a, {}); }},
      {"DeviceApplySettings",
       [&](const std::string& a) { return DeviceApplySettings(session, a, {}); }},
      {"DeviceDoReset", [&](const std::string& a) { return DeviceDoReset(session, a, {}); }},
      {"DeviceStartMotor", [&](const std::string& a) { return DeviceStartMotor(session, a); }},
      {"DeviceMotorCancel", [&](const std::string& a) { return DeviceMotorCancel(session, a); }},
      {"CheckPermissionLevel",
       [](const std::string& a) { return CheckPermissionLevel(AccessCodes{}, a); }},
  };
  for (const auto& command : commands) {
    for (const char* wrap : {"%", R"({"device_address":1,"device_id":%})"}) {
      for (const auto& hostile : engine::testing::HostileArguments(wrap)) {
        SCOPED_TRACE(std::string(command.name) + " " + wrap + " " + hostile.name);
        const std::optional<Outcome> answer = command.run(hostile.text);
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->success);
        EXPECT_EQ(answer->code, command.name == std::string("CheckPermissionLevel")
                                    ? query::kConnectionFailure
                                    : query::kInvalidArgument);
        EXPECT_EQ(answer->text.rfind(std::string("Invalid ") + command.name + " argument: ", 0), 0u)
            << answer->text.substr(0, 200);
      }
    }
  }
}

TEST(GetSerialPortsTest, ListsHardwarePortsInNaturalOrderAsValidJson) {
  FakeSysfs sysfs;
  sysfs.AddPort("ttyUSB10", true);
  sysfs.AddPort("ttyUSB2", true);
  sysfs.AddPort("tty0", false);  // a virtual console
  sysfs.AddPort("tty\"q\\", true);
  const std::optional<Outcome> listed = GetSerialPorts({}, sysfs.tty());
  ASSERT_TRUE(listed);
  const Outcome& answer = *listed;
  ASSERT_TRUE(answer.success);
  EXPECT_EQ(answer.text, R"(["tty\"q\\","ttyUSB2","ttyUSB10"])");
  rapidjson::Document document;
  document.Parse(answer.text.c_str());
  EXPECT_FALSE(document.HasParseError());
}

TEST(GetSerialPortsTest, NoPortsGiveAnEmptyListAndAStoppedWorkerStaysSilent) {
  FakeSysfs sysfs;
  const std::optional<Outcome> empty = GetSerialPorts({}, sysfs.tty());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text, "[]");

  sysfs.AddPort("ttyACM0", true);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(GetSerialPorts(stop.get_token(), sysfs.tty()));
}

TEST(SaveConnectionInfoTest, WithoutADatabaseStillAnswersWithAnEmptyId) {
  DeviceSession session;
  const Outcome answer = SaveConnectionInfo(session, nullptr, "Manual");
  ASSERT_TRUE(answer.success);
  EXPECT_EQ(answer.text,
            R"({"id":"","port":"","baud_rate":0,"parity":"","stop_bits":0,"timeout":0,)"
            R"("min_address":0,"max_address":0,"devicesCount":0})");
}

// A port text with a quote and a backslash, after a connection that found
// nothing: stored unchanged, answered as valid JSON, range left as it was.
TEST(SaveConnectionInfoTest, StoresTheRowWithBoundValuesAndAnswersValidJson) {
  platform::testing::TempFolder folder;
  auto database = query::ConnectionDatabase::Open(folder.path() + "/database.sqlite");
  ASSERT_TRUE(database);
  const std::string port = folder.path() + "/no\"such\\port";
  DeviceSession session;
  EXPECT_FALSE(session.Connect(LineSettings::Serial(port, 19200, 'E'), {1, 247}, 39));

  const Outcome answer = SaveConnectionInfo(session, database.get(), "Manual");
  ASSERT_TRUE(answer.success);
  rapidjson::Document json;
  json.Parse(answer.text.c_str());
  ASSERT_FALSE(json.HasParseError()) << answer.text;
  EXPECT_EQ(json["port"].GetString(), port);
  const std::string id = json["id"].GetString();
  EXPECT_EQ(answer.text, "{\"id\":\"" + id + "\",\"port\":" + JsonQuoted(port) +
                             ",\"baud_rate\":19200,\"parity\":\"E\",\"stop_bits\":1,"
                             "\"timeout\":100,\"min_address\":1,\"max_address\":247,"
                             "\"devicesCount\":0}");

  std::string rows;
  ASSERT_TRUE(database->SelectAsJson(
      "SELECT ID, ConnectionName, Port, Speed, Parity, StopBits, Timeout, MinAddr, MaxAddr, "
      "DevicesCount, IsAuto, IsFav, IsSuccessful, Timestamp > 1700000000 AS Recent "
      "FROM connections",
      &rows));
  rapidjson::Document table;
  table.Parse(rows.c_str());
  ASSERT_FALSE(table.HasParseError()) << rows;
  ASSERT_EQ(table["results"].Size(), 1u) << rows;
  const rapidjson::Value& row = table["results"][0];
  const std::pair<const char*, std::string> expected[] = {
      {"ID", id},
      {"ConnectionName", "null"},
      {"Port", port},
      {"Speed", "19200"},
      {"Parity", "E"},
      {"StopBits", "1"},
      {"Timeout", "100"},
      {"MinAddr", "1"},
      {"MaxAddr", "247"},
      {"DevicesCount", "0"},
      {"IsAuto", "0"},
      {"IsFav", "0"},
      {"IsSuccessful", "0"},
      {"Recent", "1"},
  };
  for (const auto& [column, value] : expected) {
    EXPECT_EQ(row[column].GetString(), value) << column;
  }

  const Outcome second = SaveConnectionInfo(session, database.get(), "{\"mode\":\"Auto\"}");
  json.Parse(second.text.c_str());
  ASSERT_TRUE(json.IsObject());
  EXPECT_EQ(std::stoi(json["id"].GetString()), std::stoi(id) + 1);
  ASSERT_TRUE(database->SelectAsJson("SELECT IsAuto FROM connections ORDER BY ID", &rows));
  EXPECT_EQ(rows, R"({"results":[{"IsAuto":"0"},{"IsAuto":"1"}]})");
}

// Stored histories mark a TCP row with the parity '@'; the row and the
// answer keep that form, whatever the session calls the transport.
TEST(SaveConnectionInfoTest, ATcpConnectionIsStoredWithTheTcpParityMark) {
  platform::testing::TempFolder folder;
  auto database = query::ConnectionDatabase::Open(folder.path() + "/database.sqlite");
  ASSERT_TRUE(database);
  DeviceSession session;
  // Nothing listens on TCP port 1 here; the attempted settings are kept.
  EXPECT_FALSE(session.Connect(LineSettings::Tcp("127.0.0.1", 1), {}, 40));

  const Outcome answer = SaveConnectionInfo(session, database.get(), "Manual");
  ASSERT_TRUE(answer.success);
  rapidjson::Document json;
  json.Parse(answer.text.c_str());
  ASSERT_TRUE(json.IsObject()) << answer.text;
  EXPECT_STREQ(json["parity"].GetString(), "@");
  EXPECT_EQ(json["baud_rate"].GetInt(), 1);
  std::string rows;
  ASSERT_TRUE(
      database->SelectAsJson("SELECT Port, Speed, Parity, StopBits FROM connections", &rows));
  EXPECT_EQ(rows, R"({"results":[{"Port":"127.0.0.1","Speed":"1","Parity":"@","StopBits":"0"}]})");
}

}  // namespace
}  // namespace modbus
