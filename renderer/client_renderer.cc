/*
 * Passes page, frame and message events on to the query router, which exists only once
 * OnWebKitInitialized has run, so the handlers that use it test for it first. Focus changes are
 * sent to the browser process when FocusState yields a value.
 */
#include "renderer/client_renderer.h"

#include "renderer/process_app.h"

namespace renderer {

void ClientRenderer::OnWebKitInitialized(ProcessApp& app) {
  router_ = std::make_unique<MessageRouterRendererSide>(app.extension());
}

void ClientRenderer::OnContextCreated(ProcessApp&, WebKitWebPage* page, WebKitFrame* frame,
                                      JSCContext* context) {
  if (router_) router_->OnContextCreated(page, frame, context);
}

void ClientRenderer::OnBrowserDestroyed(ProcessApp&, guint64 page_id) {
  if (router_) router_->OnBrowserDestroyed(page_id);
}

void ClientRenderer::OnFocusedNodeChanged(ProcessApp&, WebKitWebPage* page, bool editable) {
  std::optional<bool> report = focus_.Update(editable);
  if (!report) return;
  SendToBrowser(page, {engine::kFocusedNodeChangedMessage, {*report}});
}

bool ClientRenderer::OnProcessMessageReceived(ProcessApp&, WebKitWebPage* page,
                                              const engine::ProcessMessage& message) {
  // Without a router the answer is false, so the message stays open to other hooks.
  return router_ && router_->OnProcessMessageReceived(page, message);
}

}  // namespace renderer
