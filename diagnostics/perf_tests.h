// The performance tests of the diagnostic pages: 21 timed loops over
// script-engine value and context operations, and the three functions that
// expose them to every page (GetPerfTests, RunPerfTest,
// PerfTestReturnValue). JavaScriptCore only, so they run in the web
// process and in tests without a display.
#pragma once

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

// Installs the three functions as read-only properties of the global object
// of |context|, a page's script context. Defined for JavaScriptCore's
// JSCContext only (perf_tests.cc), so this header needs none of its types.
template <typename ScriptContext>
void InstallPerfBindings(ScriptContext* context);

}  // namespace diagnostics
