/*
 * Passes render events to the hooks and carries messages to the browser process.
 * OnRenderThreadCreated adds the hooks, so it has to run before the other events for them to reach
 * anything. A received message stops at the first hook that takes it, while the other events go to
 * every hook. Outgoing messages try the page's channel first and fall back to a WebKit user
 * message.
 */
#include "renderer/process_app.h"

#include "engine/gobject_ptr.h"
#include "engine/process_message_variant.h"
#include "renderer/client_renderer.h"
#include "renderer/page_channel.h"
#include "renderer/perf_bindings.h"

namespace renderer {
namespace {

// Long texts travel in memory files listed beside the payload.
WebKitUserMessage* NewUserMessage(const engine::ProcessMessage& message) {
  auto fds = engine::Adopt(g_unix_fd_list_new());
  GVariant* payload = engine::ArgsToVariant(message.args, fds.get());
  // The list is passed only if ArgsToVariant put a descriptor in it. The message holds its own
  // reference, so ours may end here.
  GUnixFDList* list = g_unix_fd_list_get_length(fds.get()) > 0 ? fds.get() : nullptr;
  return webkit_user_message_new_with_fd_list(message.name.c_str(), payload, list);
}

}  // namespace

void ProcessApp::OnRenderThreadCreated(GVariant* extra_info) {
  AddHook(std::make_shared<ClientRenderer>());
  AddHook(std::make_shared<PerfTestHook>());
  for (const auto& hook : hooks_) hook->OnRenderThreadCreated(*this, extra_info);
}

void ProcessApp::OnWebKitInitialized() {
  for (const auto& hook : hooks_) hook->OnWebKitInitialized(*this);
}

void ProcessApp::OnBrowserCreated(WebKitWebPage* page) {
  for (const auto& hook : hooks_) hook->OnBrowserCreated(*this, page);
}

void ProcessApp::OnBrowserDestroyed(guint64 page_id) {
  for (const auto& hook : hooks_) hook->OnBrowserDestroyed(*this, page_id);
}

void ProcessApp::OnContextCreated(WebKitWebPage* page, WebKitFrame* frame, JSCContext* context) {
  for (const auto& hook : hooks_) hook->OnContextCreated(*this, page, frame, context);
}

void ProcessApp::OnFocusedNodeChanged(WebKitWebPage* page, bool editable) {
  for (const auto& hook : hooks_) hook->OnFocusedNodeChanged(*this, page, editable);
}

bool ProcessApp::OnProcessMessageReceived(WebKitWebPage* page,
                                          const engine::ProcessMessage& message) {
  for (const auto& hook : hooks_)
    if (hook->OnProcessMessageReceived(*this, page, message)) return true;
  return false;
}

void SendToBrowser(WebKitWebPage* page, const engine::ProcessMessage& message) {
  // Callers pass lookup results straight in, and those are null once the page has gone.
  if (!page) return;
  // False also covers a channel that is open but failed to send, so that message takes the slower
  // way too.
  if (SendOnPageChannel(webkit_web_page_get_id(page), message)) return;
  WebKitUserMessage* user_message = NewUserMessage(message);
  webkit_web_page_send_message_to_view(page, user_message, nullptr, nullptr, nullptr);
}

}  // namespace renderer
