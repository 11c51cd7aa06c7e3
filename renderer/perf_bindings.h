// The performance-test hook: binds GetPerfTests, RunPerfTest and
// PerfTestReturnValue into the global object of every fresh script context,
// whatever the page's URL, for the diagnostic performance pages.
#pragma once

#include "renderer/render_hook.h"

namespace renderer {

class PerfTestHook : public RenderHook {
 public:
  void OnContextCreated(ProcessApp& app, WebKitWebPage* page, WebKitFrame* frame,
                        JSCContext* context) override;
};

}  // namespace renderer
