// The log commands as pages send them: incremental reads, pause, clear,
// statistics, and the answers to arguments that are not understood.
#include "modbus/traffic_query_handler.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>

#include "engine/testing/fake_browser.h"

namespace modbus {
namespace {

using engine::testing::Answer;
using engine::testing::RecordingCallback;

// Works without a connected line: records are put straight into a log of only four entries, small
// enough for a test to overflow it.
class TrafficCommandsTest : public ::testing::Test {
 protected:
  // The codes -100 (command not taken) and -101 (no answer) come from the test itself and are
  // negative to stay apart from the handler's own. The wait is needed because the register tool
  // may answer from its worker.
  Answer Ask(const std::string& request) {
    auto callback = std::make_shared<RecordingCallback>();
    if (!handler_.Run(request, callback)) return {false, -100, "not taken"};
    EXPECT_TRUE(callback->WaitFor(1)) << request;
    return callback->answers().empty() ? Answer{false, -101, ""} : callback->answers()[0];
  }
  rapidjson::Document AskJson(const std::string& request) {
    Answer answer = Ask(request);
    EXPECT_TRUE(answer.success) << request << ": " << answer.text;
    rapidjson::Document document;
    // Parse copies the strings into the document, which can therefore be returned after |answer|
    // is gone.
    document.Parse(answer.text.c_str());
    EXPECT_FALSE(document.HasParseError()) << answer.text;
    return document;
  }
  void AddRecords(int n) {
    for (int i = 0; i < n; ++i) {
      TrafficRecord record;
      record.slave = 1;
      record.function = 4;
      record.address = static_cast<uint16_t>(i);
      log_->Add(record);
    }
  }

  std::shared_ptr<TrafficLog> log_ = std::make_shared<TrafficLog>(4);
  std::shared_ptr<DeviceSession> session_ = std::make_shared<DeviceSession>();
  // Declared last, so it is built after the session and log it receives and destroyed before them.
  TrafficQueryHandler handler_{session_, log_, 9374};
};

TEST_F(TrafficCommandsTest, ReadsOnlyWhatIsNewAndReportsTheBufferState) {
  AddRecords(6);  // 1 and 2 have been dropped
  rapidjson::Document first = AskJson(R"(BusLogRead:{"after":0,"max":3})");
  EXPECT_EQ(first["first"].GetUint64(), 3u);
  // Records 3 to 6 are held and 3, 4 and 5 are returned. "next" is 7, the number the next new
  // record will get, not the one after the last returned.
  EXPECT_EQ(first["next"].GetUint64(), 7u);
  EXPECT_EQ(first["capacity"].GetUint64(), 4u);
  ASSERT_EQ(first["records"].Size(), 3u);
  EXPECT_EQ(first["records"][0]["seq"].GetUint64(), 3u);
  rapidjson::Document rest = AskJson(R"(BusLogRead:{"after":5})");
  ASSERT_EQ(rest["records"].Size(), 1u);
  EXPECT_EQ(rest["records"][0]["seq"].GetUint64(), 6u);
}

TEST_F(TrafficCommandsTest, PauseClearAndStatistics) {
  EXPECT_EQ(Ask(R"(BusLogPause:{"paused":true})").text, R"({"paused":true})");
  AddRecords(2);
  rapidjson::Document paused = AskJson(R"(BusLogRead:{"after":0})");
  EXPECT_TRUE(paused["paused"].GetBool());
  EXPECT_EQ(paused["records"].Size(), 0u);
  // Pausing keeps records out of the log, but the statistics still count both requests.
  EXPECT_EQ(AskJson("BusStatistics")["session"]["requests"].GetUint64(), 2u);

  Ask(R"(BusLogPause:{"paused":false})");
  AddRecords(1);
  // Only the record added after resuming appears; the two from the pause are not brought back.
  EXPECT_EQ(AskJson(R"(BusLogRead:{"after":0})")["records"].Size(), 1u);
  EXPECT_TRUE(Ask("BusLogClear").success);
  EXPECT_EQ(AskJson(R"(BusLogRead:{"after":0})")["records"].Size(), 0u);
  EXPECT_EQ(AskJson("BusStatistics")["session"]["requests"].GetUint64(), 0u);
}

TEST_F(TrafficCommandsTest, ArgumentsThatAreNotUnderstoodAreRefusedWithTheReason) {
  // Several entries sit just past a limit: 126 registers where 125 are allowed, two registers from
  // address 65535, and 65536 as a word.
  const char* refused[] = {
      R"(BusLogRead:{"after":-1})",
      R"(BusLogRead:{"max":0})",
      "BusLogRead:[1]",
      R"(BusLogPause:{"paused":"yes"})",
      R"(RegisterToolRead:{"slave":0,"function":3,"address":0,"count":1})",
      R"(RegisterToolRead:{"slave":1,"function":3,"address":0,"count":126})",
      R"(RegisterToolRead:{"slave":1,"function":3,"address":65535,"count":2})",
      R"(RegisterToolWrite:{"slave":1,"function":6,"address":0,"words":[1,2],"code":9374})",
      R"(RegisterToolWrite:{"slave":1,"function":16,"address":0,"words":[65536],"code":9374})",
      R"(RegisterToolWrite:{"slave":1,"function":3,"address":0,"words":[1],"code":9374})",
  };
  for (const char* request : refused) {
    Answer answer = Ask(request);
    EXPECT_FALSE(answer.success) << request;
    EXPECT_EQ(answer.code, 1) << request;
    EXPECT_NE(answer.text.find("argument"), std::string::npos) << answer.text;
  }
  // Without the engineering code nothing is written, connected or not.
  EXPECT_EQ(
      Ask(R"(RegisterToolWrite:{"slave":1,"function":6,"address":0,"words":[1],"code":6047})").code,
      2);
  // The right code passes the access check, so the request reaches the worker, and the unconnected
  // session turns it into code 3.
  EXPECT_EQ(
      Ask(R"(RegisterToolWrite:{"slave":1,"function":6,"address":0,"words":[1],"code":9374})").code,
      3);
  EXPECT_EQ(Ask("BusLogs").code, -100);  // none of its commands
}

}  // namespace
}  // namespace modbus
