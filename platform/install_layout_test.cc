#include "platform/install_layout.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/app_paths.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

// A private prefix with a bin/ folder, as a package unpacks it.
class InstallLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    prefix_ = temp_.path();
    ASSERT_TRUE(CreateFolderTree(prefix_ + "/bin"));
  }

  void WriteFile(const std::string& relative) {
    const std::string path = prefix_ + "/" + relative;
    ASSERT_TRUE(CreateFolderTree(path.substr(0, path.rfind('/'))));
    std::ofstream(path) << "<!doctype html>";
  }

  platform::testing::TempFolder temp_;
  std::string prefix_;
};

TEST_F(InstallLayoutTest, InstalledProgramFindsTheWebApplicationInItsDataFolder) {
  WriteFile("share/tolvastra/webapp/connections.html");
  EXPECT_EQ(WebappParentFor(prefix_ + "/bin"), prefix_ + "/share/tolvastra");
  // A trailing separator or a detour through ".." names the same folder.
  EXPECT_EQ(WebappParentFor(prefix_ + "/bin/"), prefix_ + "/share/tolvastra");
  EXPECT_EQ(WebappParentFor(prefix_ + "/share/../bin"), prefix_ + "/share/tolvastra");
}

TEST_F(InstallLayoutTest, WithoutAnInstalledStartPageTheWorkingFolderServes) {
  struct Case {
    const char* name;
    const char* file;  // written below the prefix, or null
  };
  const Case cases[] = {
      {"nothing installed", nullptr},
      {"web application without its start page", "share/tolvastra/webapp/device.html"},
      {"start page of another package", "share/other/webapp/connections.html"},
      {"start page beside the program", "bin/webapp/connections.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file) WriteFile(c.file);
    EXPECT_EQ(WebappParentFor(prefix_ + "/bin"), "");
  }
  EXPECT_EQ(WebappParentFor(""), "");
}

TEST(InstallLayout, TestProgramInTheBuildTreeUsesTheWorkingFolder) {
  // The unit tests run from the build tree, which has no installed layout.
  EXPECT_EQ(WebappParent(), "");
  EXPECT_EQ(InstalledPath("webapp/connections.html"), "webapp/connections.html");
  const std::string self = ExecutableDirectory() + "/app_paths_tests";
  EXPECT_TRUE(g_file_test(self.c_str(), G_FILE_TEST_IS_EXECUTABLE)) << self;
}

}  // namespace
}  // namespace platform
