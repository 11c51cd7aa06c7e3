// The browser half of the query router: takes the web process's query
// messages, offers each query to the handlers in registration order, keeps
// the taken ones pending until answered or cancelled, and sends the answers
// back. Every method runs on the UI thread; callbacks may be answered from
// any thread and hop to the UI thread through the thread hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/browser.h"
#include "engine/message_router.h"
#include "engine/process_message.h"

namespace engine {

inline constexpr int kCanceledErrorCode = -1;
inline constexpr char kCanceledErrorText[] = "The query has been canceled";

// How the router reaches the UI thread; production uses engine::PostTask.
struct RouterThreadHooks {
  std::function<bool()> on_ui_thread;
  std::function<void(std::function<void()>)> post_to_ui;
};

class MessageRouterBrowserSide : public std::enable_shared_from_this<MessageRouterBrowserSide> {
 public:
  // Router bound to the engine's UI thread (engine/engine.h).
  static std::shared_ptr<MessageRouterBrowserSide> Create();
  static std::shared_ptr<MessageRouterBrowserSide> Create(RouterThreadHooks hooks);

  // Adds |handler| first or last; false when it is already there.
  bool AddHandler(QueryHandler* handler, bool first);
  // Removes |handler| and cancels its pending queries; false when absent.
  bool RemoveHandler(QueryHandler* handler);

  // Handles the router's own messages; false for any other message.
  bool OnProcessMessageReceived(std::shared_ptr<Browser> browser, const ProcessMessage& message);
  // A navigation in |frame|: cancels its queries (all of the browser's
  // queries when it is the main frame, whose subframes go with it).
  void OnBeforeBrowse(std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame);
  void OnBeforeClose(std::shared_ptr<Browser> browser);
  void OnRenderProcessTerminated(std::shared_ptr<Browser> browser);

  // Pending queries of |browser| (of every browser when null).
  size_t GetPendingQueryCount(const Browser* browser) const;

  // Delivers one answer on the UI thread; used by the callbacks.
  void Answer(int64_t query_id, bool success, int code, const std::string& text);
  void Answer(int64_t query_id, bool success, int code, const TextView& text);

  explicit MessageRouterBrowserSide(RouterThreadHooks hooks);

 private:
  struct Pending {
    std::shared_ptr<Browser> browser;
    std::shared_ptr<Frame> frame;
    int64_t frame_id = 0;
    int64_t request_id = 0;
    bool persistent = false;
    QueryHandler* handler = nullptr;
  };

  void HandleQuery(std::shared_ptr<Browser> browser, const ProcessMessage& message);
  void HandleCancel(const Browser& browser, const ProcessMessage& message);
  void SendAnswer(const Pending& pending, bool success, int code, const TextView& text, bool done);
  // Cancels (tells the owning handler, forgets) every pending query for
  // which |match| is true.
  void CancelWhere(const std::function<bool(const Pending&)>& match);

  RouterThreadHooks hooks_;
  std::vector<QueryHandler*> handlers_;
  std::map<int64_t, Pending> pending_;
  int64_t next_query_id_ = 1;
};

}  // namespace engine
