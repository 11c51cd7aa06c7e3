// The longest stall of the main loop while the dashboard keeps reading a
// device that has gone silent, at the longest time-out (2,000 ms). A loop on
// the main thread ticks every 10 ms and offers the page's queries to the
// Modbus handler the way the router does; the time spent in OnQuery is what
// the queries hold the loop (target: under 50 ms), a tick that comes late is
// a stall the window would feel (the idle loop shows the machine's own
// share). The bus page's statistics, the adapter's latency and a port
// plugged elsewhere are asked on the main loop meanwhile, answered from what
// the session publishes. Beside it, the same read made on the main thread
// itself, as the handler once did.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/testing/fake_browser.h"
#include "modbus/adapter_query_handler.h"
#include "modbus/commands/device_commands.h"
#include "modbus/modbus_query_handler.h"
#include "modbus/traffic_log.h"
#include "modbus/traffic_query_handler.h"
#include "tools/sim/testing/simulator_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using engine::testing::RecordingCallback;

constexpr auto kTick = std::chrono::milliseconds(10);
constexpr auto kPollEvery = std::chrono::milliseconds(500);
constexpr auto kRunFor = std::chrono::seconds(20);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The dashboard's read of seven registers of device 1.
std::string SevenRegisterRead() {
  std::string registers;
  for (int i = 0; i < 7; ++i) {
    if (i) registers += ",";
    registers += "\"r" + std::to_string(i) + "\":{\"address\":\"" + std::to_string(256 + i) + "\"}";
  }
  return R"({"device_address":1,"device_endianness":"MSW","registers":{)" + registers + "}}";
}

std::shared_ptr<RecordingCallback> Offer(engine::QueryHandler& handler,
                                         const std::string& request) {
  static int64_t query_id = 0;
  auto callback = std::make_shared<RecordingCallback>();
  auto browser = std::make_shared<engine::testing::FakeBrowser>("vokra://webapp/dashboard.html");
  handler.OnQuery(browser, browser->GetMainFrame(), ++query_id, request, false, callback);
  return callback;
}

bool Connect(modbus::ModbusQueryHandler& handler, const std::string& port) {
  auto connect = Offer(handler, "ModbusConnect:{\"port\":\"" + port +
                                    "\",\"baud_rate\":19200,\"parity\":\"E\",\"stop_bits\":1,"
                                    "\"min_address\":1,\"max_address\":1,\"timeout\":" +
                                    std::to_string(modbus::DeviceSession::kMaxTimeoutMs) + "}");
  return connect->WaitFor(1, std::chrono::seconds(30)) && connect->answers()[0].success;
}

struct Stalls {
  double longest_ms = 0;                // the latest tick, whatever held it
  double longest_poll_ms = 0;           // the longest time spent offering queries
  double longest_line_question_ms = 0;  // the longest of the questions about the line
  int polls = 0;
  int answered = 0;
};

// Runs the main loop for kRunFor, calling |poll| every kPollEvery.
template <typename Poll>
Stalls RunLoop(Poll poll) {
  Stalls stalls;
  const auto end = Clock::now() + kRunFor;
  auto next_poll = Clock::now();
  auto last_tick = Clock::now();
  while (Clock::now() < end) {
    std::this_thread::sleep_for(kTick);
    if (Clock::now() >= next_poll) {
      const auto started = Clock::now();
      poll(stalls);
      stalls.longest_poll_ms = std::max(stalls.longest_poll_ms, Ms(Clock::now() - started));
      ++stalls.polls;
      next_poll += kPollEvery;
    }
    const auto now = Clock::now();
    stalls.longest_ms = std::max(stalls.longest_ms, Ms(now - last_tick - kTick));
    last_tick = now;
  }
  return stalls;
}

}  // namespace

int main() {
  sim::testing::SimulatorProcess simulator;
  std::string error;
  if (!simulator.Start({"--no-tcp", "--device", "1:1234:19200:E:1"}, &error)) {
    std::fprintf(stderr, "bench_main_loop_stall: cannot start the simulator: %s\n", error.c_str());
    return 1;
  }
  const std::string read = SevenRegisterRead();
  std::printf(
      "main-loop stall while reading 7 registers of a silent device every %lld ms, "
      "time-out %d ms, %lld s each (target: under 50 ms)\n",
      static_cast<long long>(kPollEvery.count()), modbus::DeviceSession::kMaxTimeoutMs,
      static_cast<long long>(kRunFor.count()));

  // On a loaded machine a 10 ms sleep alone can come back late.
  Stalls idle = RunLoop([](Stalls&) {});
  std::printf("  %-44s longest stall %9.1f ms\n", "idle loop (the machine's own noise)",
              idle.longest_ms);

  auto session = std::make_shared<modbus::DeviceSession>();
  modbus::ModbusQueryHandler handler{session, nullptr, modbus::ModbusHandlerOptions{}};
  modbus::TrafficQueryHandler traffic{session, std::make_shared<modbus::TrafficLog>(), 9374};
  modbus::AdapterQueryHandler adapters{session,
                                       [] { return std::vector<platform::SerialPortInfo>{}; }};
  const platform::SerialPortInfo elsewhere{"ttyUSB7", "/dev/ttyUSB7", "", "", ""};
  if (!Connect(handler, simulator.serial_path())) {
    std::fprintf(stderr, "bench_main_loop_stall: the simulated device was not found\n");
    return 1;
  }
  simulator.Command("fault 1 silence");
  // Like the dashboard, a new read only once the last one is answered; the
  // other queries of the page go on meanwhile.
  std::shared_ptr<RecordingCallback> reading;
  std::vector<std::shared_ptr<RecordingCallback>> others;
  Stalls handled = RunLoop([&](Stalls& stalls) {
    if (!reading || reading->count() > 0) {
      stalls.answered += reading != nullptr;
      reading = Offer(handler, "DeviceReadValues:" + read);
    }
    others.push_back(Offer(handler, "GetDevicesJSON"));
    others.push_back(Offer(handler, "ManualConnect_QueryStatus"));
    const auto asked = Clock::now();
    others.push_back(Offer(traffic, "BusStatistics"));
    others.push_back(Offer(adapters, "AdapterLatency"));
    adapters.OnPortEvent({platform::PortChange::kAdded, elsewhere});
    stalls.longest_line_question_ms =
        std::max(stalls.longest_line_question_ms, Ms(Clock::now() - asked));
  });
  int others_answered = 0;
  for (const auto& query : others) others_answered += query->count() > 0;
  std::printf(
      "  %-44s longest stall %9.1f ms, in OnQuery %6.2f ms  (reads answered %d; other queries "
      "%d of %zu)\n",
      "through the handler (answered from workers)", handled.longest_ms, handled.longest_poll_ms,
      handled.answered, others_answered, others.size());
  std::printf("  %-44s longest %6.2f ms\n", "bus statistics, adapter latency, a port event",
              handled.longest_line_question_ms);

  // The read made on the main thread, reconnected first.
  simulator.Command("clear 1");
  if (!Connect(handler, simulator.serial_path())) return 1;
  simulator.Command("fault 1 silence");
  Stalls direct = RunLoop([&](Stalls&) { modbus::DeviceReadValues(handler.session(), read); });
  std::printf("  %-44s longest stall %9.1f ms, in the read %9.1f ms  (%d reads)\n",
              "the read made on the main thread", direct.longest_ms, direct.longest_poll_ms,
              direct.polls);
  return 0;
}
