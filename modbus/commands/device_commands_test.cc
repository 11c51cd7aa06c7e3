// Device commands that need no bus: access level, serial port list, and the
// saved-connection row of a session without devices.
#include "modbus/commands/device_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <rapidjson/document.h>

#include "engine/testing/fake_browser.h"
#include "query/connection_database.h"
#include "query/testing/temp_folder.h"

namespace modbus {
namespace {

using engine::testing::Answer;
using engine::testing::RecordingCallback;

Answer OnlyAnswer(const RecordingCallback& callback) {
  EXPECT_EQ(callback.count(), 1u);
  return callback.count() ? callback.answers().front() : Answer{};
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
      {{}, R"({"code":"6047"})", false, 0,
       "Invalid CheckPermissionLevel argument: member \"code\" must be a number"},
      {{}, R"({})", false, 0,
       "Invalid CheckPermissionLevel argument: member \"code\" must be a number"},
  };
  for (const Case& c : cases) {
    RecordingCallback callback;
    CheckPermissionLevel(c.codes, c.argument, callback);
    const Answer answer = OnlyAnswer(callback);
    EXPECT_EQ(answer.success, c.success) << c.argument;
    EXPECT_EQ(answer.code, c.code) << c.argument;
    EXPECT_EQ(answer.text, c.text) << c.argument;
  }
  RecordingCallback not_json;
  CheckPermissionLevel({}, "code=6047", not_json);
  const Answer answer = OnlyAnswer(not_json);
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
  query::testing::TempFolder folder_;
  std::string tty_;
};

TEST(GetSerialPortsTest, ListsHardwarePortsInNaturalOrderAsValidJson) {
  FakeSysfs sysfs;
  sysfs.AddPort("ttyUSB10", true);
  sysfs.AddPort("ttyUSB2", true);
  sysfs.AddPort("tty0", false);  // a virtual console
  sysfs.AddPort("tty\"q\\", true);
  RecordingCallback callback;
  GetSerialPorts(callback, {}, sysfs.tty());
  const Answer answer = OnlyAnswer(callback);
  ASSERT_TRUE(answer.success);
  EXPECT_EQ(answer.text, R"(["tty\"q\\","ttyUSB2","ttyUSB10"])");
  rapidjson::Document document;
  document.Parse(answer.text.c_str());
  EXPECT_FALSE(document.HasParseError());
}

TEST(GetSerialPortsTest, NoPortsGiveAnEmptyListAndAStoppedWorkerStaysSilent) {
  FakeSysfs sysfs;
  RecordingCallback empty;
  GetSerialPorts(empty, {}, sysfs.tty());
  EXPECT_EQ(OnlyAnswer(empty).text, "[]");

  sysfs.AddPort("ttyACM0", true);
  std::stop_source stop;
  stop.request_stop();
  RecordingCallback stopped;
  GetSerialPorts(stopped, stop.get_token(), sysfs.tty());
  EXPECT_EQ(stopped.count(), 0u);
}

TEST(SaveConnectionInfoTest, WithoutADatabaseStillAnswersWithAnEmptyId) {
  DeviceSession session;
  RecordingCallback callback;
  SaveConnectionInfo(session, nullptr, "Manual", callback);
  const Answer answer = OnlyAnswer(callback);
  ASSERT_TRUE(answer.success);
  EXPECT_EQ(answer.text,
            R"({"id":"","port":"","baud_rate":0,"parity":"","stop_bits":0,"timeout":0,)"
            R"("min_address":0,"max_address":0,"devicesCount":0})");
}

}  // namespace
}  // namespace modbus
