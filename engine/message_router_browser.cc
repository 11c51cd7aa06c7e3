/*
 * Pairs each query from a web process with the handler that takes it and sends the answers back,
 * or forgets the query when it is cancelled. HandleQuery files the query in pending_ under a new
 * id and offers it around; a RouterCallback later returns with that id through Answer, which ends
 * in SendAnswer. Once an entry has left pending_, late answers for its id are dropped. Nothing is
 * locked, since pending_ and the handler list belong to the UI thread.
 */
#include "engine/message_router_browser.h"

#include <algorithm>
#include <cassert>

#include "engine/query_frame.h"
#include "engine/valid_utf8.h"

namespace engine {
namespace {

// Answers one query; any thread. The router ignores answers to queries that
// are no longer pending, so late and repeated calls are harmless.
class RouterCallback : public QueryCallback {
 public:
  // The pointer is weak, so a callback that a handler keeps does not hold the router alive;
  // answers after the router's end are dropped.
  RouterCallback(std::weak_ptr<MessageRouterBrowserSide> router, int64_t query_id,
                 RouterThreadHooks hooks)
      : router_(std::move(router)), query_id_(query_id), hooks_(std::move(hooks)) {}

  void Success(const std::string& response) override { Deliver(true, 0, response); }
  void Failure(int code, const std::string& message) override { Deliver(false, code, message); }
  // The view's keeper holds the answer until it is sent: no copy, on any thread.
  void SuccessShared(TextView response) override {
    if (hooks_.on_ui_thread()) {
      if (auto strong = router_.lock()) strong->Answer(query_id_, true, 0, response);
      return;
    }
    // The task captures copies, not this, because the callback may be gone when it runs. The
    // router is locked inside the task, so the strong reference is taken on the UI thread.
    hooks_.post_to_ui([router = router_, id = query_id_, response = std::move(response)] {
      if (auto strong = router.lock()) strong->Answer(id, true, 0, response);
    });
  }

 private:
  void Deliver(bool success, int code, const std::string& text) {
    if (hooks_.on_ui_thread()) {  // no copy of what may be a long answer
      if (auto strong = router_.lock()) strong->Answer(query_id_, success, code, text);
      return;
    }
    auto deliver = [router = router_, id = query_id_, success, code, text] {
      if (auto strong = router.lock()) strong->Answer(id, success, code, text);
    };
    hooks_.post_to_ui(std::move(deliver));
  }

  std::weak_ptr<MessageRouterBrowserSide> router_;
  int64_t query_id_;
  RouterThreadHooks hooks_;
};

}  // namespace

std::shared_ptr<MessageRouterBrowserSide> MessageRouterBrowserSide::Create(
    RouterThreadHooks hooks) {
  // HandleQuery uses weak_from_this, so a shared_ptr must own the router; otherwise each callback
  // would hold an empty pointer and its answers would vanish.
  return std::make_shared<MessageRouterBrowserSide>(std::move(hooks));
}

MessageRouterBrowserSide::MessageRouterBrowserSide(RouterThreadHooks hooks)
    : hooks_(std::move(hooks)) {}

bool MessageRouterBrowserSide::AddHandler(QueryHandler* handler, bool first) {
  // Handlers are plain pointers and not owned: one must stay alive until RemoveHandler has
  // returned, as that call may still reach its OnQueryCanceled.
  if (!handler || std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end())
    return false;
  if (first) {
    handlers_.insert(handlers_.begin(), handler);
  } else {
    handlers_.push_back(handler);
  }
  return true;
}

bool MessageRouterBrowserSide::RemoveHandler(QueryHandler* handler) {
  auto it = std::find(handlers_.begin(), handlers_.end(), handler);
  if (it == handlers_.end()) return false;
  handlers_.erase(it);
  CancelWhere([handler](const Pending& p) { return p.handler == handler; });
  return true;
}

bool MessageRouterBrowserSide::OnProcessMessageReceived(std::shared_ptr<Browser> browser,
                                                        const ProcessMessage& message) {
  assert(hooks_.on_ui_thread());
  if (!browser) return false;
  if (message.name == kQueryMessage) {
    HandleQuery(std::move(browser), message);
    return true;
  }
  if (message.name == kCancelMessage) {
    HandleCancel(*browser, message);
    return true;
  }
  return false;
}

void MessageRouterBrowserSide::HandleQuery(std::shared_ptr<Browser> browser,
                                           const ProcessMessage& message) {
  // Request ids come with the message and identify a query only together with browser and frame,
  // so the map is keyed by a number of the router's own.
  const int64_t query_id = next_query_id_++;
  Pending pending;
  pending.browser = browser;
  pending.frame_id = message.GetInt(0);
  pending.frame =
      std::make_shared<QueryFrame>(pending.frame_id, message.GetString(1), message.GetBool(2));
  pending.request_id = message.GetInt(3);
  pending.persistent = message.GetBool(5);
  const std::string request = message.GetString(4);
  auto frame = pending.frame;
  const bool persistent = pending.persistent;
  // Registered before dispatch so a handler may answer from inside OnQuery.
  pending_[query_id] = pending;

  auto callback = std::make_shared<RouterCallback>(weak_from_this(), query_id, hooks_);
  // A copy: a handler may add or remove handlers while it runs.
  const std::vector<QueryHandler*> handlers = handlers_;
  for (QueryHandler* handler : handlers) {
    // Looked up afresh for each handler, as the one before may have answered and so erased the
    // entry. The handler is noted before OnQuery so that a cancellation during the call reaches
    // it.
    auto it = pending_.find(query_id);
    if (it != pending_.end()) it->second.handler = handler;
    if (handler->OnQuery(browser, frame, query_id, request, persistent, callback)) return;
  }
  // No handler took the query. If one gave a final answer anyway, the entry is gone and nothing
  // more is sent; otherwise the page gets error -1 and is not left waiting.
  auto it = pending_.find(query_id);
  if (it == pending_.end()) return;
  Pending unclaimed = it->second;
  pending_.erase(it);
  SendAnswer(unclaimed, false, kCanceledErrorCode, TextView{kCanceledErrorText, nullptr}, true);
}

void MessageRouterBrowserSide::HandleCancel(const Browser& browser, const ProcessMessage& message) {
  const int browser_id = browser.GetIdentifier();
  const int64_t frame_id = message.GetInt(0);
  const int64_t request_id = message.GetInt(1);
  // With frame 2 and request 5, only that query of this browser goes; with kCancelAllInFrame, all
  // of frame 2's do. The page gets no answer for them.
  CancelWhere([&](const Pending& p) {
    return p.browser->GetIdentifier() == browser_id && p.frame_id == frame_id &&
           (request_id == kCancelAllInFrame || p.request_id == request_id);
  });
}

void MessageRouterBrowserSide::OnBeforeBrowse(std::shared_ptr<Browser> browser,
                                              std::shared_ptr<Frame> frame) {
  assert(hooks_.on_ui_thread());
  if (!browser) return;
  const int browser_id = browser->GetIdentifier();
  const bool whole_browser = !frame || frame->IsMain();
  // Null for a frame of another class. Unless that is the main frame, nothing is cancelled then,
  // as there is no id to compare.
  auto* query_frame = dynamic_cast<QueryFrame*>(frame.get());
  CancelWhere([&](const Pending& p) {
    if (p.browser->GetIdentifier() != browser_id) return false;
    if (whole_browser) return true;
    return query_frame && p.frame_id == query_frame->id();
  });
}

void MessageRouterBrowserSide::OnBeforeClose(std::shared_ptr<Browser> browser) {
  assert(hooks_.on_ui_thread());
  if (!browser) return;
  const int browser_id = browser->GetIdentifier();
  CancelWhere([&](const Pending& p) { return p.browser->GetIdentifier() == browser_id; });
}

void MessageRouterBrowserSide::OnRenderProcessTerminated(std::shared_ptr<Browser> browser) {
  OnBeforeClose(std::move(browser));
}

size_t MessageRouterBrowserSide::GetPendingQueryCount(const Browser* browser) const {
  if (!browser) return pending_.size();
  return std::count_if(pending_.begin(), pending_.end(), [&](const auto& entry) {
    return entry.second.browser->GetIdentifier() == browser->GetIdentifier();
  });
}

void MessageRouterBrowserSide::Answer(int64_t query_id, bool success, int code,
                                      const std::string& text) {
  Answer(query_id, success, code, TextView{text, nullptr});
}

void MessageRouterBrowserSide::Answer(int64_t query_id, bool success, int code,
                                      const TextView& text) {
  assert(hooks_.on_ui_thread());
  auto it = pending_.find(query_id);
  if (it == pending_.end()) return;
  // A failure ends even a persistent query; a success ends only a non-persistent one. The entry is
  // copied and erased before sending, so a repeated answer finds nothing.
  const bool done = !success || !it->second.persistent;
  Pending pending = it->second;
  if (done) pending_.erase(it);
  SendAnswer(pending, success, code, text, done);
}

void MessageRouterBrowserSide::SendAnswer(const Pending& pending, bool success, int code,
                                          const TextView& text, bool done) {
  // The one place every answer passes: whatever bytes a handler quoted, the
  // page gets valid UTF-8.
  std::string repaired;
  // For valid text repaired stays empty, and the handler's view goes on together with its keeper.
  // A repaired text lives in this local, so the view of it holds until SendProcessMessage has
  // returned.
  if (!IsValidUtf8Text(text.text)) repaired = ReplaceInvalidUtf8(text.text);
  ProcessMessage message{kAnswerMessage,
                         {pending.frame_id, pending.request_id, success, static_cast<int64_t>(code),
                          repaired.empty() ? text : TextView{repaired, nullptr}, done}};
  pending.browser->SendProcessMessage(message);
}

void MessageRouterBrowserSide::CancelWhere(const std::function<bool(const Pending&)>& match) {
  // Matches leave pending_ first, and only then are the handlers told: OnQueryCanceled may call
  // into the router and change the map, which could break a loop still walking it. The map is
  // ordered by id, so the oldest query is told first.
  std::vector<std::pair<int64_t, Pending>> canceled;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (match(it->second)) {
      canceled.emplace_back(it->first, std::move(it->second));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [query_id, pending] : canceled) {
    if (pending.handler) pending.handler->OnQueryCanceled(pending.browser, pending.frame, query_id);
  }
}

}  // namespace engine
