// ProcessApp in its renderer role: owns the render hooks of this web process
// and forwards every render event to them.
#pragma once

#include <memory>
#include <set>

#include "renderer/render_hook.h"

namespace renderer {

class ProcessApp {
 public:
  explicit ProcessApp(WebKitWebExtension* extension) : extension_(extension) {}

  // Creates the hooks, then tells each that the render thread exists.
  void OnRenderThreadCreated(GVariant* extra_info);
  void OnWebKitInitialized();
  void OnBrowserCreated(WebKitWebPage* page);
  void OnBrowserDestroyed(guint64 page_id);
  void OnContextCreated(WebKitWebPage* page, WebKitFrame* frame, JSCContext* context);
  void OnFocusedNodeChanged(WebKitWebPage* page, bool editable);
  // Hooks are asked until one takes the message.
  bool OnProcessMessageReceived(WebKitWebPage* page, const engine::ProcessMessage& message);

  void AddHook(std::shared_ptr<RenderHook> hook) { hooks_.insert(std::move(hook)); }
  WebKitWebExtension* extension() const { return extension_; }

 private:
  WebKitWebExtension* extension_;
  // Ordered by address: the order of consultation carries no meaning.
  std::set<std::shared_ptr<RenderHook>> hooks_;
};

// Sends |message| from |page| to the browser process, without a reply.
void SendToBrowser(WebKitWebPage* page, const engine::ProcessMessage& message);

}  // namespace renderer
