/*
 * Checks which environment variables PreferSoftwareRendering sets for a window and for off-screen
 * drawing, and which of them a launched program would still see. The fixture clears the variables
 * before a case and restores them after it, so a value set by one case cannot pass for a user's
 * choice in the next. Get reads this process's own environment; LaunchedWith reads the one a
 * launch context hands on after KeepRenderingChoicesFrom.
 */
#include "engine/rendering_mode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace engine {
namespace {

// PreferSoftwareRendering leaves a variable that is already set alone, so each name it writes has
// to be listed here.
const char* const kVariables[] = {"WEBKIT_DISABLE_COMPOSITING_MODE",
                                  "WEBKIT_DISABLE_DMABUF_RENDERER", "GDK_GL",
                                  "WEBKIT_WEB_RENDER_DEVICE_FILE"};

std::optional<std::string> Get(const char* name) {
  const char* value = getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Each case starts from an environment without these variables and leaves
// the test process's own as it found them.
class RenderingModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      saved_[name] = Get(name);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  // An empty optional means the variable was unset, which TearDown restores with unsetenv rather
  // than with an empty string.
  std::map<std::string, std::optional<std::string>> saved_;
};

// The environment a program started from a page would get.
std::optional<std::string> LaunchedWith(const char* name) {
  GAppLaunchContext* context = g_app_launch_context_new();
  KeepRenderingChoicesFrom(context);
  gchar** environment = g_app_launch_context_get_environment(context);
  // The value points into the list, so it is copied before g_strfreev frees it.
  const gchar* value = g_environ_getenv(environment, name);
  std::optional<std::string> result = value ? std::optional<std::string>(value) : std::nullopt;
  g_strfreev(environment);
  g_object_unref(context);
  return result;
}

TEST_F(RenderingModeTest, WindowKeepsGlOutOfItsOwnProcessesButNotOutOfProgramsItStarts) {
  PreferSoftwareRendering(/*off_screen=*/false);
  EXPECT_EQ(Get("GDK_GL"), "disable");  // this process and its web processes
  EXPECT_EQ(Get("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_EQ(Get("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
  EXPECT_TRUE(Get("WEBKIT_WEB_RENDER_DEVICE_FILE").has_value());
  EXPECT_EQ(LaunchedWith("GDK_GL"), std::nullopt);  // a mail program keeps its GL
}

TEST_F(RenderingModeTest, OffScreenKeepsGl) {
  PreferSoftwareRendering(/*off_screen=*/true);
  EXPECT_EQ(Get("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
  for (const char* name :
       {"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_WEB_RENDER_DEVICE_FILE"})
    EXPECT_EQ(Get(name), std::nullopt) << name;
}

TEST_F(RenderingModeTest, ChoicesInTheEnvironmentAreKept) {
  setenv("GDK_GL", "always", 1);
  setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD129", 1);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "0", 1);
  PreferSoftwareRendering(/*off_screen=*/false);
  EXPECT_EQ(Get("GDK_GL"), "always");
  // Only a GDK_GL that PreferSoftwareRendering set itself is removed, so the user's value reaches
  // launched programs.
  EXPECT_EQ(LaunchedWith("GDK_GL"), "always");
  EXPECT_EQ(Get("WEBKIT_WEB_RENDER_DEVICE_FILE"), "/dev/dri/renderD129");
  EXPECT_EQ(Get("WEBKIT_DISABLE_COMPOSITING_MODE"), "0");
}

}  // namespace
}  // namespace engine
