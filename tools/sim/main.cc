// tolvastra-sim: a bus of simulated Modbus soft starters for the demo, the
// tests and the benchmarks. See --help.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/sim/options.h"
#include "tools/sim/setup.h"
#include "tools/sim/simulator.h"

// Exits with 2 when options, profiles or the bus setup are unusable, with 1 when the simulator
// cannot start, and otherwise with the result of Run. Help is answered before profiles are loaded,
// so it works without a profile folder.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = sim::ParseOptions(args, &error);
  if (!options) {
    std::fprintf(stderr, "tolvastra-sim: %s\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(sim::UsageText().c_str(), stdout);
    return 0;
  }
  std::string folder = sim::ResolveProfilesDir(options->profiles_dir);
  std::vector<std::string> problems;
  sim::ProfileMap profiles = sim::LoadProfiles(folder, &problems);
  // A problem with a profile is only reported; start-up goes on as long as at least one profile
  // was loaded.
  for (const std::string& problem : problems)
    std::fprintf(stderr, "tolvastra-sim: profile %s\n", problem.c_str());
  if (profiles.empty()) {
    std::fprintf(stderr, "tolvastra-sim: no device profiles in %s (use --profiles DIR)\n",
                 folder.c_str());
    return 2;
  }
  auto bus = sim::BuildBus(*options, profiles, sim::Clock::now(), &error);
  if (!bus) {
    std::fprintf(stderr, "tolvastra-sim: %s\n", error.c_str());
    return 2;
  }
  // Ownership of the bus passes to the simulator here, so |bus| must not be used afterwards.
  sim::Simulator simulator(*options, std::move(bus));
  if (!simulator.Start(&error)) {
    std::fprintf(stderr, "tolvastra-sim: %s\n", error.c_str());
    return 1;
  }
  return simulator.Run();
}
