// How long DeviceReadValuesSafe takes for a dashboard of 20 values on the
// simulator at 19200 baud with wire timing, beside the time the bytes alone
// need on the wire.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/testing/fake_browser.h"
#include "modbus/commands/device_commands.h"
#include "tools/sim/testing/simulator_process.h"

namespace {

constexpr int kBaud = 19200;
constexpr int kRounds = 5;

struct DashboardValue {
  const char* key;
  int address;
  int length;
  const char* format;
};

// Live values and a few settings of a VSX-30 (webapp/profiles/VSX-30.json).
const DashboardValue kDashboard[] = {
    {"current_l1", 256, 1, "UINT"},     {"current_l2", 257, 1, "UINT"},
    {"current_l3", 258, 1, "UINT"},     {"line_voltage", 259, 1, "UINT"},
    {"motor_state", 260, 1, "UINT"},    {"thermal_load", 261, 1, "UINT"},
    {"line_frequency", 262, 1, "UINT"}, {"run_hours", 263, 2, "UINT"},
    {"motor_power", 265, 2, "FLOAT"},   {"last_trip", 267, 1, "UINT"},
    {"heatsink", 268, 1, "INT"},        {"power_factor", 269, 1, "UINT"},
    {"output_voltage", 270, 1, "UINT"}, {"start_count", 271, 2, "UINT"},
    {"current_pct", 273, 1, "UINT"},    {"imbalance", 274, 1, "UINT"},
    {"nominal_current", 768, 1, "UINT"}, {"nominal_voltage", 769, 1, "UINT"},
    {"start_ramp", 770, 1, "UINT"},     {"stop_ramp", 771, 1, "UINT"},
};

std::string DashboardArgument() {
  std::string registers;
  for (const DashboardValue& v : kDashboard) {
    registers += std::string("\"") + v.key + "\":{\"address\":\"" + std::to_string(v.address) +
                 "\",\"length\":\"" + std::to_string(v.length) + "\",\"format\":\"" + v.format +
                 "\"},";
  }
  registers.pop_back();
  return R"({"device_address":1,"device_id":"VSX-30","device_endianness":"MSW","registers":{)" +
         registers + "}}";
}

// Wire time of the reads alone: request (8 bytes) and reply (5 + 2 per
// register) at 11 bits a character, plus the 3.5-character silence that
// ends each of the two frames.
double PhysicalMinimumMs() {
  double characters = 0;
  for (const DashboardValue& v : kDashboard) characters += 8 + 5 + 2 * v.length + 2 * 3.5;
  return characters * 11 * 1000.0 / kBaud;
}

}  // namespace

int main() {
  sim::testing::SimulatorProcess simulator;
  std::string error;
  if (!simulator.Start({"--no-tcp", "--wire-timing", "--device",
                        "1:12345:19200:E:1,profile=VSX-30"},
                       &error)) {
    std::fprintf(stderr, "bench_dashboard: cannot start the simulator: %s\n", error.c_str());
    return 1;
  }
  modbus::DeviceSession session;
  if (!session.ConnectRtu(simulator.serial_path(), kBaud, 'E', 8, 1, 1, 1, 200)) {
    std::fprintf(stderr, "bench_dashboard: the simulated device did not answer\n");
    return 1;
  }
  const std::string argument = DashboardArgument();
  std::vector<double> times_ms;
  for (int round = 0; round <= kRounds; ++round) {
    engine::testing::RecordingCallback callback;
    const auto start = std::chrono::steady_clock::now();
    modbus::DeviceReadValuesSafe(session, argument, callback, {});
    const auto end = std::chrono::steady_clock::now();
    const auto answers = callback.answers();
    if (answers.size() != 1 || !answers[0].success ||
        answers[0].text.find("\"success\":\"false\"") != std::string::npos) {
      std::fprintf(stderr, "bench_dashboard: a read failed: %s\n",
                   answers.empty() ? "(no answer)" : answers[0].text.c_str());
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
              std::size(kDashboard), kBaud);
  std::printf("  measured  %8.1f ms (median of %d rounds, fastest %.1f ms)\n", median, kRounds,
              times_ms.front());
  std::printf("  physical  %8.1f ms (frame bytes x 11 bits / %d + 3.5-character gaps)\n",
              minimum, kBaud);
  std::printf("  ratio     %8.2f\n", median / minimum);
  return 0;
}
