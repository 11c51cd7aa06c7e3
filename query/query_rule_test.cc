/*
 * Checks which frame URLs are accepted and how a request splits into command and argument.
 */
#include "query/query_rule.h"

#include <gtest/gtest.h>

#include <array>

#include "engine/testing/fake_browser.h"

namespace query {
namespace {

TEST(QueryRule, AcceptsOnlyFramesUnderTheWebapp) {
  struct Case {
    const char* url;
    bool accepted;
  } cases[] = {
      {"vokra://webapp/connections.html", true},
      {"vokra://webapp/", true},
      {"vokra://webapp", false},
      {"VOKRA://webapp/connections.html", false},
      {"vokra://Webapp/x.html", false},
      {"http://vokra/webapp/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    engine::testing::FakeFrame frame(c.url);
    EXPECT_EQ(IsWebappFrame(frame), c.accepted) << c.url;
  }
}

TEST(QueryRule, ArgumentIsEverythingAfterTheFirstColon) {
  EXPECT_EQ(QueryArgument("CheckFirstRun"), "");
  EXPECT_EQ(QueryArgument("CheckFirstRun:"), "");
  // The second colon belongs to the argument and must survive.
  EXPECT_EQ(QueryArgument(R"(ExecuteQuery:{"query":"a:b"})"), R"({"query":"a:b"})");
}

TEST(QueryRule, LeadingTextMatchInListedOrder) {
  constexpr std::array<std::string_view, 3> names = {"DeviceReadValuesSafe", "DeviceReadValues",
                                                     "ExecuteQuery"};
  // This request begins with both DeviceReadValues names; the longer one wins only because it is
  // listed first.
  EXPECT_EQ(MatchCommand("DeviceReadValuesSafe:{}", names), 0);
  EXPECT_EQ(MatchCommand("DeviceReadValues:{}", names), 1);
  // Only leading text is compared, so extra characters after a name still match.
  EXPECT_EQ(MatchCommand("DeviceReadValuesX", names), 1);
  EXPECT_EQ(MatchCommand("ExecuteQueryMore:{}", names), 2);
  // A request shorter than a name does not match it.
  EXPECT_EQ(MatchCommand("Execute", names), -1);
  EXPECT_EQ(MatchCommand("", names), -1);
}

}  // namespace
}  // namespace query
