/*
 * Drives the router with a fake browser that records outgoing messages and with two handlers that
 * claim requests by prefix. The fixture makes the test's thread the UI thread and stores posted
 * tasks, so answers from another thread wait until RunPosted. Query builds the message a page
 * would send; tests then answer through the callbacks kept by the handler and inspect what the
 * browser was sent. The handlers keep callbacks after an answer or cancellation, which lets tests
 * check that late calls have no effect.
 */
#include "engine/message_router_browser.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "engine/query_frame.h"
#include "engine/testing/fake_browser.h"

namespace engine {
namespace {

using testing::FakeBrowser;

// A browser that keeps what the router sends to its web process.
class MessageBrowser : public FakeBrowser {
 public:
  explicit MessageBrowser(int id) : FakeBrowser("vokra://webapp/connections.html", id) {}
  void SendProcessMessage(const ProcessMessage& message) override {
    sent.push_back(OwnedCopy(message));
  }
  std::vector<ProcessMessage> sent;
};

// Takes requests that begin with its prefix and keeps their callbacks.
class PrefixHandler : public QueryHandler {
 public:
  explicit PrefixHandler(std::string prefix) : prefix_(std::move(prefix)) {}
  bool OnQuery(std::shared_ptr<Browser>, std::shared_ptr<Frame> frame, int64_t query_id,
               const std::string& request, bool, QueryCallbackPtr callback) override {
    // Counted before the prefix is tested, so declined requests are included.
    ++offered;
    // A request shorter than the prefix compares as unequal and is declined too.
    if (request.compare(0, prefix_.size(), prefix_) != 0) return false;
    last_request = request;
    last_frame_url = frame->GetURL();
    callbacks[query_id] = callback;
    last_query_id = query_id;
    return true;
  }
  void OnQueryCanceled(std::shared_ptr<Browser>, std::shared_ptr<Frame>, int64_t id) override {
    canceled.push_back(id);
  }
  std::string prefix_;
  int offered = 0;
  std::string last_request, last_frame_url;
  int64_t last_query_id = 0;
  std::map<int64_t, QueryCallbackPtr> callbacks;
  std::vector<int64_t> canceled;
};

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RouterThreadHooks hooks;
    ui_thread_ = std::this_thread::get_id();
    hooks.on_ui_thread = [this] { return std::this_thread::get_id() == ui_thread_; };
    // Tasks may come from a worker thread, hence the lock.
    hooks.post_to_ui = [this](std::function<void()> task) {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_.push_back(std::move(task));
    };
    router_ = MessageRouterBrowserSide::Create(std::move(hooks));
    // Registration order is offering order: app_ sees each query before db_.
    router_->AddHandler(&app_, false);
    router_->AddHandler(&db_, false);
  }

  // Sends a query message as the web process would.
  void Query(const std::shared_ptr<MessageBrowser>& browser, int64_t frame_id, int64_t request_id,
             const std::string& request, bool persistent = false,
             const std::string& url = "vokra://webapp/connections.html") {
    // The order of arguments must match what HandleQuery reads. Frame 1 stands for the main frame
    // throughout these tests.
    ProcessMessage message{kQueryMessage,
                           {frame_id, url, frame_id == 1, request_id, request, persistent}};
    ASSERT_TRUE(router_->OnProcessMessageReceived(browser, message));
  }

  void RunPosted() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Swapped out under the lock and run without it, so a task may post another without a
      // deadlock.
      tasks.swap(posted_);
    }
    for (auto& task : tasks) task();
  }

  // Checks one answer message: frame, request id, success, code, text, done.
  static void ExpectAnswer(const ProcessMessage& m, int64_t request_id, bool success, int code,
                           const std::string& text, bool done) {
    EXPECT_EQ(m.name, kAnswerMessage);
    EXPECT_EQ(m.GetInt(1), request_id);
    EXPECT_EQ(m.GetBool(2), success);
    EXPECT_EQ(m.GetInt(3), code);
    EXPECT_EQ(m.GetString(4), text);
    EXPECT_EQ(m.GetBool(5), done);
  }

  std::thread::id ui_thread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  PrefixHandler app_{"CheckFirstRun"};
  PrefixHandler db_{"Execute"};
  std::shared_ptr<MessageRouterBrowserSide> router_;
  std::shared_ptr<MessageBrowser> browser_ = std::make_shared<MessageBrowser>(1);
};

TEST_F(RouterTest, UnclaimedQueryFailsWithCancellationAnswer) {
  // Matches neither prefix, so both handlers decline and the router answers by itself.
  Query(browser_, 1, 7, "NoSuchCommand:{}");
  EXPECT_EQ(app_.offered, 1);
  EXPECT_EQ(db_.offered, 1);
  ASSERT_EQ(browser_->sent.size(), 1u);
  ExpectAnswer(browser_->sent[0], 7, false, -1, "The query has been canceled", true);
  EXPECT_EQ(router_->GetPendingQueryCount(nullptr), 0u);
}

TEST_F(RouterTest, FirstTakingHandlerOwnsQueryAndSeesFrameAndExactBytes) {
  // The explicit length carries the NUL inside the request through, which a plain C string would
  // cut.
  const std::string request("ExecuteQuery:{\"sql\":\"a\0b\"}", 27);
  Query(browser_, 1, 3, request);
  // The first handler was asked and declined before db_ took the query.
  EXPECT_EQ(app_.offered, 1);
  EXPECT_EQ(db_.last_request, request);
  EXPECT_EQ(db_.last_frame_url, "vokra://webapp/connections.html");
  EXPECT_TRUE(browser_->sent.empty());
  db_.callbacks[db_.last_query_id]->Success(std::string("x\0y", 3));
  ASSERT_EQ(browser_->sent.size(), 1u);
  ExpectAnswer(browser_->sent[0], 3, true, 0, std::string("x\0y", 3), true);
}

// Failure texts quote bytes from outside (a parity letter, a port name, a
// device's text): whatever a handler answers, the page gets valid UTF-8.
TEST_F(RouterTest, AnswersReachThePageAsValidUtf8) {
  // Each invalid byte becomes its own U+FFFD, the bytes EF BF BD. The surrogate ED A0 80 thus
  // turns into three of them, nine bytes, and the three-byte text with a NUL and FE grows to five.
  // Valid sequences, the four-byte one included, pass unchanged.
  const struct {
    const char* name;
    std::string sent;
    std::string received;
  } cases[] = {
      {"plain text", "Parity 'E' is fine", "Parity 'E' is fine"},
      {"a lone lead byte", "Parity '\xC3' is not one of N, E or O",
       "Parity '\xEF\xBF\xBD' is not one of N, E or O"},
      {"a byte that is never UTF-8", "port \xFF", "port \xEF\xBF\xBD"},
      {"an encoded surrogate", "a\xED\xA0\x80z", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"an overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a cut-off letter at the end", "gr\xC3\xBC\xC3", "gr\xC3\xBC\xEF\xBF\xBD"},
      {"a NUL byte next to a bad one", std::string("a\0\xFE", 3),
       std::string("a\0\xEF\xBF\xBD", 5)},
      {"a four-byte letter", "\xF0\x9F\x94\x8C", "\xF0\x9F\x94\x8C"},
  };
  int64_t request_id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool success : {true, false}) {
      // Cleared on each turn, so index 0 is the answer to the query just sent.
      browser_->sent.clear();
      // These queries are not persistent and end with one answer, so each outcome needs a new one.
      Query(browser_, 1, ++request_id, "ExecuteQuery:{}");
      auto& callback = db_.callbacks[db_.last_query_id];
      if (success) {
        callback->Success(c.sent);
      } else {
        callback->Failure(0, c.sent);
      }
      ASSERT_EQ(browser_->sent.size(), 1u);
      ExpectAnswer(browser_->sent[0], request_id, success, 0, c.received, true);
    }
  }
}

TEST_F(RouterTest, NonPersistentQueryAnswersOnce) {
  Query(browser_, 1, 1, "CheckFirstRun");
  auto callback = app_.callbacks[app_.last_query_id];
  callback->Success("first");
  // The query left the pending map with the first answer, so this and the failure after it find
  // nothing.
  callback->Success("second");
  callback->Failure(0, "late");
  ASSERT_EQ(browser_->sent.size(), 1u);
  EXPECT_EQ(browser_->sent[0].GetString(4), "first");
}

TEST_F(RouterTest, PersistentQueryStaysOpenUntilFailure) {
  Query(browser_, 1, 2, "CheckFirstRun", /*persistent=*/true);
  auto callback = app_.callbacks[app_.last_query_id];
  callback->Success("one");
  callback->Success("two");
  // Two successes have gone out and the query still counts as pending.
  EXPECT_EQ(router_->GetPendingQueryCount(browser_.get()), 1u);
  callback->Failure(5, "stop");
  callback->Success("ignored");
  ASSERT_EQ(browser_->sent.size(), 3u);
  // The second success has done as false; the failure in the next check closes the query with
  // true.
  ExpectAnswer(browser_->sent[1], 2, true, 0, "two", false);
  ExpectAnswer(browser_->sent[2], 2, false, 5, "stop", true);
  EXPECT_EQ(router_->GetPendingQueryCount(nullptr), 0u);
}

TEST_F(RouterTest, AnswerFromWorkerThreadWaitsForUiThread) {
  Query(browser_, 1, 4, "ExecuteSelectQuery:{}");
  auto callback = db_.callbacks[db_.last_query_id];
  std::thread worker([&] { callback->Success("rows"); });
  // Joined before the check, so an empty list shows that the answer waits for the UI thread and
  // not that the worker was slow.
  worker.join();
  EXPECT_TRUE(browser_->sent.empty());
  RunPosted();
  ASSERT_EQ(browser_->sent.size(), 1u);
  ExpectAnswer(browser_->sent[0], 4, true, 0, "rows", true);
}

TEST_F(RouterTest, CancelMessagesTellTheOwnerAndDropLaterAnswers) {
  Query(browser_, 1, 10, "CheckFirstRun");
  const int64_t first = app_.last_query_id;
  // Two queries share frame 2, so that one cancel message has to catch both.
  Query(browser_, 2, 11, "CheckFirstRun");
  Query(browser_, 2, 12, "CheckFirstRun");
  // Cancel one query by id, then everything left in frame 2.
  router_->OnProcessMessageReceived(browser_, {kCancelMessage, {int64_t{1}, int64_t{10}}});
  EXPECT_EQ(app_.canceled, std::vector<int64_t>{first});
  router_->OnProcessMessageReceived(browser_, {kCancelMessage, {int64_t{2}, kCancelAllInFrame}});
  // One cancelled by its id and two with their frame.
  EXPECT_EQ(app_.canceled.size(), 3u);
  // The callback still exists, but its query is no longer pending, so nothing is sent.
  app_.callbacks[first]->Success("too late");
  EXPECT_TRUE(browser_->sent.empty());
}

TEST_F(RouterTest, RemovedSubframeLosesItsPersistentQueryAndTheMainFrameKeepsIts) {
  Query(browser_, 1, 20, "CheckFirstRun", true);
  const int64_t main_query = app_.last_query_id;
  Query(browser_, 7, 21, "CheckFirstRun", true);
  const int64_t frame_query = app_.last_query_id;
  router_->OnProcessMessageReceived(browser_, CancelAllInFrameMessage(7));
  EXPECT_EQ(app_.canceled, std::vector<int64_t>{frame_query});
  EXPECT_EQ(router_->GetPendingQueryCount(browser_.get()), 1u);
  app_.callbacks[frame_query]->Success("too late");
  // The main frame's query was not matched by frame 7, so its callback still reaches the page.
  app_.callbacks[main_query]->Success("still open");
  ASSERT_EQ(browser_->sent.size(), 1u);
  ExpectAnswer(browser_->sent[0], 20, true, 0, "still open", false);
}

TEST_F(RouterTest, NavigationCloseAndCrashCancelOnlyThatBrowser) {
  auto other = std::make_shared<MessageBrowser>(2);
  Query(browser_, 1, 1, "CheckFirstRun");
  Query(browser_, 5, 2, "CheckFirstRun");
  // Same frame and request id as the first query, so just the browser's id tells them apart.
  Query(other, 1, 1, "CheckFirstRun");
  // A subframe navigation cancels only that frame's queries.
  router_->OnBeforeBrowse(browser_, std::make_shared<QueryFrame>(5, "vokra://webapp/x", false));
  // Frame 5 lost its query; the one in frame 1 remains.
  EXPECT_EQ(router_->GetPendingQueryCount(browser_.get()), 1u);
  router_->OnBeforeBrowse(browser_, browser_->GetMainFrame());
  EXPECT_EQ(router_->GetPendingQueryCount(browser_.get()), 0u);
  EXPECT_EQ(router_->GetPendingQueryCount(other.get()), 1u);
  router_->OnRenderProcessTerminated(other);
  EXPECT_EQ(router_->GetPendingQueryCount(nullptr), 0u);
  // One each from the subframe navigation, the main-frame navigation and the ended web process.
  EXPECT_EQ(app_.canceled.size(), 3u);
  Query(browser_, 1, 3, "CheckFirstRun");
  router_->OnBeforeClose(browser_);
  EXPECT_EQ(app_.canceled.size(), 4u);
  // Cancelling told the handler four times and sent the page nothing.
  EXPECT_TRUE(browser_->sent.empty());
}

TEST_F(RouterTest, RemovedHandlerIsNoLongerOfferedQueries) {
  Query(browser_, 1, 1, "CheckFirstRun");
  EXPECT_TRUE(router_->RemoveHandler(&app_));
  // The second removal finds no such handler and returns false.
  EXPECT_FALSE(router_->RemoveHandler(&app_));
  EXPECT_EQ(app_.canceled.size(), 1u);
  Query(browser_, 1, 2, "CheckFirstRun");
  // Still the count from before the removal; db_ alone was offered the second query and declined
  // it, hence the cancellation answer.
  EXPECT_EQ(app_.offered, 1);
  ASSERT_EQ(browser_->sent.size(), 1u);
  ExpectAnswer(browser_->sent[0], 2, false, -1, "The query has been canceled", true);
  // A handler already registered is refused, whatever position is asked for.
  EXPECT_FALSE(router_->AddHandler(&db_, true));
}

TEST_F(RouterTest, OtherMessagesAreNotTaken) {
  // Neither a query nor a cancel message, so the router returns false and leaves it to the caller.
  EXPECT_FALSE(router_->OnProcessMessageReceived(browser_, {kFocusedNodeChangedMessage, {true}}));
}

}  // namespace
}  // namespace engine
