// The renderer half of the query router: window.cefQuery and
// window.cefQueryCancel in every frame, the pending queries of this web
// process, and delivery of the browser process's answers to the page.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <map>

#include "engine/process_message.h"

namespace renderer {

class MessageRouterRendererSide {
 public:
  explicit MessageRouterRendererSide(WebKitWebExtension* extension);
  ~MessageRouterRendererSide();

  // Installs the two functions in the frame's fresh context. The frame's
  // earlier document is gone, so its queries are cancelled silently.
  void OnContextCreated(WebKitWebPage* page, WebKitFrame* frame, JSCContext* context);
  void OnBrowserDestroyed(guint64 page_id);
  // Takes the router's answer messages.
  bool OnProcessMessageReceived(WebKitWebPage* page, const engine::ProcessMessage& message);

  // Called by the page functions.
  JSCValue* Query(guint64 page_id, WebKitFrame* frame, GPtrArray* args);
  JSCValue* Cancel(guint64 page_id, WebKitFrame* frame, GPtrArray* args);

 private:
  struct Pending {
    guint64 page_id = 0;
    guint64 frame_id = 0;
    bool persistent = false;
    JSCValue* on_success = nullptr;  // owned references, may be null
    JSCValue* on_failure = nullptr;
  };

  void Forget(std::map<int64_t, Pending>::iterator it);
  void Deliver(const Pending& pending, bool success, int code, std::string_view text);

  WebKitWebExtension* extension_;
  std::map<int64_t, Pending> pending_;
  int64_t next_request_id_ = 1;
};

}  // namespace renderer
