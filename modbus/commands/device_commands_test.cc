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
#include "modbus/testing/recording_history.h"
#include "platform/testing/temp_folder.h"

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
// nothing: saved unchanged, answered as valid JSON with the history's id,
// range left as it was.
TEST(SaveConnectionInfoTest, SavesTheConnectionAndAnswersValidJson) {
  platform::testing::TempFolder folder;
  testing::RecordingHistory history;
  const std::string port = folder.path() + "/no\"such\\port";
  DeviceSession session;
  EXPECT_FALSE(session.Connect(LineSettings::Serial(port, 19200, 'E'), {1, 247}, 39));

  const Outcome answer = SaveConnectionInfo(session, &history, "Manual");
  ASSERT_TRUE(answer.success);
  rapidjson::Document json;
  json.Parse(answer.text.c_str());
  ASSERT_FALSE(json.HasParseError()) << answer.text;
  EXPECT_EQ(json["port"].GetString(), port);
  EXPECT_EQ(answer.text, "{\"id\":\"1\",\"port\":" + JsonQuoted(port) +
                             ",\"baud_rate\":19200,\"parity\":\"E\",\"stop_bits\":1,"
                             "\"timeout\":100,\"min_address\":1,\"max_address\":247,"
                             "\"devicesCount\":0}");

  ASSERT_EQ(history.saved.size(), 1u);
  const SavedConnection& saved = history.saved[0];
  EXPECT_EQ(saved.port, port);
  EXPECT_EQ(saved.speed, 19200);
  EXPECT_EQ(saved.parity, "E");
  EXPECT_EQ(saved.stop_bits, 1);
  EXPECT_EQ(saved.timeout, 100);
  EXPECT_EQ(saved.min_address, 1);
  EXPECT_EQ(saved.max_address, 247);
  EXPECT_EQ(saved.devices_count, 0);
  EXPECT_FALSE(saved.is_auto);
  EXPECT_FALSE(saved.is_successful);
  EXPECT_GT(saved.timestamp, 1700000000);

  const Outcome second = SaveConnectionInfo(session, &history, "{\"mode\":\"Auto\"}");
  json.Parse(second.text.c_str());
  ASSERT_TRUE(json.IsObject());
  EXPECT_STREQ(json["id"].GetString(), "2");
  ASSERT_EQ(history.saved.size(), 2u);
  EXPECT_TRUE(history.saved[1].is_auto);
}

// A history that cannot store the connection (a full disk): the page still
// gets the connection, with an empty id, as without any history.
TEST(SaveConnectionInfoTest, AConnectionTheHistoryRefusesIsAnsweredWithAnEmptyId) {
  testing::RecordingHistory refusing(/*accepts=*/false);
  DeviceSession session;
  EXPECT_FALSE(session.Connect(LineSettings::Serial("/dev/null/none", 9600, 'N'), {2, 9}, 39));
  const Outcome answer = SaveConnectionInfo(session, &refusing, "Manual");
  ASSERT_TRUE(answer.success);
  EXPECT_EQ(answer.text,
            R"({"id":"","port":"/dev/null/none","baud_rate":9600,"parity":"N","stop_bits":1,)"
            R"("timeout":100,"min_address":2,"max_address":9,"devicesCount":0})");
}

// Stored histories mark a TCP connection with the parity '@'; the saved
// connection and the answer keep that form, whatever the session calls the
// transport.
TEST(SaveConnectionInfoTest, ATcpConnectionIsSavedWithTheTcpParityMark) {
  testing::RecordingHistory history;
  DeviceSession session;
  // Nothing listens on TCP port 1 here; the attempted settings are kept.
  EXPECT_FALSE(session.Connect(LineSettings::Tcp("127.0.0.1", 1), {}, 40));

  const Outcome answer = SaveConnectionInfo(session, &history, "Manual");
  ASSERT_TRUE(answer.success);
  rapidjson::Document json;
  json.Parse(answer.text.c_str());
  ASSERT_TRUE(json.IsObject()) << answer.text;
  EXPECT_STREQ(json["parity"].GetString(), "@");
  EXPECT_EQ(json["baud_rate"].GetInt(), 1);
  ASSERT_EQ(history.saved.size(), 1u);
  const SavedConnection& saved = history.saved[0];
  EXPECT_EQ(saved.port, "127.0.0.1");
  EXPECT_EQ(saved.speed, 1);
  EXPECT_EQ(saved.parity, "@");
  EXPECT_EQ(saved.stop_bits, 0);
  EXPECT_FALSE(saved.rs485_mode);
  EXPECT_FALSE(saved.rts_direction);
}

}  // namespace
}  // namespace modbus
