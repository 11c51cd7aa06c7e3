// What the dashboard benchmarks share: the simulated VSX-30 they read, the
// session on it and the read argument the dashboard page sends.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "modbus/commands/device_commands.h"
#include "tools/sim/testing/simulator_process.h"

namespace bench {

inline constexpr int kDashboardBaud = 19200;

struct DashboardValue {
  const char* key;
  int address;
  int length;
  const char* format;
};

// Live values and a few settings of a VSX-30 (webapp/profiles/VSX-30.json);
// the live values come first.
extern const std::span<const DashboardValue> kVsxDashboard;
inline constexpr size_t kVsxLiveValueCount = 16;

// The DeviceReadValuesSafe argument for device 1 reading |values| in MSW
// order; |extra_members| (each ending in a comma) go before "registers".
std::string DashboardArgument(std::span<const DashboardValue> values,
                              const std::string& extra_members = "");

// Starts the simulator with one VSX-30 at address 1 (19200 baud, 8E1, wire
// timing) and |extra_args|. On failure prints why, under |bench_name|.
bool StartVsxSimulator(sim::testing::SimulatorProcess& simulator, const char* bench_name,
                       const std::vector<std::string>& extra_args = {});

// Connects |session| to the VSX-30 on |port|.
bool ConnectVsx(modbus::DeviceSession& session, const std::string& port, int timeout_ms);

// One dashboard read; the answer text when it succeeded.
std::optional<std::string> ReadDashboard(modbus::DeviceSession& session,
                                         const std::string& argument);

}  // namespace bench
