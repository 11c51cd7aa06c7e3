// The renderer half of the query router: window.cefQuery and
// window.cefQueryCancel in every frame, the pending queries of this web
// process, and delivery of the browser process's answers to the page.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <map>

#include "engine/gobject_ptr.h"
#include "engine/process_message.h"
#include "renderer/pending_queries.h"

namespace renderer {

class MessageRouterRendererSide {
 public:
  explicit MessageRouterRendererSide(WebKitWebExtension* extension);
  ~MessageRouterRendererSide();
  MessageRouterRendererSide(const MessageRouterRendererSide&) = delete;
  MessageRouterRendererSide& operator=(const MessageRouterRendererSide&) = delete;

  // Installs the two functions in the frame's fresh context. The frame's
  // earlier document is gone, so its queries are cancelled silently.
  void OnContextCreated(WebKitWebPage* page, WebKitFrame* frame, JSCContext* context);
  void OnBrowserDestroyed(guint64 page_id);
  // Takes the router's answer messages.
  bool OnProcessMessageReceived(WebKitWebPage* page, const engine::ProcessMessage& message);

  // Called by the page functions; |frame| is null once the frame is gone.
  JSCValue* Query(guint64 page_id, WebKitFrame* frame, GPtrArray* args);
  JSCValue* Cancel(guint64 page_id, guint64 frame_id, GPtrArray* args);

 private:
  using Callback = engine::GObjectPtr<JSCValue>;
  using Pending = PendingQueries<Callback>::Query;
  struct FrameWatch;

  // Cancels the frame's queries here and in the browser process.
  void CancelFrame(guint64 page_id, guint64 frame_id);
  // A removed frame takes its queries with it (and its callbacks).
  void WatchFrame(guint64 page_id, WebKitFrame* frame);
  static void OnFrameGone(gpointer data, GObject* frame);
  void Deliver(const Pending& pending, bool success, int code, const engine::TextView& text);

  WebKitWebExtension* extension_;
  PendingQueries<Callback> pending_;
  // Frames with a weak reference of ours, by frame id.
  std::map<guint64, std::pair<WebKitFrame*, FrameWatch*>> watched_frames_;
};

}  // namespace renderer
