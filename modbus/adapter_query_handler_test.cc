// AdapterQueryHandler with port events fed by hand (the udev side is tested
// in platform/port_watch_test.cc) and the simulator's pseudo-terminal as the
// open line: WatchSerialPorts answers, and the open connection's adapter
// pulled.
#include "modbus/adapter_query_handler.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/testing/fake_browser.h"
#include "engine/testing/hostile_arguments.h"
#include "tools/sim/testing/simulator_process.h"

namespace modbus {
namespace {

using engine::testing::FakeBrowser;
using engine::testing::RecordingCallback;
using platform::PortChange;
using platform::PortEvent;
using platform::SerialPortInfo;

constexpr char kLink[] = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0";

// Stands in for the port watch: tests edit ports_ and send the events themselves. handler_ is
// declared last, so the session and list it uses are built before it and destroyed after it.
class AdapterQueryHandlerTest : public ::testing::Test {
 protected:
  AdapterQueryHandlerTest() : handler_(session_, [this] { return ports_; }) {}

  // Sends a request as a web application page would and checks that the handler accepts it. The id
  // used stays in query_id_, where a test can read it for a later cancel.
  std::shared_ptr<RecordingCallback> Query(const std::string& request) {
    auto callback = std::make_shared<RecordingCallback>();
    auto browser = std::make_shared<FakeBrowser>("vokra://webapp/device.html");
    EXPECT_TRUE(
        handler_.OnQuery(browser, browser->GetMainFrame(), ++query_id_, request, false, callback));
    return callback;
  }
  // The one answer of |callback| as a JSON document.
  rapidjson::Document Parsed(const RecordingCallback& callback) {
    rapidjson::Document document;
    EXPECT_EQ(callback.count(), 1u);
    // ASSERT macros cannot be used in a function that returns a value, so the count is tested
    // again before the first answer is read.
    if (callback.count() == 1) document.Parse(callback.answers()[0].text.c_str());
    EXPECT_TRUE(document.IsObject());
    return document;
  }
  void Plug(SerialPortInfo port) {
    // The list changes before the event is sent, because OnPortEvent reads it while building the
    // answer for waiting pages.
    ports_.push_back(port);
    handler_.OnPortEvent({PortChange::kAdded, port});
  }
  void Pull(const SerialPortInfo& port) {
    // A port that was not in the list is no error: nothing is erased and the event still goes out.
    std::erase(ports_, port);
    handler_.OnPortEvent({PortChange::kRemoved, port});
  }

  int64_t query_id_ = 0;
  std::shared_ptr<DeviceSession> session_ = std::make_shared<DeviceSession>();
  std::vector<SerialPortInfo> ports_;
  AdapterQueryHandler handler_;
};

TEST_F(AdapterQueryHandlerTest, AWatcherHearsOfEachChangeOnceAndAskingLateLosesNone) {
  const SerialPortInfo usb0{"ttyUSB0", "/dev/ttyUSB0", kLink, "FTDI", "FT232R USB UART"};
  const SerialPortInfo usb1{"ttyUSB1", "/dev/ttyUSB1", "", "", ""};
  // The first question is answered at once with the list.
  auto first = Query("WatchSerialPorts");
  rapidjson::Document list = Parsed(*first);
  EXPECT_EQ(list["ports"].Size(), 0u);
  EXPECT_EQ(list["changes"].Size(), 0u);
  // This is 0, as no event has happened yet; sending it back makes the next query wait.
  const int64_t seen = list["generation"].GetInt64();

  // Asked again with what it has seen, it waits for the next change.
  auto waiting = Query("WatchSerialPorts:{\"generation\":" + std::to_string(seen) + "}");
  EXPECT_EQ(waiting->count(), 0u);
  Plug(usb0);
  rapidjson::Document added = Parsed(*waiting);
  ASSERT_EQ(added["ports"].Size(), 1u);
  EXPECT_STREQ(added["ports"][0]["link"].GetString(), kLink);
  EXPECT_STREQ(added["ports"][0]["maker"].GetString(), "FTDI");
  ASSERT_EQ(added["changes"].Size(), 1u);
  EXPECT_STREQ(added["changes"][0]["action"].GetString(), "added");
  EXPECT_FALSE(added["changes"][0]["openLine"].GetBool());

  // Two changes while the page was busy: the late question gets both.
  const int64_t after_add = added["generation"].GetInt64();
  // Plugging usb0 made generation 1. These two events make 2 and 3 with nobody waiting, so they
  // are held in the handler's history.
  Plug(usb1);
  Pull(usb0);
  // Asks with generation 1, so changes 2 and 3 come back at once, oldest first, and the already
  // reported plugging of usb0 is left out.
  auto late = Query("WatchSerialPorts:{\"generation\":" + std::to_string(after_add) + "}");
  rapidjson::Document both = Parsed(*late);
  ASSERT_EQ(both["changes"].Size(), 2u);
  EXPECT_STREQ(both["changes"][0]["port"]["name"].GetString(), "ttyUSB1");
  EXPECT_STREQ(both["changes"][1]["action"].GetString(), "removed");
  EXPECT_STREQ(both["changes"][1]["port"]["link"].GetString(), kLink);
  ASSERT_EQ(both["ports"].Size(), 1u);
  EXPECT_STREQ(both["ports"][0]["name"].GetString(), "ttyUSB1");
}

// Uses a real connection to the simulator, since the handler closes the line only when the session
// is connected and the paths match.
TEST_F(AdapterQueryHandlerTest, PullingTheOpenLinesAdapterClosesItAtOnceAndSaysSo) {
  sim::testing::SimulatorProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start({"--no-tcp", "--device", "1:1234:19200:E:1"}, &error)) << error;
  ASSERT_TRUE(session_->Connect(LineSettings::Serial(sim.serial_path(), 19200, 'E'), {1, 1}, 300));
  const SerialPortInfo other{"ttyUSB3", "/dev/ttyUSB3", "", "", ""};
  // Carries the very path the session was opened with. The link is empty, so the match rests on
  // the path alone.
  const SerialPortInfo open_line{"pts", sim.serial_path(), "", "", ""};

  // Generation 0 is current on a new handler, so this query waits for the pull below.
  auto watcher = Query("WatchSerialPorts:{\"generation\":0}");
  // An unrelated adapter is pulled first, to show that the connection survives it.
  Pull(other);
  EXPECT_FALSE(Parsed(*watcher)["changes"][0]["openLine"].GetBool());
  EXPECT_TRUE(session_->IsConnected());

  // The first pull made the generation 1; asking with 0 again would be answered at once with the
  // old change.
  watcher = Query("WatchSerialPorts:{\"generation\":1}");
  Pull(open_line);
  EXPECT_TRUE(Parsed(*watcher)["changes"][0]["openLine"].GetBool());
  // No time-out was waited for: the line is closed now.
  EXPECT_FALSE(session_->IsConnected());
}

// A page's argument is read without recursion: deep nesting once crashed
// the program. Whatever cannot be read is answered at once with the list.
TEST_F(AdapterQueryHandlerTest, HostileWatchArgumentsAreAnsweredWithTheList) {
  for (const char* wrap : {"%", R"({"generation":%})"}) {
    for (const auto& hostile : engine::testing::HostileArguments(wrap)) {
      SCOPED_TRACE(std::string(wrap) + " " + hostile.name);
      // Parsed also checks that there is exactly one answer, so none of these arguments may leave
      // the query waiting.
      rapidjson::Document list = Parsed(*Query("WatchSerialPorts:" + hostile.text));
      EXPECT_TRUE(list.HasMember("ports"));
    }
  }
}

TEST_F(AdapterQueryHandlerTest, AWithdrawnWatchIsNotAnswered) {
  auto gone = Query("WatchSerialPorts:{\"generation\":0}");
  // Saved now, because the next Query moves query_id_ on.
  const int64_t gone_id = query_id_;
  auto staying = Query("WatchSerialPorts:{\"generation\":0}");
  auto browser = std::make_shared<FakeBrowser>("vokra://webapp/device.html");
  // This browser is a new object, not the one that asked: the handler finds the waiting query by
  // its id alone.
  handler_.OnQueryCanceled(browser, browser->GetMainFrame(), gone_id);
  // One event answers all who still wait, so a withdrawn query left in the queue would show up
  // here with a count of 1.
  Plug({"ttyUSB0", "/dev/ttyUSB0", "", "", ""});
  EXPECT_EQ(gone->count(), 0u);
  EXPECT_EQ(staying->count(), 1u);
}

TEST_F(AdapterQueryHandlerTest, LatencyAnswerCarriesTheTimerAndTheAdvice) {
  rapidjson::Document none;
  // A timer of -1 must produce no advice, whereas the 16 ms below must be named in the text.
  none.Parse(LatencyJson({false, -1, "pts"}).c_str());
  EXPECT_FALSE(none["lowLatency"].GetBool());
  EXPECT_STREQ(none["advice"].GetString(), "");
  rapidjson::Document high;
  high.Parse(LatencyJson({true, 16, "ttyUSB0"}).c_str());
  EXPECT_EQ(high["latencyTimerMs"].GetInt(), 16);
  EXPECT_NE(std::string(high["advice"].GetString()).find("16 ms"), std::string::npos);
  // The session was never connected, so the full query path reports -1 as well.
  auto answer = Query("AdapterLatency");
  EXPECT_EQ(Parsed(*answer)["latencyTimerMs"].GetInt(), -1);
}

}  // namespace
}  // namespace modbus
