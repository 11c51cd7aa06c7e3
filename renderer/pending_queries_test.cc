/*
 * Checks who can find a waiting query and when its callbacks are released. Ask puts two callbacks
 * in the table and keeps only weak pointers to them, so Released turns true once the table, their
 * last owner, has dropped both. The cases forget a frame, a single query and a whole page.
 */
#include "renderer/pending_queries.h"

#include <gtest/gtest.h>

#include <memory>

namespace renderer {
namespace {

// Callbacks are shared pointers here, so a test sees when the table lets go.
using Callback = std::shared_ptr<int>;
using Table = PendingQueries<Callback>;

struct Asked {
  int64_t id;
  std::weak_ptr<int> on_success;
  std::weak_ptr<int> on_failure;
};

// The local shared pointers end with this function, which leaves the table as the only owner.
Asked Ask(Table& table, uint64_t page, uint64_t frame, bool persistent = true) {
  auto success = std::make_shared<int>(1);
  auto failure = std::make_shared<int>(2);
  const int64_t id = table.Add({page, frame, persistent, success, failure});
  return {id, success, failure};
}

bool Released(const Asked& asked) {
  return asked.on_success.expired() && asked.on_failure.expired();
}

TEST(PendingQueriesTest, RemovedFrameReleasesOnlyItsOwnCallbacks) {
  Table table;
  const Asked main = Ask(table, 1, 10);
  const Asked removed = Ask(table, 1, 11);
  const Asked removed_too = Ask(table, 1, 11, false);
  // Same frame id as the removed one but on page 2, so matching by frame id alone would fail the
  // test.
  const Asked other_page = Ask(table, 2, 11);
  EXPECT_TRUE(table.ForgetFrame(1, 11));
  EXPECT_TRUE(Released(removed));
  EXPECT_TRUE(Released(removed_too));
  EXPECT_FALSE(Released(main));
  EXPECT_FALSE(Released(other_page));
  EXPECT_EQ(table.Find(removed.id, 1, 11), nullptr);
  ASSERT_NE(table.Find(main.id, 1, 10), nullptr);
  // Nothing left in the frame: no cancel needs to go to the browser.
  EXPECT_FALSE(table.ForgetFrame(1, 11));
}

TEST(PendingQueriesTest, AnswersAndCancelsFindOnlyTheAskingFrame) {
  Table table;
  const Asked asked = Ask(table, 1, 10);
  EXPECT_EQ(table.Find(asked.id, 1, 99), nullptr);
  EXPECT_EQ(table.Find(asked.id, 2, 10), nullptr);
  // Ids count up from 1, so the id after the only one given out is still unknown.
  EXPECT_EQ(table.Find(asked.id + 1, 1, 10), nullptr);
  const Table::Query* query = table.Find(asked.id, 1, 10);
  ASSERT_NE(query, nullptr);
  EXPECT_TRUE(query->persistent);
  EXPECT_GT(asked.id, 0);
  EXPECT_NE(Ask(table, 1, 10).id, asked.id);
  table.Forget(asked.id);
  EXPECT_TRUE(Released(asked));
}

TEST(PendingQueriesTest, ClosedPageReleasesEveryFrameOfIt) {
  Table table;
  const Asked a = Ask(table, 1, 10);
  const Asked b = Ask(table, 1, 11);
  const Asked kept = Ask(table, 2, 10);
  table.ForgetPage(1);
  EXPECT_TRUE(Released(a));
  EXPECT_TRUE(Released(b));
  EXPECT_FALSE(Released(kept));
  EXPECT_EQ(table.size(), 1u);
}

}  // namespace
}  // namespace renderer
