#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/first_run.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Points XDG_CONFIG_HOME at a fresh folder for each test.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tolvastra-settings-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern must be a writable buffer;
    // afterwards it holds the real folder name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  void WriteFile(const std::string& text) {
    // The fresh root has no subfolders, and ofstream creates files but not folders.
    fs::create_directories(fs::path(SettingsFilePath()).parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next read. Earlier content is replaced.
    std::ofstream(SettingsFilePath()) << text;
  }
  std::string ReadFile() {
    std::ifstream in(SettingsFilePath());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
};

TEST_F(SettingsTest, PathFollowsConfigHome) {
  EXPECT_EQ(SettingsFilePath(), root_.string() + "/Morvane Controls/Tolvastra/settings.ini");
}

TEST_F(SettingsTest, MissingFileGivesFallbacks) {
  EXPECT_EQ(ReadSettingInt("Access", "Code", 6047), 6047);
  EXPECT_EQ(ReadSettingString("Access", "Name", "x"), "x");
  EXPECT_FALSE(ReadSettingStringIfPresent("Access", "Name").has_value());
  // Reading must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(SettingsFilePath()));
}

TEST_F(SettingsTest, WrittenValuesReadBackAndKeepOthers) {
  ASSERT_TRUE(WriteSettingInt("Access", "Code", 9374));
  ASSERT_TRUE(WriteSettingString("Access", "Name", "a b=c\\d"));
  // The second write to Code must replace 9374 and leave Name, written in between, as it was.
  ASSERT_TRUE(WriteSettingInt("Access", "Code", -12));
  EXPECT_EQ(ReadSettingInt("Access", "Code", 0), -12);
  EXPECT_EQ(ReadSettingString("Access", "Name", ""), "a b=c\\d");
  EXPECT_EQ(ReadSettingString("Other", "Name", "fallback"), "fallback");
}

TEST_F(SettingsTest, InvalidValuesGiveFallback) {
  // "12abc" begins with digits but is no whole number, so the fallback 7 is expected, not 12. An
  // empty value counts as present: the text read gives "" while the integer read falls back.
  WriteFile("[Access]\nCode=12abc\nEmpty=\n");
  EXPECT_EQ(ReadSettingInt("Access", "Code", 7), 7);
  EXPECT_EQ(ReadSettingInt("Access", "Empty", 8), 8);
  EXPECT_EQ(ReadSettingString("Access", "Empty", "x"), "");
}

TEST_F(SettingsTest, UnreadableFileIsNotOverwritten) {
  const std::string garbage = "this is [not a key file\n";
  WriteFile(garbage);
  EXPECT_EQ(ReadSettingInt("Access", "Code", 3), 3);
  EXPECT_FALSE(WriteSettingInt("Access", "Code", 4));
  // The refused write must leave the file byte for byte as it was.
  EXPECT_EQ(ReadFile(), garbage);
}

// A file the program cannot read or write is named with its reason, and one
// that cannot be read is no first run: it may well hold the mark.
TEST_F(SettingsTest, ASettingsFileThatCannotBeReadOrWrittenIsNamedAndNoFirstRun) {
  using Kind = SettingsFileProblem::Kind;
  const std::string folder = root_.string() + "/Morvane Controls";
  const struct {
    const char* what;
    std::function<void()> make;
    Kind kind;
    const char* detail;  // part of the reason
    bool first_run;
  } cases[] = {
      {"missing", [] {}, Kind::kNone, "", true},
      {"fine", [&] { WriteFile("[Access]\nCode=1\n"); }, Kind::kNone, "", true},
      {"not a key file", [&] { WriteFile("this is [not a key file\n"); }, Kind::kUnreadable, "",
       false},
      {"a folder", [] { fs::create_directories(SettingsFilePath()); }, Kind::kUnreadable, "",
       false},
      {"its folder a file", [&] { std::ofstream(folder) << "x"; }, Kind::kUnwritable,
       "Not a directory", true},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder);
    c.make();
    const SettingsFileProblem problem = CheckSettingsFile();
    EXPECT_EQ(problem.kind, c.kind) << c.what;
    EXPECT_EQ(problem.path, SettingsFilePath()) << c.what;
    if (c.kind != Kind::kNone) {
      EXPECT_NE(problem.detail.find(c.detail), std::string::npos)
          << c.what << ": " << problem.detail;
      EXPECT_FALSE(problem.detail.empty()) << c.what;
    }
    EXPECT_EQ(HasRunBefore(), !c.first_run) << c.what;
  }
}

TEST_F(SettingsTest, FirstRunIsRecordedOnce) {
  EXPECT_FALSE(HasRunBefore());
  ASSERT_TRUE(RecordFirstRun());
  EXPECT_TRUE(HasRunBefore());
  EXPECT_NE(ReadFile().find("[Software\\Morvane Controls\\Tolvastra\\WinSparkle]"),
            std::string::npos);
}

TEST_F(SettingsTest, FirstRunMarkNeedsTheRightGroupAndKey) {
  struct Case {
    const char* file;
    bool seen;
  } cases[] = {
      {"[Software\\Morvane Controls\\Tolvastra\\WinSparkle]\nDidRunOnce=\n", true},
      {"[Software\\Morvane Controls\\Tolvastra\\WinSparkle]\nDidRunOnce=yes\n", true},
      {"[Software\\Morvane Controls\\Tolvastra\\WinSparkle]\nDidRunTwice=1\n", false},
      {"[Software\\Morvane Controls\\Tolvastra]\nDidRunOnce=1\n", false},
  };
  // The key's presence is the mark, whatever its value, so an empty one counts. WriteFile replaces
  // the whole file, so no case sees the one before.
  for (const auto& c : cases) {
    WriteFile(c.file);
    EXPECT_EQ(HasRunBefore(), c.seen) << c.file;
  }
}

}  // namespace
}  // namespace platform
