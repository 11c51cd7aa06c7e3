// How long DeviceReadValuesSafe takes for a dashboard of 20 values on the
// simulator at 19200 baud with wire timing, beside the time the bytes alone
// need on the wire.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/dashboard_bench_setup.h"

namespace {

using bench::kDashboardBaud;
using bench::kVsxDashboard;
constexpr int kRounds = 5;

// Wire time of the reads alone: request (8 bytes) and reply (5 + 2 per
// register) at 11 bits a character, plus the 3.5-character silence that
// ends each of the two frames.
double PhysicalMinimumMs() {
  double characters = 0;
  for (const bench::DashboardValue& v : kVsxDashboard) characters += 8 + 5 + 2 * v.length + 2 * 3.5;
  return characters * 11 * 1000.0 / kDashboardBaud;
}

}  // namespace

int main() {
  sim::testing::SimulatorProcess simulator;
  if (!bench::StartVsxSimulator(simulator, "bench_dashboard")) return 1;
  modbus::DeviceSession session;
  if (!bench::ConnectVsx(session, simulator.serial_path(), 200)) {
    std::fprintf(stderr, "bench_dashboard: the simulated device did not answer\n");
    return 1;
  }
  const std::string argument = bench::DashboardArgument(kVsxDashboard);
  std::vector<double> times_ms;
  for (int round = 0; round <= kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::string> answer = bench::ReadDashboard(session, argument);
    const auto end = std::chrono::steady_clock::now();
    if (!answer || answer->find("\"success\":\"false\"") != std::string::npos) {
      std::fprintf(stderr, "bench_dashboard: a read failed: %s\n",
                   answer ? answer->c_str() : "(no answer)");
      return 1;
    }
    if (round > 0) {  // the first round warms up the line
      times_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
  }
  std::sort(times_ms.begin(), times_ms.end());
  const double median = times_ms[times_ms.size() / 2];
  const double minimum = PhysicalMinimumMs();
  std::printf("DeviceReadValuesSafe, dashboard of %zu values at %d baud (wire timing):\n",
              kVsxDashboard.size(), kDashboardBaud);
  std::printf("  measured  %8.1f ms (median of %d rounds, fastest %.1f ms)\n", median, kRounds,
              times_ms.front());
  std::printf("  physical  %8.1f ms (frame bytes x 11 bits / %d + 3.5-character gaps)\n", minimum,
              kDashboardBaud);
  std::printf("  ratio     %8.2f\n", median / minimum);
  return 0;
}
