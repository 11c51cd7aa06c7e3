// The communication log of a session on the simulator: the frames of real
// requests, every fault the simulator can play with the outcome it must show,
// an unplugged port, and the register tool's commands.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/testing/fake_browser.h"
#include "modbus/frame_bytes.h"
#include "modbus/testing/two_device_bus.h"
#include "modbus/traffic_json.h"
#include "modbus/traffic_query_handler.h"
#include "modbus/traffic_recorder.h"
#include "tools/sim/testing/simulator_process.h"

namespace modbus {
namespace {

using engine::testing::RecordingCallback;

// Drives a real session against a simulator process and checks what its communication log keeps.
// Each test connects over the serial line or TCP, makes requests through the session or the
// register tool, and then reads the records back from the log that the fixture shares with the
// session's recorder. Simulator commands go to the process directly, not through the session, so
// setting registers or faults leaves no record. A test has to connect before it sends a request,
// and a fault is set only after connecting.
constexpr int kTimeoutMs = 100;
// Longer than the time-out, so a reply held back this long arrives after the session has given up
// on it.
constexpr int kLateMs = 300;
// 768 is 0x0300, which shows as 03 00 in the expected frames.
constexpr int kRegister = 768;
constexpr int kEngineeringCode = 9374;

class TrafficSimTest : public ::testing::Test {
 protected:
  // Register 768 gets 4660 (0x1234) on all three simulated devices, the value the read tests
  // expect. The recorder is set before any test connects, so the log starts with the first
  // identification request.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start(testing::TwoDeviceBusArguments(kLateMs), &error)) << error;
    for (const char* device : {"1", "3", "tcp"})
      Command(std::string("set ") + device + " 768 4660");
    session_->SetTrafficRecorder(std::make_shared<TrafficRecorder>(log_));
  }
  // A failed ASSERT leaves only this helper; the calling test runs on with the failure recorded.
  void Command(const std::string& line) { ASSERT_EQ(sim_.Command(line), "ok") << line; }
  Outcome Connect(bool tcp) {
    return tcp ? session_->Connect(LineSettings::Tcp("127.0.0.1", sim_.tcp_port()), {}, kTimeoutMs)
               : session_->Connect(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {1, 3},
                                   kTimeoutMs);
  }
  // Relies on the slice being oldest first. An empty log gives a blank record, because back() on
  // an empty vector is undefined.
  TrafficRecord Last() {
    TrafficLog::Slice slice = log_->Since(0, TrafficLog::kDefaultCapacity);
    return slice.records.empty() ? TrafficRecord{} : slice.records.back();
  }

  // Members are destroyed in reverse order, so the fixture lets go of its session before the
  // simulator goes away.
  sim::testing::SimulatorProcess sim_;
  std::shared_ptr<TrafficLog> log_ = std::make_shared<TrafficLog>();
  std::shared_ptr<DeviceSession> session_ = std::make_shared<DeviceSession>();
};

TEST_F(TrafficSimTest, RecordsTheFramesAsSentAndReceived) {
  // Serial: the scan's identification of slave 1, then a read.
  ASSERT_TRUE(Connect(false));
  TrafficLog::Slice scan = log_->Since(0, 100);
  ASSERT_FALSE(scan.records.empty());
  // The front record is taken, not the last, because the scan may go on to further addresses after
  // slave 1.
  const TrafficRecord& identify = scan.records.front();
  EXPECT_EQ(*identify.line, "RTU " + sim_.serial_path() + " 19200 8E1");
  // Slave 1, function 4, register 0x000B (11), one register, then the CRC with its low byte first.
  EXPECT_EQ(HexBytes(identify.request), "01 04 00 0B 00 01 40 08");
  // 1234 = 0x04D2.
  EXPECT_EQ(HexBytes(identify.reply), HexBytes(RtuFrame(1, {4, 2, 0x04, 0xD2})));
  EXPECT_EQ(identify.outcome, TrafficOutcome::kOk);
  EXPECT_GT(identify.round_trip_us, 0u);

  // TCP: requests are numbered from 1; the identification was the first.
  ASSERT_TRUE(Connect(true));
  uint32_t value = 0;
  ASSERT_EQ(session_->ReadUnsigned(1, kRegister, 1, 0, Counting::kAll, &value), 1);
  ASSERT_TRUE(session_->WriteValue(1, 770, 12, 1, 0, 0));
  // Starting after the scan's last sequence number leaves the serial records out, so the three
  // counted are the identification, the read and the write.
  TrafficLog::Slice tcp = log_->Since(scan.records.back().sequence, 100);
  ASSERT_EQ(tcp.records.size(), 3u);
  EXPECT_EQ(*tcp.records[0].line, "TCP 127.0.0.1:" + std::to_string(sim_.tcp_port()));
  EXPECT_EQ(HexBytes(tcp.records[0].request), "00 01 00 00 00 06 01 04 00 0B 00 01");
  EXPECT_EQ(HexBytes(tcp.records[1].request), "00 02 00 00 00 06 01 04 03 00 00 01");
  // The length field 00 05 counts the unit id, function, byte count and two data bytes; the
  // transaction id 00 02 repeats the request's.
  EXPECT_EQ(HexBytes(tcp.records[1].reply), "00 02 00 00 00 05 01 04 02 12 34");
  EXPECT_EQ(HexBytes(tcp.records[2].request), "00 03 00 00 00 06 01 06 03 02 00 0C");
  // A function 6 reply echoes the request, so the two frames are equal.
  EXPECT_EQ(HexBytes(tcp.records[2].reply), "00 03 00 00 00 06 01 06 03 02 00 0C");
}

struct FaultCase {
  const char* kind;
  bool tcp;
  TrafficOutcome outcome;
};

TEST_F(TrafficSimTest, EachFaultShowsWithItsOutcome) {
  const FaultCase cases[] = {
      {"silence", false, TrafficOutcome::kTimeout},
      {"late", false, TrafficOutcome::kTimeout},
      {"badcrc", false, TrafficOutcome::kBadCrc},
      {"exception", false, TrafficOutcome::kException},
      {"truncated", false, TrafficOutcome::kTruncated},
      {"silence", true, TrafficOutcome::kTimeout},
      {"late", true, TrafficOutcome::kTimeout},
      // TCP has no CRC; the simulator's fault is a wrong transaction id: a
      // reply to another request, dropped, so this one went unanswered.
      {"badcrc", true, TrafficOutcome::kTimeout},
      {"exception", true, TrafficOutcome::kException},
      {"truncated", true, TrafficOutcome::kTruncated},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.tcp ? " over TCP" : " on the serial line"));
    ASSERT_TRUE(Connect(c.tcp));
    // For example "fault 1 late 768". The fault names only register 768, while the identification
    // reads register 11.
    Command(std::string("fault ") + (c.tcp ? "tcp" : "1") + " " + c.kind + " " +
            std::to_string(kRegister));
    uint32_t value = 0;
    // A good read of one register returns 1, so anything below that counts as failed.
    EXPECT_LT(session_->ReadUnsigned(1, kRegister, 1, 0, Counting::kResetOnly, &value), 1);
    Command("clear");
    TrafficRecord record = Last();
    EXPECT_EQ(record.address, kRegister);
    EXPECT_EQ(record.function, 4);
    EXPECT_EQ(record.outcome, c.outcome) << OutcomeName(record.outcome);
    if (c.outcome == TrafficOutcome::kException) {
      EXPECT_EQ(record.exception_code, 4);  // the simulator's device failure
      EXPECT_TRUE(record.reply_known);
    } else {
      // Nothing valid came back: no reply bytes are made up.
      EXPECT_FALSE(record.reply_known);
      EXPECT_TRUE(record.reply.empty());
    }
    // A late reply must not be taken for the next case's answer.
    if (std::string(c.kind) == "late") {
      // The pause is 300 + 100 = 400 ms and starts only after the read has timed out, so the
      // delayed reply has come and gone before the next connect.
      std::this_thread::sleep_for(std::chrono::milliseconds(kLateMs + 100));
    }
  }
}

TEST_F(TrafficSimTest, UnpluggedPortShowsAsPortError) {
  ASSERT_TRUE(Connect(false));
  Command("unplug");
  uint32_t value = 0;
  // The result is ignored; the test is about the record the failed read leaves.
  session_->ReadUnsigned(1, kRegister, 1, 0, Counting::kResetOnly, &value);
  TrafficRecord record = Last();
  EXPECT_EQ(record.outcome, TrafficOutcome::kPortError) << OutcomeName(record.outcome);
  EXPECT_NE(record.error_number, 0);
}

// Waits for the one answer of a command the handler runs on its worker.
engine::testing::Answer Ask(TrafficQueryHandler& handler, const std::string& request) {
  // The answer comes from another thread, so it is read only after WaitFor; if none came, a blank
  // answer keeps the index in range.
  auto callback = std::make_shared<RecordingCallback>();
  EXPECT_TRUE(handler.Run(request, callback));
  EXPECT_TRUE(callback->WaitFor(1)) << request;
  return callback->answers().empty() ? engine::testing::Answer{} : callback->answers()[0];
}

TEST_F(TrafficSimTest, RegisterToolReadsAnyFunctionAndWritesOnlyWithTheEngineeringCode) {
  // The handler works on the fixture's session, so its requests reach the same log and Last() sees
  // them.
  TrafficQueryHandler handler(session_, log_, kEngineeringCode);
  EXPECT_EQ(
      Ask(handler, R"(RegisterToolRead:{"slave":3,"function":3,"address":768,"count":1})").code,
      3);  // not connected yet
  ASSERT_TRUE(Connect(false));

  auto read = Ask(handler, R"(RegisterToolRead:{"slave":3,"function":3,"address":768,"count":2})");
  ASSERT_TRUE(read.success) << read.text;
  rapidjson::Document words;
  words.Parse(read.text.c_str());
  ASSERT_TRUE(words.HasMember("words"));
  EXPECT_EQ(words["words"][0].GetUint(), 4660u);
  EXPECT_EQ(Last().function, 3);

  // The JSON stops after "code": so that each attempt can append its own code and the closing
  // brace.
  const std::string write =
      R"(RegisterToolWrite:{"slave":3,"function":16,"address":770,"words":[21,22],"code":)";
  // Read from the simulator before the refused write and compared afterwards, which shows that the
  // refusal left the register unchanged.
  const std::string before = sim_.Command("get 3 770");
  auto refused = Ask(handler, write + "6047}");  // the sales code
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(sim_.Command("get 3 770"), before);
  auto written = Ask(handler, write + std::to_string(kEngineeringCode) + "}");
  ASSERT_TRUE(written.success) << written.text;
  EXPECT_EQ(sim_.Command("get 3 770"), "value 21");
  EXPECT_EQ(sim_.Command("get 3 771"), "value 22");
  EXPECT_EQ(Last().function, 16);

  // Code 4 marks a request the device itself refused, with the Modbus exception's text in the
  // answer.
  auto refused_register =
      Ask(handler, R"(RegisterToolRead:{"slave":3,"function":4,"address":60000,"count":1})");
  EXPECT_EQ(refused_register.code, 4);
  EXPECT_NE(refused_register.text.find("Illegal data address"), std::string::npos)
      << refused_register.text;
  // Function 5 writes a coil, so the read command turns it down with code 1 although the line is
  // open.
  EXPECT_EQ(Ask(handler, R"(RegisterToolRead:{"slave":3,"function":5,"address":0,"count":1})").code,
            1);
}

}  // namespace
}  // namespace modbus
