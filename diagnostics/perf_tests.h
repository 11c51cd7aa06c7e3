// The performance tests of the diagnostic pages: 21 timed loops over
// script-engine value and context operations, and the three functions that
// expose them to every page (GetPerfTests, RunPerfTest,
// PerfTestReturnValue). JavaScriptCore only, so they run in the web
// process and in tests without a display.
#pragma once

#include <jsc/jsc.h>

#include <cstdint>
#include <string>
#include <vector>

namespace diagnostics {

inline constexpr uint32_t kPerfIterations = 100000;

struct PerfTestInfo {
  std::string name;
  uint32_t iterations;
};

// The tests in their fixed order.
std::vector<PerfTestInfo> PerfTestList();

// Runs the named test in |context| with its iteration count and returns the
// elapsed milliseconds; -1 when no test has that name.
int64_t RunPerfTestByName(JSCContext* context, const std::string& name);

// Installs the three functions as read-only properties of the global object.
void InstallPerfBindings(JSCContext* context);

}  // namespace diagnostics
