// DeviceSession over Modbus TCP: against a scripted gateway whose replies go
// wrong, no wrong value is ever reported and no read outlasts its bound; and
// against the simulator's gateway, reads, writes, the register tool and the
// bus log work as they did.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "modbus/device_session.h"
#include "modbus/testing/scripted_gateway.h"
#include "modbus/traffic_log.h"
#include "modbus/traffic_recorder.h"
#include "tools/sim/testing/simulator_process.h"

namespace modbus {
namespace {

using testing::GatewayFault;
using testing::ScriptedGateway;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 200;
constexpr int kReads = 6;

std::vector<TrafficRecord> Records(TrafficLog& log) {
  return log.Since(0, TrafficLog::kDefaultCapacity).records;
}

uint16_t TransactionId(const Bytes& frame) {
  return static_cast<uint16_t>((frame.at(0) << 8) | frame.at(1));
}

struct SessionCase {
  const char* name;
  GatewayFault fault;
  bool answered;          // every read gets its own value
  TrafficOutcome logged;  // the first read's outcome in the bus log
};

TEST(TcpSessionTest, AGatewaysWrongRepliesNeverBecomeValuesNorStretchARead) {
  const SessionCase cases[] = {
      {"another unit's reply", GatewayFault::kOtherUnit, false, TrafficOutcome::kUnproven},
      {"protocol id 1", GatewayFault::kProtocolId, false, TrafficOutcome::kUnproven},
      {"length field one too high", GatewayFault::kLengthField, false, TrafficOutcome::kUnproven},
      {"reply trickling in", GatewayFault::kTrickle, false, TrafficOutcome::kTruncated},
      {"previous reply before each new one", GatewayFault::kStaleFirst, true, TrafficOutcome::kOk},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedGateway gateway;
    DeviceSession session;
    auto log = std::make_shared<TrafficLog>();
    session.SetTrafficRecorder(std::make_shared<TrafficRecorder>(log));
    ASSERT_TRUE(
        session.Connect(LineSettings::Tcp("127.0.0.1", gateway.port()), {1, 1}, kTimeoutMs));
    gateway.SetFault(c.fault);
    const size_t scan_records = Records(*log).size();
    int answered = 0;
    for (int i = 0; i < kReads; ++i) {
      uint16_t words[2] = {};
      const int reg = 257 + 2 * i;
      const auto begin = Clock::now();
      const int read = session.ReadBlock(1, reg, 2, words, Counting::kNone);
      const auto took = Clock::now() - begin;
      if (read == 2) {
        ++answered;
        EXPECT_EQ(words[0], ScriptedGateway::ValueAt(1, reg)) << reg;
        EXPECT_EQ(words[1], ScriptedGateway::ValueAt(1, reg + 1)) << reg;
      }
      // A failed request's late reply is waited out before the next one
      // (one more time-out), and the reply itself gets one time-out.
      EXPECT_LT(took, std::chrono::milliseconds(3 * kTimeoutMs)) << reg;
    }
    EXPECT_EQ(answered, c.answered ? kReads : 0);
    // The log numbers each request as it went out (a trickling gateway
    // has not read them all yet).
    const std::vector<uint16_t> sent = gateway.TransactionIds();
    const std::vector<TrafficRecord> records = Records(*log);
    ASSERT_LE(sent.size(), records.size());
    ASSERT_GE(sent.size(), 2u);
    ASSERT_GT(records.size(), scan_records);
    EXPECT_EQ(records[scan_records].outcome, c.logged)
        << OutcomeName(records[scan_records].outcome);
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(TransactionId(records[i].request), sent[i]) << i;
    }
  }
}

TEST(TcpSessionTest, ReadsWritesAndTheRegisterToolWorkThroughTheSimulatorsGateway) {
  sim::testing::SimulatorProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start({"--no-serial", "--tcp-device", "4661,unit=7"}, &error)) << error;
  DeviceSession session;
  auto log = std::make_shared<TrafficLog>();
  session.SetTrafficRecorder(std::make_shared<TrafficRecorder>(log));
  ASSERT_TRUE(session.Connect(LineSettings::Tcp("127.0.0.1", sim.tcp_port()), {6, 7}, kTimeoutMs));
  ASSERT_EQ(session.FoundDeviceCount(), 1);

  uint32_t value = 0;
  ASSERT_EQ(session.ReadUnsigned(7, 11, 1, 0, Counting::kAll, &value), 1);
  EXPECT_EQ(value, 4661u);
  ASSERT_TRUE(session.WriteValue(7, 783, 70000, 2, 0, 0)) << "two words, function 06";
  ASSERT_EQ(session.ReadUnsigned(7, 783, 2, 0, Counting::kAll, &value), 2);
  EXPECT_EQ(value, 70000u);
  uint16_t words[2] = {0x0001, 0x0002};
  Result<int> written = session.RegisterToolRequest(7, 16, 783, 2, words);
  ASSERT_TRUE(written.ok()) << written.outcome.text;
  uint16_t back[2] = {};
  Result<int> read = session.RegisterToolRequest(7, 3, 783, 2, back);
  ASSERT_TRUE(read.ok()) << read.outcome.text;
  EXPECT_EQ(back[0], 0x0001);
  EXPECT_EQ(back[1], 0x0002);
  // A unit with nothing behind it is the gateway's exception, not silence.
  EXPECT_EQ(session.ReadBlock(6, 11, 1, words, Counting::kNone), -1);

  // The log shows each request and its reply under one transaction id, one
  // above the last.
  const std::vector<TrafficRecord> records = Records(*log);
  ASSERT_GE(records.size(), 6u);
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TransactionId(records[i].request), i + 1);
    if (records[i].reply_known) {
      EXPECT_EQ(TransactionId(records[i].reply), TransactionId(records[i].request));
    }
  }
  const TrafficRecord& last = records.back();
  EXPECT_EQ(last.outcome, TrafficOutcome::kException);
  EXPECT_EQ(last.exception_code, 0x0B);
}

}  // namespace
}  // namespace modbus
