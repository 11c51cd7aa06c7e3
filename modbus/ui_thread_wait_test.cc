// The UI thread never waits for the bus. A worker keeps the line busy with
// back-to-back reads of a silent address at a 500 ms time-out (the session's
// lock is held through each and is not fair); meanwhile every question the
// UI thread's handlers put to the session must be answered from what the
// session has published, far within one request's time, and a handler that
// goes away does not wait for its worker's request.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/testing/fake_browser.h"
#include "modbus/adapter_query_handler.h"
#include "modbus/device_session.h"
#include "modbus/modbus_query_handler.h"
#include "modbus/traffic_log.h"
#include "modbus/traffic_query_handler.h"
#include "tools/sim/testing/simulator_process.h"

namespace modbus {
namespace {

using engine::testing::FakeBrowser;
using engine::testing::RecordingCallback;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kTimeoutMs = 500;
constexpr int kSilentSlave = 7;
constexpr char kMissingPort[] = "/dev/tolvastra-no-such-port";
// Far below one request to the silent slave: an answer that waited for the
// lock takes up to a whole time-out.
constexpr milliseconds kBound{50};

class BusyLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start({"--no-tcp", "--device", "1:1234:19200:E:1"}, &error)) << error;
    ASSERT_TRUE(session_->Connect(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {1, 1},
                                  kTimeoutMs));
  }
  void TearDown() override { StopWorker(); }
  void StopWorker() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
    // A question that waited for the line returns once the worker is gone.
    if (late_.valid() && late_.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "a question still waits after the line went quiet";
    }
  }
  // Runs |ask| as the UI thread would and gives how long it took, none when
  // it did not return within the bound (it is then left to end later).
  std::optional<microseconds> AnsweredWithinBound(const std::function<void()>& ask) {
    const auto start = steady_clock::now();
    std::future<void> answered = std::async(std::launch::async, ask);
    if (answered.wait_for(kBound) != std::future_status::ready) {
      late_ = std::move(answered);
      return std::nullopt;
    }
    return std::chrono::duration_cast<microseconds>(steady_clock::now() - start);
  }

  // Reads the silent slave back to back until stopped, each read holding the
  // line for the whole time-out.
  void KeepLineBusy() {
    worker_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        uint32_t value = 0;
        session_->ReadUnsigned(kSilentSlave, 11, 1, 0, Counting::kNone, &value);
        ++reads_;
      }
    });
    // Inside its first request.
    std::this_thread::sleep_for(milliseconds(100));
  }

  // Asks |handler| as a page of the program would; the answer is expected at
  // once, on this thread.
  std::shared_ptr<RecordingCallback> Ask(engine::QueryHandler& handler,
                                         const std::string& request) {
    auto callback = std::make_shared<RecordingCallback>();
    auto browser = std::make_shared<FakeBrowser>("vokra://webapp/bus.html");
    EXPECT_TRUE(
        handler.OnQuery(browser, browser->GetMainFrame(), ++query_id_, request, false, callback));
    return callback;
  }

  sim::testing::SimulatorProcess sim_;
  std::shared_ptr<DeviceSession> session_ = std::make_shared<DeviceSession>();
  std::vector<platform::SerialPortInfo> ports_;
  AdapterQueryHandler adapters_{session_, [this] { return ports_; }};
  TrafficQueryHandler traffic_{session_, std::make_shared<TrafficLog>(), 9374};
  ModbusQueryHandler modbus_{session_, nullptr, ModbusHandlerOptions{}};
  std::jthread worker_;
  std::future<void> late_;
  std::atomic<int> reads_{0};
  int64_t query_id_ = 0;
};

struct EntryPoint {
  const char* name;
  // Asks its question and checks the answer's content.
  std::function<void()> ask;
};

TEST_F(BusyLineTest, EveryQuestionOfTheUiThreadIsAnsweredWithoutWaitingForTheLine) {
  const std::string open_port = sim_.serial_path();
  const std::vector<EntryPoint> entry_points = {
      {"AdapterLatency",
       [this] {
         auto answer = Ask(adapters_, "AdapterLatency");
         ASSERT_EQ(answer->count(), 1u);
         rapidjson::Document latency;
         latency.Parse(answer->answers()[0].text.c_str());
         ASSERT_TRUE(latency.IsObject());
         // What opening the pseudo-terminal found, not an empty report.
         EXPECT_STRNE(latency["device"].GetString(), "");
       }},
      {"BusStatistics",
       [this] {
         auto answer = Ask(traffic_, "BusStatistics");
         ASSERT_EQ(answer->count(), 1u);
         EXPECT_TRUE(answer->answers()[0].success);
       }},
      {"another port's adapter pulled",
       [this] {
         adapters_.OnPortEvent(
             {platform::PortChange::kRemoved, {"ttyUSB3", "/dev/ttyUSB3", "", "", ""}});
       }},
      {"is the open port usable",
       [this, open_port] { EXPECT_EQ(session_->SerialPortProblem(open_port), ""); }},
      {"is a missing port usable",
       [this] { EXPECT_NE(session_->SerialPortProblem(kMissingPort), ""); }},
      {"automatic search on a missing port",
       [this] {
         auto answer =
             Ask(modbus_, std::string("ModbusAutoConnect:{\"port\":\"") + kMissingPort + "\"}");
         ASSERT_EQ(answer->count(), 1u);
         EXPECT_FALSE(answer->answers()[0].success);
       }},
  };
  KeepLineBusy();
  // Several rounds, so the questions fall at different points of the
  // worker's requests.
  microseconds longest{0};
  for (int round = 0; round < 4; ++round) {
    for (const EntryPoint& entry : entry_points) {
      SCOPED_TRACE(std::string(entry.name) + ", round " + std::to_string(round));
      const std::optional<microseconds> took = AnsweredWithinBound(entry.ask);
      if (!took)
        return ADD_FAILURE() << entry.name << " waited longer than " << kBound.count()
                             << " ms for the line";
      longest = std::max(longest, *took);
    }
    std::this_thread::sleep_for(milliseconds(130));
  }
  RecordProperty("longest_wait_us", static_cast<int>(longest.count()));
  StopWorker();
  // The worker kept asking all along, and nothing closed its line.
  EXPECT_GE(reads_.load(), 2);
  EXPECT_TRUE(session_->IsConnected());
}

TEST_F(BusyLineTest, PullingTheBusyLinesAdapterIsHandledAtOnceAndClosesAfterTheRequest) {
  KeepLineBusy();
  auto watcher = Ask(adapters_, "WatchSerialPorts:{\"generation\":0}");
  const auto start = steady_clock::now();
  ASSERT_TRUE(AnsweredWithinBound([this] {
    adapters_.OnPortEvent(
        {platform::PortChange::kRemoved, {"pts", sim_.serial_path(), "", "", ""}});
  }));
  ASSERT_EQ(watcher->count(), 1u);
  EXPECT_NE(watcher->answers()[0].text.find("\"openLine\":true"), std::string::npos);
  // Closed as soon as the request in flight has ended.
  const auto deadline = start + milliseconds(3 * kTimeoutMs);
  while (session_->Snapshot().open && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_FALSE(session_->Snapshot().open);
  EXPECT_FALSE(session_->IsConnected());
}

// A page gone with its register-tool read still waiting for the silent
// slave: the handler goes without waiting for the read, which is not
// answered.
TEST_F(BusyLineTest, TheBusLogHandlerGoesWithoutWaitingForItsToolRequest) {
  auto handler =
      std::make_unique<TrafficQueryHandler>(session_, std::make_shared<TrafficLog>(), 9374);
  auto read = std::make_shared<RecordingCallback>();
  ASSERT_TRUE(
      handler->Run(R"(RegisterToolRead:{"slave":7,"function":4,"address":11,"count":1})", read));
  std::this_thread::sleep_for(milliseconds(100));  // inside its request
  ASSERT_TRUE(AnsweredWithinBound([&handler] { handler.reset(); }));
  std::this_thread::sleep_for(milliseconds(kTimeoutMs));
  EXPECT_EQ(read->count(), 0u);
}

// The published line follows opening, changing and closing it.
TEST_F(BusyLineTest, TheSnapshotFollowsTheLine) {
  LineSnapshot open = session_->Snapshot();
  EXPECT_TRUE(open.open);
  EXPECT_TRUE(open.serial);
  EXPECT_EQ(open.port, sim_.serial_path());
  EXPECT_EQ(open.parameters.timeout_ms, kTimeoutMs);
  EXPECT_NE(open.latency.device_name, "");
  EXPECT_EQ(session_->Parameters().max_address, 1);

  ConnectionParameters stored = open.parameters;
  stored.max_address = 9;
  session_->StoreParameters(stored);
  EXPECT_EQ(session_->Parameters().max_address, 9);

  ASSERT_TRUE(session_->Close());
  LineSnapshot closed = session_->Snapshot();
  EXPECT_FALSE(closed.open);
  EXPECT_EQ(closed.port, "");
  EXPECT_EQ(closed.latency.device_name, "");
  EXPECT_GT(closed.generation, open.generation);
  // The port given up is usable again, by this program or another.
  EXPECT_EQ(session_->SerialPortProblem(sim_.serial_path()), "");
}

}  // namespace
}  // namespace modbus
