// The dashboard's poll period: kept in the user's settings file across
// handler lifetimes, only the offered periods accepted.
#include "app/poll_period_handler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/testing/fake_browser.h"
#include "engine/testing/hostile_arguments.h"
#include "platform/testing/temp_folder.h"

namespace app {
namespace {

using engine::testing::Answer;
using engine::testing::FakeBrowser;
using engine::testing::RecordingCallback;

// Sends one request and returns its first answer. The codes -100 (not taken) and -101 (taken but
// unanswered) are made up here, apart from the handler's own codes 1 and 2, so a test can tell the
// cases apart.
Answer Ask(const std::string& request, const std::string& page = "vokra://webapp/device.html") {
  PollPeriodHandler handler;  // a new one each time, as after a restart
  auto browser = std::make_shared<FakeBrowser>(page);
  auto callback = std::make_shared<RecordingCallback>();
  if (!handler.OnQuery(browser, browser->GetMainFrame(), 1, request, false, callback)) {
    return {false, -100, "not taken"};
  }
  return callback->answers().empty() ? Answer{false, -101, "no answer"} : callback->answers()[0];
}

TEST(PollPeriodHandler, KeepsAnOfferedPeriodForTheUser) {
  platform::testing::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  // Set before the first query, so that the reads and writes below use an empty private folder;
  // the first read therefore gives the default.
  setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);

  EXPECT_EQ(Ask("PollPeriodRead").text, "1000");
  Answer written = Ask(R"(PollPeriodWrite:{"ms":500})");
  EXPECT_TRUE(written.success);
  EXPECT_EQ(Ask("PollPeriodRead").text, "500");

  // One case per check: an integer that is not offered, a string, a fraction, no JSON at all, and
  // an array instead of an object.
  for (const char* bad : {R"({"ms":750})", R"({"ms":"2000"})", R"({"ms":2000.5})", "", "[5000]"}) {
    Answer refused = Ask(std::string("PollPeriodWrite:") + bad);
    EXPECT_FALSE(refused.success) << bad;
    EXPECT_EQ(refused.code, 1) << bad;
  }
  // The refused writes must not have replaced the 500 saved before them.
  EXPECT_EQ(Ask("PollPeriodRead").text, "500");
  // Pages outside the web application do not reach it.
  EXPECT_EQ(Ask("PollPeriodRead", "https://example.org/").code, -100);
}

// Tests the fallback without a settings file; 999 and 10000 show that a value is neither rounded
// nor clamped to the nearest offered one.
TEST(PollPeriodHandler, StoredValuesThatAreNotOfferedFallBackToOneSecond) {
  for (int stored : {500, 1000, 2000, 5000}) EXPECT_EQ(OfferedPollPeriod(stored), stored);
  for (int stored : {0, -1, 250, 999, 10000}) EXPECT_EQ(OfferedPollPeriod(stored), 1000);
}

// No private folder is set up here: a refusal comes before the settings are written, so nothing
// should be stored.
TEST(PollPeriodHandler, HostileArgumentsAreRefusedWithoutACrash) {
  // The hostile text replaces %, once as the whole argument and once as the value of "ms".
  for (const char* wrap : {"%", R"({"ms":%})"}) {
    for (const auto& hostile : engine::testing::HostileArguments(wrap)) {
      SCOPED_TRACE(std::string(wrap) + " " + hostile.name);
      Answer refused = Ask("PollPeriodWrite:" + hostile.text);
      EXPECT_FALSE(refused.success);
      EXPECT_EQ(refused.code, 1);
    }
  }
}

}  // namespace
}  // namespace app
