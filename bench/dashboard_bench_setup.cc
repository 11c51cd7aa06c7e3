/*
 * Gives the dashboard benchmarks one simulated device, one serial connection and one read command,
 * so their figures rest on the same set-up. A benchmark starts the simulator first, connects a
 * session to the serial path it offers, then passes the JSON built from a value table to the read
 * as often as it likes. Device address 1, the baud rate and even parity appear in several of these
 * steps and must agree.
 */
#include "bench/dashboard_bench_setup.h"

#include <cstdio>

namespace bench {
namespace {

// Addresses count 16-bit words, so a value of length 2 also takes the next address: run_hours at
// 263 is followed by motor_power at 265. Order matters, because bench_soak takes its live values
// from the front of the table.
const DashboardValue kVsxValues[] = {
    {"current_l1", 256, 1, "UINT"},      {"current_l2", 257, 1, "UINT"},
    {"current_l3", 258, 1, "UINT"},      {"line_voltage", 259, 1, "UINT"},
    {"motor_state", 260, 1, "UINT"},     {"thermal_load", 261, 1, "UINT"},
    {"line_frequency", 262, 1, "UINT"},  {"run_hours", 263, 2, "UINT"},
    {"motor_power", 265, 2, "FLOAT"},    {"last_trip", 267, 1, "UINT"},
    {"heatsink", 268, 1, "INT"},         {"power_factor", 269, 1, "UINT"},
    {"output_voltage", 270, 1, "UINT"},  {"start_count", 271, 2, "UINT"},
    {"current_pct", 273, 1, "UINT"},     {"imbalance", 274, 1, "UINT"},
    {"nominal_current", 768, 1, "UINT"}, {"nominal_voltage", 769, 1, "UINT"},
    {"start_ramp", 770, 1, "UINT"},      {"stop_ramp", 771, 1, "UINT"},
};

}  // namespace

const std::span<const DashboardValue> kVsxDashboard(kVsxValues);

// Keys and formats go in unescaped, so they must not need JSON escaping. |extra_members| is pasted
// between two members and, unless empty, must end with a comma.
std::string DashboardArgument(std::span<const DashboardValue> values,
                              const std::string& extra_members) {
  std::string registers;
  for (const DashboardValue& v : values) {
    registers += std::string("\"") + v.key + "\":{\"address\":\"" + std::to_string(v.address) +
                 "\",\"length\":\"" + std::to_string(v.length) + "\",\"format\":\"" + v.format +
                 "\"},";
  }
  // Drops the comma after the last entry; an empty list has none to drop.
  if (!registers.empty()) registers.pop_back();
  return R"({"device_address":1,"device_id":"VSX-30","device_endianness":"MSW",)" + extra_members +
         R"("registers":{)" + registers + "}}";
}

bool StartVsxSimulator(sim::testing::SimulatorProcess& simulator, const char* bench_name,
                       const std::vector<std::string>& extra_args) {
  std::vector<std::string> args = {"--no-tcp", "--wire-timing"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  args.insert(args.end(), {"--device", "1:12345:19200:E:1,profile=VSX-30"});
  std::string error;
  if (simulator.Start(args, &error)) return true;
  std::fprintf(stderr, "%s: cannot start the simulator: %s\n", bench_name, error.c_str());
  return false;
}

bool ConnectVsx(modbus::DeviceSession& session, const std::string& port, int timeout_ms) {
  return session
      .Connect(modbus::LineSettings::Serial(port, kDashboardBaud, 'E'), {1, 1}, timeout_ms)
      .ok();
}

// An answer can still contain single values that failed; callers have to look for those in the
// text.
std::optional<std::string> ReadDashboard(modbus::DeviceSession& session,
                                         const std::string& argument) {
  std::optional<modbus::Outcome> outcome = modbus::DeviceReadValuesSafe(session, argument, {});
  if (!outcome || !outcome->success) return std::nullopt;
  return std::move(outcome->text);
}

}  // namespace bench
