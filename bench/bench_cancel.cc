// How long the calls that stop a scan keep the calling (main) thread: Cancel,
// Done, a new scan and the handler's end (the window closing), each made one
// second into a manual scan where nobody answers and every request waits out
// the longest time-out. None may wait for the request in flight, so the
// page's timers keep running; the answer is due within 250 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/testing/fake_browser.h"
#include "modbus/modbus_query_handler.h"
#include "tools/sim/testing/simulator_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class Bench {
 public:
  explicit Bench(sim::testing::SimulatorProcess& simulator) : simulator_(simulator) {}

  std::shared_ptr<engine::testing::RecordingCallback> Query(const std::string& request) {
    auto callback = std::make_shared<engine::testing::RecordingCallback>();
    auto browser =
        std::make_shared<engine::testing::FakeBrowser>("vokra://webapp/connections.html");
    handler_->OnQuery(browser, browser->GetMainFrame(), ++query_id_, request, false, callback);
    return callback;
  }
  std::string SilentScan() {
    // Nobody answers at 9600 baud.
    return "ModbusConnect:{\"port\":\"" + simulator_.serial_path() +
           "\",\"baud_rate\":9600,\"parity\":\"E\",\"stop_bits\":1,\"min_address\":1,"
           "\"max_address\":247,\"timeout\":" +
           std::to_string(modbus::DeviceSession::kMaxTimeoutMs) + "}";
  }
  // Milliseconds |stop| keeps the caller, one second into a silent scan.
  double TimeStop(const std::function<void()>& stop) {
    handler_ = std::make_unique<modbus::ModbusQueryHandler>(modbus::ModbusHandlerOptions{});
    auto scan = Query(SilentScan());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto start = Clock::now();
    stop();
    double ms = Ms(Clock::now() - start);
    handler_.reset();
    WaitForLineFree();
    return ms;
  }
  void Reset() { handler_.reset(); }

 private:
  void WaitForLineFree() {
    // The stopped worker ends by itself within a time-out.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(modbus::DeviceSession::kMaxTimeoutMs + 500));
  }

  sim::testing::SimulatorProcess& simulator_;
  std::unique_ptr<modbus::ModbusQueryHandler> handler_;
  int64_t query_id_ = 0;
};

}  // namespace

int main() {
  sim::testing::SimulatorProcess simulator;
  std::string error;
  if (!simulator.Start({"--no-tcp", "--device", "1:1234:19200:E:1"}, &error)) {
    std::fprintf(stderr, "bench_cancel: cannot start the simulator: %s\n", error.c_str());
    return 1;
  }
  Bench bench(simulator);
  const struct {
    const char* name;
    std::function<void()> stop;
  } calls[] = {
      {"ManualConnect_Cancel", [&] { bench.Query("ManualConnect_Cancel"); }},
      {"ManualConnect_Done", [&] { bench.Query("ManualConnect_Done"); }},
      {"new ModbusConnect", [&] { bench.Query(bench.SilentScan()); }},
      {"ModbusAutoConnect", [&] { bench.Query("ModbusAutoConnect:{\"port\":\"/dev/null\"}"); }},
      {"handler destroyed (window closing)", [&] { bench.Reset(); }},
  };
  std::printf(
      "calls that stop a scan 1 s into a %d ms time-out, ms the caller is held "
      "(%d runs; due within 250 ms)\n",
      modbus::DeviceSession::kMaxTimeoutMs, kRuns);
  for (const auto& call : calls) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) ms.push_back(bench.TimeStop(call.stop));
    std::printf("  %-36s max %8.3f ms\n", call.name, *std::max_element(ms.begin(), ms.end()));
  }
  return 0;
}
