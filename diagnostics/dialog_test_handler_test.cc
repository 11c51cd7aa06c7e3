/*
 * Checks which dialog a page request opens, when and how it is answered, and which pages are
 * declined. Send hands a request to the handler as if it came from a page at the given URL.
 * FakeRunner keeps the dialog request together with its completion function, and a test calls that
 * function later to play the user's choice. The answers of one test gather in a single recording
 * callback.
 */
#include "diagnostics/dialog_test_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/testing/fake_browser.h"

namespace diagnostics {
namespace {

constexpr char kOrigin[] = "vokra://tests/";

// Remembers each dialog and lets the test dismiss it later.
class FakeRunner : public FileDialogRunner {
 public:
  void Run(const std::shared_ptr<engine::Browser>&, const FileDialogRequest& request,
           std::function<void(const std::vector<std::string>&)> done) override {
    // Both vectors grow together, so requests[i] and pending[i] belong to the same dialog.
    requests.push_back(request);
    pending.push_back(std::move(done));
  }
  std::vector<FileDialogRequest> requests;
  std::vector<std::function<void(const std::vector<std::string>&)>> pending;
};

class DialogTestHandlerTest : public ::testing::Test {
 protected:
  // Each call makes a new browser but passes the same callback_, so answers add up over several
  // calls in one test.
  bool Send(const std::string& request, const std::string& url = "vokra://tests/dialogs.html") {
    auto browser = std::make_shared<engine::testing::FakeBrowser>(url);
    return handler_.OnQuery(browser, browser->GetMainFrame(), 1, request, false, callback_);
  }

  // Must stay declared before handler_, whose initializer copies this pointer; members are
  // initialized in declaration order.
  std::shared_ptr<FakeRunner> runner_ = std::make_shared<FakeRunner>();
  DialogTestHandler handler_{kOrigin, runner_};
  std::shared_ptr<engine::testing::RecordingCallback> callback_ =
      std::make_shared<engine::testing::RecordingCallback>();
};

TEST_F(DialogTestHandlerTest, EachRequestShowsItsDialog) {
  struct Case {
    const char* request;
    FileDialogMode mode;
    const char* title;
    const char* default_name;
  } cases[] = {
      {"DialogTest.FileOpen", FileDialogMode::kOpen, "My Open Dialog", "test.txt"},
      {"DialogTest.FileOpenMultiple", FileDialogMode::kOpenMultiple, "My Open Multiple Dialog", ""},
      {"DialogTest.FileSave", FileDialogMode::kSave, "My Save Dialog", "test.txt"},
  };
  for (const Case& c : cases) ASSERT_TRUE(Send(c.request)) << c.request;
  ASSERT_EQ(runner_->requests.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const FileDialogRequest& shown = runner_->requests[i];
    EXPECT_EQ(shown.mode, cases[i].mode);
    EXPECT_EQ(shown.title, cases[i].title);
    EXPECT_EQ(shown.default_file_name, cases[i].default_name);
    EXPECT_EQ(shown.accept_filters, (std::vector<std::string>{"text/*", ".log", ".patch"}));
  }
  EXPECT_EQ(callback_->count(), 0u) << "answers only when the dialog is dismissed";
}

TEST_F(DialogTestHandlerTest, AnswersWithChosenPathsJoinedOrEmptyOnCancel) {
  ASSERT_TRUE(Send("DialogTest.FileOpenMultiple"));
  runner_->pending[0]({"/home/u/a.txt", "/home/u/b.log"});
  ASSERT_TRUE(Send("DialogTest.FileOpen"));
  // The second Send stored its function at index 1; the empty list stands for a cancelled dialog.
  runner_->pending[1]({});
  const auto answers = callback_->answers();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].success);
  EXPECT_EQ(answers[0].text, "/home/u/a.txt|/home/u/b.log");
  EXPECT_TRUE(answers[1].success);
  EXPECT_EQ(answers[1].text, "");
}

TEST_F(DialogTestHandlerTest, UnknownRequestOfThePageIsTakenWithoutDialogOrAnswer) {
  // Begins with a known name, so this shows that the whole request must match; the next one shows
  // that case counts.
  EXPECT_TRUE(Send("DialogTest.FileOpenX"));
  EXPECT_TRUE(Send("DialogTest.fileopen"));
  EXPECT_TRUE(runner_->requests.empty());
  EXPECT_EQ(callback_->count(), 0u);
}

TEST_F(DialogTestHandlerTest, DeclinesRequestsFromOtherPages) {
  EXPECT_FALSE(Send("DialogTest.FileOpen", "vokra://webapp/connections.html"));
  // Right origin but another page: the path begins with "window", not "dialogs".
  EXPECT_FALSE(Send("DialogTest.FileOpen", "vokra://tests/window.html"));
  EXPECT_FALSE(Send("DialogTest.FileOpen", "https://example.com/dialogs.html"));
  EXPECT_TRUE(runner_->requests.empty());
}

}  // namespace
}  // namespace diagnostics
