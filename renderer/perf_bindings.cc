/*
 * Installs the diagnostic bindings in each new script context, skipping a null context.
 */
#include "renderer/perf_bindings.h"

#include "diagnostics/perf_tests.h"

namespace renderer {

void PerfTestHook::OnContextCreated(ProcessApp&, WebKitWebPage*, WebKitFrame*,
                                    JSCContext* context) {
  if (context) diagnostics::InstallPerfBindings(context);
}

}  // namespace renderer
