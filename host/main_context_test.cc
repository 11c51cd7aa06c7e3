/*
 * Feeds made-up argument lists through the two free functions that read switches. The MainContext
 * singleton stays out of it, because its cached state would leak from one test into the next.
 */
#include "host/main_context.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// The first element stands for the program name, as in argv.
engine::Settings SettingsFor(const std::vector<std::string>& argv) {
  engine::Settings settings;
  FillEngineSettings(*engine::CommandLine::FromArgv(argv), &settings);
  return settings;
}

TEST(MainContextTest, NoSwitchesGiveDefaults) {
  engine::Settings settings = SettingsFor({"brellwick"});
  EXPECT_FALSE(settings.multi_threaded_message_loop);
  EXPECT_EQ(settings.cache_path, "");
  EXPECT_FALSE(settings.windowless_rendering_enabled);
  EXPECT_FALSE(settings.automation_allowed);
  EXPECT_EQ(OffScreenFrameRate(*engine::CommandLine::FromArgv({"brellwick"})), 0);
}

TEST(MainContextTest, SwitchesSetTheirSettings) {
  engine::Settings settings =
      SettingsFor({"brellwick", "--multi-threaded-message-loop", "--cache-path=/tmp/c",
                   "--off-screen-rendering-enabled", "--automation"});
  EXPECT_TRUE(settings.multi_threaded_message_loop);
  EXPECT_EQ(settings.cache_path, "/tmp/c");
  EXPECT_TRUE(settings.windowless_rendering_enabled);
  EXPECT_TRUE(settings.automation_allowed);
  // A cache-path switch without "=" leaves the path empty, the same result as no switch.
  EXPECT_EQ(SettingsFor({"brellwick", "--cache-path"}).cache_path, "");
}

TEST(MainContextTest, FrameRateReadsLeadingDigits) {
  auto rate = [](const char* arg) {
    return OffScreenFrameRate(*engine::CommandLine::FromArgv({"brellwick", arg}));
  };
  EXPECT_EQ(rate("--off-screen-frame-rate=60"), 60);
  // No leading digit reads as 0, so the caller cannot tell it from an absent switch; "30fps" stops
  // at the "f" and gives 30.
  EXPECT_EQ(rate("--off-screen-frame-rate=abc"), 0);
  EXPECT_EQ(rate("--off-screen-frame-rate=30fps"), 30);
}

}  // namespace
}  // namespace host
