#include "host/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace host {
namespace {

void RunPendingTasks() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(MessageWindowTest, OnlyTheQuitCommandEndsTheLoop) {
  MessageWindow window;
  window.PostCommand(104);
  window.PostCommand(kQuitCommandId + 1);
  RunPendingTasks();
  EXPECT_FALSE(window.quit_requested());
  window.PostCommand(kQuitCommandId);
  // Posted, not run at once: the loop's owner acts on its next turn.
  EXPECT_FALSE(window.quit_requested());
  RunPendingTasks();
  EXPECT_TRUE(window.quit_requested());
}

}  // namespace
}  // namespace host
