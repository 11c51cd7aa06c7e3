/*
 * Checks how command lines are split into switches and arguments, and how ParseLeadingInt treats
 * blanks, signs, missing digits and overflow. The process-wide command line is left alone.
 */
#include "engine/command_line.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// Puts one argument of each form on the same line, including a switch-like one after "--" that has
// to stay plain.
TEST(CommandLineTest, FlagsValuesAndPlainArguments) {
  auto line =
      CommandLine::FromArgv({"brellwick", "--multi-threaded-message-loop", "--cache-path=/tmp/a=b",
                             "--cache-path2=", "page.html", "--", "--not-a-switch"});
  EXPECT_EQ(line->program(), "brellwick");
  EXPECT_TRUE(line->HasSwitch("multi-threaded-message-loop"));
  EXPECT_EQ(line->GetSwitchValue("multi-threaded-message-loop"), "");
  // Only the first '=' separates name and value.
  EXPECT_EQ(line->GetSwitchValue("cache-path"), "/tmp/a=b");
  EXPECT_TRUE(line->HasSwitch("cache-path2"));
  EXPECT_EQ(line->GetSwitchValue("cache-path2"), "");
  EXPECT_FALSE(line->HasSwitch("off-screen-rendering-enabled"));
  EXPECT_EQ(line->GetSwitchValue("absent"), "");
  EXPECT_FALSE(line->HasSwitch("not-a-switch"));
  EXPECT_EQ(line->arguments(), (std::vector<std::string>{"page.html", "--not-a-switch"}));
}

// Lookup is case-sensitive, and a single dash does not make a switch.
TEST(CommandLineTest, SwitchNamesAreExactAndLastValueWins) {
  auto line = CommandLine::FromArgv({"p", "--Automation", "--frame=1", "--frame=2", "-x"});
  EXPECT_FALSE(line->HasSwitch("automation"));
  EXPECT_EQ(line->GetSwitchValue("frame"), "2");
  EXPECT_FALSE(line->HasSwitch("x"));
}

TEST(CommandLineTest, ParseLeadingIntReadsLikeAtoi) {
  struct Case {
    const char* text;
    int value;
  };
  // The last two inputs exceed the range of int on either side and must stop at its limits. The
  // minimum is written as a subtraction because 2147483648 does not fit an int.
  for (const Case& c :
       {Case{"60", 60}, Case{"  42fps", 42}, Case{"-7", -7}, Case{"+5", 5}, Case{"abc", 0},
        Case{"", 0}, Case{"99999999999", 2147483647}, Case{"-99999999999", -2147483647 - 1}}) {
    EXPECT_EQ(ParseLeadingInt(c.text), c.value) << c.text;
  }
}

}  // namespace
}  // namespace engine
