// The Modbus query handler against the soft-starter simulator: command
// recognition, the manual scan and automatic search with their status,
// cancel and done commands, the lost-connection subscription, and workers
// that stop sending once cancelled.
#include "modbus/modbus_query_handler.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/testing/fake_browser.h"
#include "engine/testing/hostile_arguments.h"
#include "tools/sim/testing/simulator_process.h"

namespace modbus {
namespace {

using engine::testing::Answer;
using engine::testing::FakeBrowser;
using engine::testing::RecordingCallback;
using std::chrono::seconds;

constexpr char kWebappUrl[] = "vokra://webapp/connections.html";
constexpr char kConnectFailure[] = "Error connecting with the given parameters\n";
// Short enough to keep searches quick, long enough for a loaded machine.
constexpr int kSearchTimeoutMs = 50;

// Texts seen by a hook on a worker thread, and a wait for them.
class Observations {
 public:
  void Add(std::string text) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      texts_.push_back(std::move(text));
    }
    cv_.notify_all();
  }
  bool WaitFor(size_t n, seconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return texts_.size() >= n; });
  }
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> texts_;
};

class ModbusQueryHandlerTest : public ::testing::Test {
 protected:
  void StartSimulator(std::vector<std::string> args) {
    std::string error;
    ASSERT_TRUE(sim_.Start(args, &error)) << error;
  }
  void MakeHandler(AutoSearchOptions search = {}) {
    if (search.timeout_ms == DeviceSession::kProbeTimeoutMs) search.timeout_ms = kSearchTimeoutMs;
    handler_ = std::make_unique<ModbusQueryHandler>(
        ModbusHandlerOptions{AccessCodes{1111, 2222}, std::move(search)});
  }
  // Sends |request|; |claimed| tells whether the handler took it.
  std::shared_ptr<RecordingCallback> Query(const std::string& request, bool* claimed = nullptr,
                                           const std::string& url = kWebappUrl) {
    auto callback = std::make_shared<RecordingCallback>();
    auto browser = std::make_shared<FakeBrowser>(url);
    bool taken =
        handler_->OnQuery(browser, browser->GetMainFrame(), ++query_id_, request, false, callback);
    if (claimed) *claimed = taken;
    return callback;
  }
  // The one answer of a query that the UI thread answers at once.
  Answer AnswerNow(const std::string& request) {
    auto callback = Query(request);
    EXPECT_EQ(callback->count(), 1u) << request;
    return callback->count() ? callback->answers()[0] : Answer{false, -99, "no answer"};
  }
  // The one answer a worker sends.
  Answer AnswerLater(const std::shared_ptr<RecordingCallback>& callback) {
    EXPECT_TRUE(callback->WaitFor(1, seconds(60)));
    EXPECT_EQ(callback->count(), 1u);
    return callback->count() ? callback->answers()[0] : Answer{false, -99, "no answer"};
  }
  std::string SerialConnect(int baud, int first, int last, int timeout = 40) {
    return "{\"port\":\"" + sim_.serial_path() + "\",\"baud_rate\":" + std::to_string(baud) +
           ",\"parity\":\"E\",\"stop_bits\":1,\"min_address\":" + std::to_string(first) +
           ",\"max_address\":" + std::to_string(last) + ",\"timeout\":" + std::to_string(timeout) +
           "}";
  }
  std::string AutoConnect() { return "{\"port\":\"" + sim_.serial_path() + "\"}"; }
  long Requests() { return std::stol(sim_.Command("requests").substr(9)); }
  // Waits until the simulator has seen at least |n| requests.
  bool WaitForRequests(long n) {
    auto deadline = std::chrono::steady_clock::now() + seconds(30);
    while (Requests() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Waits until the automatic search has ended (its slot is empty).
  bool WaitForSearchEnd() {
    auto deadline = std::chrono::steady_clock::now() + seconds(120);
    while (AnswerNow("AutoConnect_QueryStatus").success) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  // Waits until no session holds the simulator's line any more.
  bool WaitForLineFree() {
    auto deadline = std::chrono::steady_clock::now() + seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      int fd = open(sim_.serial_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (fd >= 0) close(fd);
      if (free) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Checks that nothing reaches the bus for several time-outs and pauses. A
  // stopped worker may still finish the request it had on its way (on a busy
  // machine it can reach the device just after the stop), so counting starts
  // a moment later.
  void ExpectBusStaysQuiet() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long before = Requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(Requests(), before);
  }

  sim::testing::SimulatorProcess sim_;
  std::unique_ptr<ModbusQueryHandler> handler_;
  int64_t query_id_ = 0;
};

void ExpectAnswer(const Answer& answer, bool success, int code, const std::string& text) {
  EXPECT_EQ(answer.success, success) << answer.text;
  if (!success) {
    EXPECT_EQ(answer.code, code) << answer.text;
  }
  EXPECT_EQ(answer.text, text);
}

TEST_F(ModbusQueryHandlerTest, ClaimsOnlyItsCommandsFromTheWebApplication) {
  MakeHandler();
  bool claimed = true;
  Query("GetDevicesJSON", &claimed, "https://example.com/connections.html");
  EXPECT_FALSE(claimed);
  Query("ExecuteQuery:select 1", &claimed);
  EXPECT_FALSE(claimed);
  Query("getDevicesJSON", &claimed);
  EXPECT_FALSE(claimed);

  ExpectAnswer(AnswerLater(Query("GetDevicesJSON")), true, 0, "[]");
  ExpectAnswer(AnswerNow("ManualConnect_Cancel"), true, 0, "");
  ExpectAnswer(AnswerNow("AutoConnect_Done"), true, 0, "");
  ExpectAnswer(AnswerNow(R"(CheckPermissionLevel:{"code":1111})"), true, 0,
               R"({"access":"sales"})");
  ExpectAnswer(AnswerNow(R"(CheckPermissionLevel:{"code":2222})"), true, 0,
               R"({"access":"engineering"})");
  ExpectAnswer(AnswerNow(R"(CheckPermissionLevel:{"code":6047})"), false, 0, "Uknown access code");
  // The adapters' stable names: a list, empty on a machine without any.
  const auto links = AnswerNow("ListSerialPortLinks");
  EXPECT_TRUE(links.success);
  EXPECT_EQ(links.text.front(), '[');
  // The real node behind a port name, for the pages' device identities.
  ExpectAnswer(AnswerNow(R"(ResolveSerialPortPath:{"port":"/dev/null"})"), true, 0,
               R"({"path":"/dev/null"})");

  // Matching is by leading text: this is ModbusConnect with a bad argument.
  auto connect = Query("ModbusConnectNow:{broken", &claimed);
  EXPECT_TRUE(claimed);
  ExpectAnswer(
      AnswerLater(connect), false, 0,
      std::string(kConnectFailure) + "{broken\nThe connection settings are not a JSON object");
}

TEST_F(ModbusQueryHandlerTest, ManualScanReportsFoundDevicesWhileAndAfterItRuns) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1", "--device", "3:5678:19200:E:1"});
  MakeHandler();
  ExpectAnswer(AnswerNow("ManualConnect_QueryStatus"), false, 5,
               "There is no active manualconnection");

  Observations seen;
  handler_->session().SetFoundDeviceObserver(
      [&](const FoundDevice&) { seen.Add(AnswerNow("ManualConnect_QueryStatus").text); });
  auto connect = Query("ModbusConnect:" + SerialConnect(19200, 1, 3));
  ExpectAnswer(AnswerLater(connect), true, 0, R"({"devicesCount": 2})");
  EXPECT_EQ(seen.texts(),
            (std::vector<std::string>{R"({"foundDevices": 1})", R"({"foundDevices": 2})"}));

  ExpectAnswer(AnswerNow("ManualConnect_QueryStatus"), true, 0, R"({"foundDevices": 2})");
  ExpectAnswer(AnswerLater(Query("GetDevicesJSON")), true, 0,
               R"([{"deviceIDCode":"1234","address":1},{"deviceIDCode":"5678","address":3}])");
  ExpectAnswer(AnswerNow("ManualConnect_Done"), true, 0, "");
  ExpectAnswer(AnswerNow("ManualConnect_QueryStatus"), false, 5,
               "There is no active manualconnection");
  // Done keeps the connection; a cancel with nothing running leaves it too.
  ExpectAnswer(AnswerNow("ManualConnect_Cancel"), true, 0, "");
  EXPECT_TRUE(handler_->session().IsConnected());
  EXPECT_EQ(handler_->session().FoundDeviceCount(), 2);
}

// The request text comes right after the first line, as the pages read it;
// a reason follows on a line of its own.
TEST_F(ModbusQueryHandlerTest, ManualScanFailuresRepeatTheRequestTextThenTheReason) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  MakeHandler();
  struct Case {
    std::string argument;
    std::string reason;  // the line after the argument
  };
  const Case cases[] = {
      {SerialConnect(19200, 5, 4), ""},  // an empty range opens the port and finds nothing
      {SerialConnect(9600, 1, 1), ""},   // nobody answers at 9600
      {SerialConnect(12345, 1, 1), "\nBaud rate 12345 is not supported by the serial port"},
      {R"({"port":"tolvastra-no-such-port","baud_rate":9600,"parity":"N","stop_bits":1})",
       "\nSerial port /dev/tolvastra-no-such-port does not exist (is the adapter plugged in?)"},
      {R"({"port":7})", "\nThe connection settings name no port"},
      {"", "\nThe connection settings are not a JSON object"},
  };
  for (const Case& c : cases) {
    auto connect = Query("ModbusConnect:" + c.argument);
    ExpectAnswer(AnswerLater(connect), false, 0, kConnectFailure + c.argument + c.reason);
    EXPECT_EQ(handler_->session().FoundDeviceCount(), 0);
  }
  // The last connect gave no time-out.
  EXPECT_EQ(handler_->session().Parameters().timeout_ms, 100);
}

TEST_F(ModbusQueryHandlerTest, ManualScanOverTcpIdentifiesUnitOne) {
  StartSimulator({"--no-serial", "--tcp-device", "4321"});
  MakeHandler();
  auto connect = Query(R"(ModbusConnect:{"port":"127.0.0.1","ipPort":)" +
                       std::to_string(sim_.tcp_port()) + "}");
  ExpectAnswer(AnswerLater(connect), true, 0, R"({"devicesCount": 1})");
  ExpectAnswer(AnswerLater(Query("GetDevicesJSON")), true, 0,
               R"([{"deviceIDCode":"4321","address":1}])");
  EXPECT_TRUE(handler_->session().Parameters().line.IsTcp());
  EXPECT_EQ(handler_->session().Parameters().timeout_ms, 100);  // absent time-out
}

TEST_F(ModbusQueryHandlerTest, CancelledManualScanSendsNothingMoreAndSaysItWasCancelled) {
  StartSimulator({"--no-tcp", "--device", "1:1234:9600:N:1"});
  MakeHandler();
  auto connect = Query("ModbusConnect:" + SerialConnect(19200, 1, 247, 100));
  ASSERT_TRUE(WaitForRequests(3));
  ExpectAnswer(AnswerNow("ManualConnect_Cancel"), true, 0, "");
  ExpectBusStaysQuiet();
  ASSERT_EQ(connect->count(), 1u);
  ExpectAnswer(connect->answers()[0], false, 5, "The search was cancelled");
  EXPECT_FALSE(handler_->session().IsConnected());
  ExpectAnswer(AnswerNow("ManualConnect_QueryStatus"), false, 5,
               "There is no active manualconnection");
}

TEST_F(ModbusQueryHandlerTest, AutoSearchFindsA9600EvenDeviceAtTheEighthSetting) {
  StartSimulator({"--no-tcp", "--device", "5:2222:9600:E:1"});
  Observations seen;
  AutoSearchOptions search;
  search.on_setting_found = [&] { seen.Add(AnswerNow("AutoConnect_QueryStatus").text); };
  MakeHandler(search);

  ExpectAnswer(AnswerNow("ModbusAutoConnect:" + AutoConnect()), true, 0, "Autoconnect started");
  // The first setting's two windows take seconds of silence.
  ExpectAnswer(AnswerNow("AutoConnect_QueryStatus"), true, 0,
               R"({"percent": 0.000000, "phase": 0, "foundDevices": 0})");
  ASSERT_TRUE(seen.WaitFor(1, seconds(120)));
  // Seven settings failed at the first level: 7/450.
  EXPECT_EQ(seen.texts()[0], R"({"percent": 0.015556, "phase": 1, "foundDevices": 0})");
  ConnectionParameters p = handler_->session().Parameters();
  EXPECT_EQ(std::get<SerialSettings>(p.line.link).baud_rate, 9600);
  EXPECT_EQ(std::get<SerialSettings>(p.line.link).parity, 'E');
  EXPECT_EQ(std::get<SerialSettings>(p.line.link).stop_bits, 1);

  // Done stops the full scan that follows.
  ExpectAnswer(AnswerNow("AutoConnect_Done"), true, 0, "");
  ExpectAnswer(AnswerNow("AutoConnect_QueryStatus"), false, 5, "There is no active autoconnection");
  ExpectBusStaysQuiet();
}

// GTK sets the locale from the environment; German users run de_DE.UTF-8,
// whose decimal comma once turned the progress into "0,000000".
TEST_F(ModbusQueryHandlerTest, StatusAnswersStayJsonUnderAGermanLocale) {
  StartSimulator({"--no-tcp", "--device", "5:2222:9600:E:1"});
  MakeHandler();
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "de_DE.UTF-8 is not generated (scripts/install-deps.sh does)";
  ExpectAnswer(AnswerNow("ModbusAutoConnect:" + AutoConnect()), true, 0, "Autoconnect started");
  const Answer status = AnswerNow("AutoConnect_QueryStatus");
  ExpectAnswer(AnswerNow("AutoConnect_Cancel"), true, 0, "");
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(status.text, R"({"percent": 0.000000, "phase": 0, "foundDevices": 0})");
  rapidjson::Document document;
  document.Parse(status.text.c_str());
  EXPECT_FALSE(document.HasParseError()) << status.text;
}

TEST_F(ModbusQueryHandlerTest, AutoSearchScansWithTheFoundSettingAndNarrowsTheRange) {
  StartSimulator({"--no-tcp", "--device", "3:3333:4800:N:1", "--device", "17:1717:4800:N:1"});
  AutoSearchOptions search;
  search.first_address = 1;
  search.last_address = 20;
  MakeHandler(search);
  Observations seen;
  handler_->session().SetFoundDeviceObserver(
      [&](const FoundDevice&) { seen.Add(AnswerNow("AutoConnect_QueryStatus").text); });

  ExpectAnswer(AnswerNow("ModbusAutoConnect:" + AutoConnect()), true, 0, "Autoconnect started");
  ASSERT_TRUE(WaitForSearchEnd());
  EXPECT_EQ(seen.texts(),
            (std::vector<std::string>{R"({"percent": 0.000000, "phase": 1, "foundDevices": 1})",
                                      R"({"percent": 0.000000, "phase": 1, "foundDevices": 2})"}));
  ExpectAnswer(AnswerLater(Query("GetDevicesJSON")), true, 0,
               R"([{"deviceIDCode":"3333","address":3},{"deviceIDCode":"1717","address":17}])");
  ConnectionParameters p = handler_->session().Parameters();
  EXPECT_EQ(p.line.Where(), sim_.serial_path());
  EXPECT_EQ(std::get<SerialSettings>(p.line.link).baud_rate, 4800);
  EXPECT_EQ(std::get<SerialSettings>(p.line.link).parity, 'N');
  EXPECT_EQ(std::get<SerialSettings>(p.line.link).stop_bits, 1);
  EXPECT_EQ(std::get<SerialSettings>(p.line.link).data_bits, 8);
  EXPECT_EQ(p.min_address, 3);
  EXPECT_EQ(p.max_address, 17);

  // After the end there is nothing to cancel: the connection stays.
  ExpectAnswer(AnswerNow("AutoConnect_Cancel"), true, 0, "");
  EXPECT_TRUE(handler_->session().IsConnected());
  EXPECT_EQ(handler_->session().FoundDeviceCount(), 2);
}

TEST_F(ModbusQueryHandlerTest, CancelledAutoSearchSendsNothingMore) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  MakeHandler();
  auto start = Query("ModbusAutoConnect:" + AutoConnect());
  ASSERT_TRUE(WaitForRequests(5));
  ExpectAnswer(AnswerNow("AutoConnect_Cancel"), true, 0, "");
  ExpectBusStaysQuiet();
  EXPECT_EQ(start->count(), 1u);  // only "Autoconnect started"
  EXPECT_FALSE(handler_->session().IsConnected());
  ExpectAnswer(AnswerNow("AutoConnect_QueryStatus"), false, 5, "There is no active autoconnection");
}

TEST_F(ModbusQueryHandlerTest, RefusesAnAutoSearchWithoutAPort) {
  MakeHandler();
  for (const char* argument : {"", "{", R"({"port":3})", R"({"name":"ttyUSB0"})"}) {
    Answer answer = AnswerNow(std::string("ModbusAutoConnect:") + argument);
    EXPECT_FALSE(answer.success) << argument;
    EXPECT_EQ(answer.code, 0);
    ExpectAnswer(AnswerNow("AutoConnect_QueryStatus"), false, 5,
                 "There is no active autoconnection");
  }
}

// The scans read their settings with the one argument reader: deep nesting
// once crashed the program on the scan's worker thread.
TEST_F(ModbusQueryHandlerTest, ScansRefuseHostileSettings) {
  MakeHandler();
  constexpr char kNotAnObject[] = "The connection settings are not a JSON object";
  for (const char* wrap : {"%", R"({"port":%})"}) {
    for (const auto& hostile : engine::testing::HostileArguments(wrap)) {
      SCOPED_TRACE(std::string(wrap) + " " + hostile.name);
      auto connect = Query("ModbusConnect:" + hostile.text);
      const Answer answer = AnswerLater(connect);
      EXPECT_FALSE(answer.success);
      EXPECT_EQ(answer.code, 0);
      EXPECT_EQ(answer.text, kConnectFailure + hostile.text + "\n" + kNotAnObject);
      const Answer search = AnswerNow("ModbusAutoConnect:" + hostile.text);
      EXPECT_FALSE(search.success);
      EXPECT_EQ(search.code, 0);
      EXPECT_EQ(search.text, std::string("Automatic search not started: ") + kNotAnObject);
    }
  }
  ExpectAnswer(AnswerNow("AutoConnect_QueryStatus"), false, 5, "There is no active autoconnection");
  // A NUL inside the port's name: the line opened would be another one.
  constexpr char kNulInPort[] = "The setting port is not a name without NUL characters";
  const std::string nul_port = R"({"port":"/dev/ttyS0\u0000x","baud_rate":19200,"parity":"E"})";
  const Answer connect = AnswerLater(Query("ModbusConnect:" + nul_port));
  EXPECT_EQ(connect.text, kConnectFailure + nul_port + "\n" + kNulInPort);
  EXPECT_EQ(AnswerNow("ModbusAutoConnect:" + nul_port).text,
            std::string("Automatic search not started: ") + kNulInPort);
}

// As the manual scan does, the automatic search says why the port cannot be
// used instead of searching a line it cannot open.
TEST_F(ModbusQueryHandlerTest, AutoSearchOnABusyPortSaysWhy) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  MakeHandler();
  int holder = open(sim_.serial_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  Answer answer = AnswerNow("ModbusAutoConnect:" + AutoConnect());
  close(holder);
  ExpectAnswer(answer, false, 0,
               "Automatic search not started: Serial port " + sim_.serial_path() +
                   " is busy: another program is using it");
  ExpectAnswer(AnswerNow("ModbusAutoConnect:" + AutoConnect()), true, 0, "Autoconnect started");
}

TEST_F(ModbusQueryHandlerTest, DestroyingTheHandlerStopsItsWorkers) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  MakeHandler();
  auto start = Query("ModbusAutoConnect:" + AutoConnect());
  auto connect = Query("ModbusConnect:" + SerialConnect(9600, 1, 247, 100));
  ASSERT_TRUE(WaitForRequests(5));
  handler_.reset();
  ExpectBusStaysQuiet();
  EXPECT_EQ(start->count(), 1u);
  EXPECT_EQ(connect->count(), 0u);
}

TEST_F(ModbusQueryHandlerTest, OnlyTheLatestSubscriberHearsOfALostConnection) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  MakeHandler();
  ExpectAnswer(AnswerLater(Query("ModbusConnect:" + SerialConnect(19200, 1, 1))), true, 0,
               R"({"devicesCount": 1})");
  auto first = Query("SubscribeLostConnection");
  auto second = Query("SubscribeLostConnection");
  EXPECT_EQ(first->count(), 0u);
  EXPECT_EQ(second->count(), 0u);

  ASSERT_EQ(sim_.Command("unplug"), "ok");
  uint32_t value = 0;
  for (int i = 0; i < DeviceSession::kFailureThreshold; ++i) {
    EXPECT_LT(handler_->session().ReadUnsigned(1, 768, 1, 0, Counting::kAll, &value), 1);
  }
  EXPECT_EQ(second->count(), 0u);
  EXPECT_FALSE(handler_->session().IsConnected());
  ASSERT_EQ(second->count(), 1u);
  ExpectAnswer(second->answers()[0], false, 0, "Connection interrupted");
  EXPECT_EQ(first->count(), 0u);
  ExpectAnswer(AnswerLater(Query("GetDevicesJSON")), true, 0, "[]");
}

// Starting either kind of scan stops a running one of the other kind, as a
// new scan of the same kind does: the stopped one sends nothing more, says it
// was replaced, and leaves the line and the device list to the new one.
TEST_F(ModbusQueryHandlerTest, StartingOneKindOfScanStopsTheOtherKind) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1", "--device", "3:5678:19200:E:1"});
  MakeHandler();

  // A search (which starts at 4800 baud and would take minutes), then a scan.
  auto search = Query("ModbusAutoConnect:" + AutoConnect());
  auto connect = Query("ModbusConnect:" + SerialConnect(19200, 1, 3));
  ExpectAnswer(AnswerLater(connect), true, 0, R"({"devicesCount": 2})");
  ExpectAnswer(AnswerNow("AutoConnect_QueryStatus"), false, 5, "There is no active autoconnection");
  ExpectBusStaysQuiet();
  ExpectAnswer(AnswerLater(Query("GetDevicesJSON")), true, 0,
               R"([{"deviceIDCode":"1234","address":1},{"deviceIDCode":"5678","address":3}])");
  ConnectionParameters p = handler_->session().Parameters();
  EXPECT_EQ(std::get<SerialSettings>(p.line.link).baud_rate, 19200);
  EXPECT_EQ(p.min_address, 1);
  EXPECT_EQ(p.max_address, 3);
  EXPECT_EQ(search->count(), 1u);  // only "Autoconnect started"

  // A scan where nobody answers (9600 baud), then a search.
  auto slow = Query("ModbusConnect:" + SerialConnect(9600, 1, 247, 100));
  ASSERT_TRUE(WaitForRequests(Requests() + 2));
  ExpectAnswer(AnswerNow("ModbusAutoConnect:" + AutoConnect()), true, 0, "Autoconnect started");
  ExpectAnswer(AnswerNow("ManualConnect_QueryStatus"), false, 5,
               "There is no active manualconnection");
  EXPECT_TRUE(AnswerNow("AutoConnect_QueryStatus").success);
  ExpectAnswer(AnswerNow("AutoConnect_Cancel"), true, 0, "");
  ExpectBusStaysQuiet();
  ASSERT_EQ(slow->count(), 1u);
  ExpectAnswer(slow->answers()[0], false, 5, "The search was stopped: a new search replaced it");
}

// Cancel, Done, a new scan and the handler's end (the window closing) only
// ask the worker to stop: none waits on the calling (main) thread for the
// request the worker has in flight. With a long time-out nobody answers, the
// call must come back before that request could possibly have ended.
TEST_F(ModbusQueryHandlerTest, StoppingAScanNeverWaitsForItsRequestInFlight) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  constexpr int kLongTimeoutMs = DeviceSession::kMaxTimeoutMs;
  constexpr char kReplaced[] = "The search was stopped: a new search replaced it";
  const struct {
    const char* name;
    std::function<void()> stop;
    const char* answer;  // the stopped scan's, none when the window closed
  } cases[] = {
      {"ManualConnect_Cancel",
       [this] { ExpectAnswer(AnswerNow("ManualConnect_Cancel"), true, 0, ""); },
       "The search was cancelled"},
      {"ManualConnect_Done", [this] { ExpectAnswer(AnswerNow("ManualConnect_Done"), true, 0, ""); },
       "The search was ended before it finished"},
      {"a new scan", [this] { Query("ModbusConnect:" + SerialConnect(9600, 1, 1)); }, kReplaced},
      {"an automatic search",
       [this] {
         ExpectAnswer(AnswerNow("ModbusAutoConnect:" + AutoConnect()), true, 0,
                      "Autoconnect started");
       },
       kReplaced},
      {"the window closing", [this] { handler_.reset(); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeHandler();
    long before = Requests();
    auto started = std::chrono::steady_clock::now();
    auto scan = Query("ModbusConnect:" + SerialConnect(9600, 1, 247, kLongTimeoutMs));
    ASSERT_TRUE(WaitForRequests(before + 1));
    c.stop();
    auto returned = std::chrono::steady_clock::now();
    EXPECT_LT(returned - started, std::chrono::milliseconds(kLongTimeoutMs))
        << "the call waited for the worker's request";
    // No page waits for ever: the stopped scan's query is answered at once.
    if (c.answer) {
      ASSERT_EQ(scan->count(), 1u);
      ExpectAnswer(scan->answers()[0], false, 5, c.answer);
    } else {
      EXPECT_EQ(scan->count(), 0u);
    }
    handler_.reset();
    // The stopped workers end by themselves and give the line back.
    ASSERT_TRUE(WaitForLineFree());
  }
}

std::string ReadRegister768() {
  return R"(DeviceReadValues:{"device_address":1,"device_endianness":"MSW",)"
         R"("registers":{"v":{"address":"768"}}})";
}

std::string Write768(int value) {
  return R"(DeviceApplySettings:{"device_address":1,"device_endianness":"MSW",)"
         R"("values":{"v":{"address":"768","value":")" +
         std::to_string(value) + R"("}}})";
}

// A page's writes and reads reach the bus in the order it sent them, though
// each is answered from a worker: every read sees the write sent before it.
TEST_F(ModbusQueryHandlerTest, SessionCommandsRunInTheOrderSent) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  MakeHandler();
  ExpectAnswer(AnswerLater(Query("ModbusConnect:" + SerialConnect(19200, 1, 1))), true, 0,
               R"({"devicesCount": 1})");
  std::vector<std::shared_ptr<RecordingCallback>> writes, reads;
  for (int i = 0; i < 6; ++i) {
    writes.push_back(Query(Write768(100 + i)));
    reads.push_back(Query(ReadRegister768()));
  }
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    ExpectAnswer(AnswerLater(writes[i]), true, 0, "Everything done");
    ExpectAnswer(
        AnswerLater(reads[i]), true, 0,
        R"([{"key":"v","address":768,"success":"true","value":)" + std::to_string(100 + i) + "}]");
  }
}

// Every command that uses the bus is answered from a worker: queued behind a
// read of a silent device, none is answered on the calling (main) thread,
// and each gets its usual answer once the read has given up.
TEST_F(ModbusQueryHandlerTest, SessionCommandsNeverAnswerOnTheCallingThread) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  MakeHandler();
  ExpectAnswer(AnswerLater(Query("ModbusConnect:" + SerialConnect(19200, 1, 1, 300))), true, 0,
               R"({"devicesCount": 1})");
  ASSERT_EQ(sim_.Command("fault 1 silence"), "ok");
  const char* motor = R"({"device_address":1,"startAddress":"0x200"})";
  const std::string requests[] = {
      ReadRegister768(),
      std::string("DeviceStartMotor:") + motor,
      std::string("DeviceMotorCancel:") + motor,
      R"(DeviceReadValuesSafe:{"device_address":1,"device_endianness":"MSW","registers":{}})",
      R"(DeviceDoReset:{"device_address":1,"reset_address":"513","send":"1"})",
  };
  std::vector<std::shared_ptr<RecordingCallback>> answers;
  for (const std::string& request : requests) {
    answers.push_back(Query(request));
    EXPECT_EQ(answers.back()->count(), 0u) << request << " was answered on the calling thread";
  }
  ExpectAnswer(AnswerLater(answers[0]), true, 0,
               R"([{"key":"v","address":768,"success":"false"}])");
  ExpectAnswer(AnswerLater(answers[1]), false, 1, "Unable to start motor");
  ExpectAnswer(AnswerLater(answers[2]), false, 1, "Unable to stop motor");
  ExpectAnswer(AnswerLater(answers[3]), true, 0, "[]");
  // A device that resets may not answer the write that resets it.
  ExpectAnswer(AnswerLater(answers[4]), true, 0, "Reset done");
  ExpectAnswer(AnswerLater(Query("GetDevicesJSON")), true, 0,
               R"([{"deviceIDCode":"1234","address":1}])");
}

// A connect to another line while a setting command works on the first: the
// value being written is finished, the command's later settings go nowhere
// and it says why, and the other line gets nothing of it.
TEST_F(ModbusQueryHandlerTest,
       AConnectDuringASettingCommandLeavesNoValueHalfAndNoneOnTheOtherLine) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1,profile=VSX-30"});
  sim::testing::SimulatorProcess line_b;
  std::string error;
  ASSERT_TRUE(line_b.Start({"--no-tcp", "--device", "1:1234:19200:E:1,profile=VSX-30"}, &error))
      << error;
  for (int reg = 783; reg < 787; ++reg) {
    ASSERT_EQ(sim_.Command("set 1 " + std::to_string(reg) + " 0"), "ok");
    ASSERT_EQ(line_b.Command("set 1 " + std::to_string(reg) + " 0"), "ok");
  }
  MakeHandler();
  ExpectAnswer(AnswerLater(Query("ModbusConnect:" + SerialConnect(19200, 1, 1))), true, 0,
               R"({"devicesCount": 1})");
  auto apply = Query(
      R"(DeviceApplySettings:{"device_address":1,"device_id":"VSX","device_endianness":"MSW",)"
      R"("values":{"a":{"address":"783","length":"2","value":"70000"},)"
      R"("b":{"address":"785","length":"2","value":"90000"}}})");
  // Inside the first value: its words are 300 ms apart.
  const long before = Requests();
  ASSERT_TRUE(WaitForRequests(before + 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string other_line = "{\"port\":\"" + line_b.serial_path() +
                                 "\",\"baud_rate\":19200,\"parity\":\"E\",\"stop_bits\":1,"
                                 "\"min_address\":1,\"max_address\":1,\"timeout\":40}";
  ExpectAnswer(AnswerLater(Query("ModbusConnect:" + other_line)), true, 0,
               R"({"devicesCount": 1})");
  const Answer applied = AnswerLater(apply);
  EXPECT_FALSE(applied.success);
  EXPECT_EQ(applied.text, "The connection changed while this command ran: nothing more was sent");
  EXPECT_EQ(sim_.Command("get 1 783"), "value 1");  // 70000, most significant word first
  EXPECT_EQ(sim_.Command("get 1 784"), "value 4464");
  for (int reg = 785; reg < 787; ++reg) {
    EXPECT_EQ(sim_.Command("get 1 " + std::to_string(reg)), "value 0") << reg;
  }
  for (int reg = 783; reg < 787; ++reg) {
    EXPECT_EQ(line_b.Command("get 1 " + std::to_string(reg)), "value 0") << "line B " << reg;
  }
}

int ThreadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// Behind a silent device every bus command waits; past the bound, more are
// refused at once instead of each getting a thread.
TEST_F(ModbusQueryHandlerTest, BusCommandsPastTheBoundAreRefusedAtOnce) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  MakeHandler();
  ExpectAnswer(AnswerLater(Query("ModbusConnect:" + SerialConnect(19200, 1, 1, 100))), true, 0,
               R"({"devicesCount": 1})");
  ASSERT_EQ(sim_.Command("fault 1 silence"), "ok");
  const int threads_before = ThreadCount();
  std::vector<std::shared_ptr<RecordingCallback>> taken, refused;
  for (int i = 0; i < kMaxWaitingBusCommands; ++i) taken.push_back(Query(Write768(i)));
  for (int i = 0; i < 500; ++i) refused.push_back(Query(ReadRegister768()));
  EXPECT_LE(ThreadCount(), threads_before + kMaxWaitingBusCommands);
  for (const auto& callback : refused) {
    ASSERT_EQ(callback->count(), 1u);
    ExpectAnswer(callback->answers()[0], false, query::kHandlerState, kBusQueueFullText);
  }
  // The ones taken are stopped with the handler, unanswered, as before.
}

}  // namespace
}  // namespace modbus
