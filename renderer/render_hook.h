// Hooks consulted by the web-process side of ProcessApp for every render
// event. Defaults do nothing and answer "not handled". All calls run on the
// web process's main thread.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include "engine/process_message.h"

namespace renderer {

class ProcessApp;

class RenderHook {
 public:
  virtual ~RenderHook() = default;
  // |extra_info| is the browser process's start-up data (may be null).
  virtual void OnRenderThreadCreated(ProcessApp& app, GVariant* extra_info) {}
  virtual void OnWebKitInitialized(ProcessApp& app) {}
  virtual void OnBrowserCreated(ProcessApp& app, WebKitWebPage* page) {}
  virtual void OnBrowserDestroyed(ProcessApp& app, guint64 page_id) {}
  // A frame got a fresh script context (a new document).
  virtual void OnContextCreated(ProcessApp& app, WebKitWebPage* page, WebKitFrame* frame,
                                JSCContext* context) {}
  // The focused element changed; |editable| is false when focus was cleared.
  virtual void OnFocusedNodeChanged(ProcessApp& app, WebKitWebPage* page, bool editable) {}
  virtual bool OnProcessMessageReceived(ProcessApp& app, WebKitWebPage* page,
                                        const engine::ProcessMessage& message) {
    return false;
  }
};

}  // namespace renderer
