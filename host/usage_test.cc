#include "host/usage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

struct Answer {
  std::optional<int> code;
  std::string text;
};

Answer RunBrellwick(std::vector<const char*> args) {
  args.insert(args.begin(), "brellwick");
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  Answer answer{AnswerInformationSwitch(static_cast<int>(args.size()), args.data(), out), ""};
  // Closing the stream brings buffer and size up to date, so it must come before they are read.
  // The buffer then belongs to the caller and is freed below.
  std::fclose(out);
  answer.text.assign(buffer, size);
  free(buffer);
  return answer;
}

TEST(UsageTest, HelpListsEveryUserSwitchAndEndsWithCodeZero) {
  for (const char* spelling : {"--help", "-h"}) {
    Answer answer = RunBrellwick({"--automation", spelling});
    ASSERT_EQ(answer.code, 0) << spelling;
    for (const char* line :
         {"Usage: brellwick", "--help", "--version", "--multi-threaded-message-loop",
          "--mouse-cursor-change-disabled", "man brellwick"}) {
      EXPECT_NE(answer.text.find(line), std::string::npos) << spelling << " lacks " << line;
    }
    // Engine internals stay in the man page.
    EXPECT_EQ(answer.text.find("off-screen"), std::string::npos);
    // The switch is described by what it does, not by its side effect.
    const size_t loop = answer.text.find("--multi-threaded-message-loop");
    EXPECT_NE(answer.text.find("main loop", loop), std::string::npos) << answer.text;
  }
}

TEST(UsageTest, VersionPrintsThePackageVersionAndNoOtherRelease) {
  Answer answer = RunBrellwick({"--version"});
  ASSERT_EQ(answer.code, 0);
  EXPECT_EQ(answer.text, std::string("brellwick (Tolvastra) ") + TOLVASTRA_VERSION +
                             "\nTolvastra Soft Starter Configurator\n");
}

TEST(UsageTest, OtherSwitchesStartTheProgramAndPrintNothing) {
  // Near misses: a longer name, a switch after "--", and a switch name used as a value.
  const std::vector<std::vector<const char*>> cases = {
      {}, {"--automation"}, {"--helpful"}, {"--", "--help"}, {"--cache-path=--version"}};
  for (const auto& args : cases) {
    Answer answer = RunBrellwick(args);
    EXPECT_FALSE(answer.code.has_value()) << (args.empty() ? "" : args.back());
    EXPECT_TRUE(answer.text.empty());
  }
}

}  // namespace
}  // namespace host
