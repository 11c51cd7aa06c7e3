// The main render hook: hosts the renderer half of the query router and
// tells the browser process when focus moves to or from an editable element.
#pragma once

#include <memory>

#include "renderer/focus_state.h"
#include "renderer/render_hook.h"
#include "renderer/router_renderer.h"

namespace renderer {

class ClientRenderer : public RenderHook {
 public:
  void OnWebKitInitialized(ProcessApp& app) override;
  void OnContextCreated(ProcessApp& app, WebKitWebPage* page, WebKitFrame* frame,
                        JSCContext* context) override;
  void OnBrowserDestroyed(ProcessApp& app, guint64 page_id) override;
  void OnFocusedNodeChanged(ProcessApp& app, WebKitWebPage* page, bool editable) override;
  bool OnProcessMessageReceived(ProcessApp& app, WebKitWebPage* page,
                                const engine::ProcessMessage& message) override;

 private:
  FocusState focus_;
  std::unique_ptr<MessageRouterRendererSide> router_;
};

}  // namespace renderer
