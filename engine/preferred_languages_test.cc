/*
 * Checks that PreferredLanguages() turns the locale in the environment into language tags, trying
 * several LC_ALL values one after another in one process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/engine.h"

namespace engine {
namespace {

TEST(PreferredLanguages, LocaleBecomesLanguageTags) {
  struct Case {
    const char* lc_all;
    const char* first;
  } cases[] = {
      {"de_DE.UTF-8", "de-DE"},
      {"C", "en-US"},  // no language at all: still a valid tag for the pages
      {"POSIX", "en-US"},
  };
  for (const auto& c : cases) {
    // In gettext's lookup order LANGUAGE outranks LC_ALL, so a value inherited from the shell
    // could decide the first tag.
    setenv("LANGUAGE", "", 1);
    setenv("LC_ALL", c.lc_all, 1);
    std::vector<std::string> languages = PreferredLanguages();
    ASSERT_FALSE(languages.empty()) << c.lc_all;
    EXPECT_EQ(languages.front(), c.first) << c.lc_all;
    for (const std::string& tag : languages) {
      EXPECT_EQ(tag.find_first_of("._@"), std::string::npos) << tag;
      EXPECT_NE(tag, "C");
    }
  }
}

}  // namespace
}  // namespace engine
