/*
 * Checks the data folder lookup, the choice between per-user and installed files, whole-file
 * reads, folder creation, the chosen language and the built-in test pages against a real file
 * system. The fixture gives each test a private data home and working directory, and the tests
 * write files there before calling the functions. Installed copies are written under the working
 * directory, so those cases rely on no installed web application being found from the test
 * executable's location.
 */
#include "platform/app_paths.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/testing/scoped_environment.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

// Needs a '/' in |path|, since the text before the last one is created as the folder. A failed
// ASSERT leaves only this helper, so the calling test carries on.
void WriteFile(const std::string& path, const std::string& content) {
  ASSERT_TRUE(CreateFolderTree(path.substr(0, path.rfind('/'))));
  std::ofstream out(path, std::ios::binary);
  out << content;
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A private data home (with non-ASCII characters in its name) and a private
// working directory for each test.
class AppPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
    // Not created here, so a test can see which call makes it.
    data_home_ = root_ + "/dätä høme ✓";
    work_ = root_ + "/work";
    ASSERT_TRUE(CreateFolderTree(work_));
    // From here relative names, including those InstalledPath returns unchanged, resolve inside
    // the private folder.
    ASSERT_TRUE(in_work_.emplace(work_).entered());
    data_home_env_.emplace("XDG_DATA_HOME", data_home_);
  }

  std::string UserFile(const std::string& name) {
    return data_home_ + "/Morvane Controls/Tolvastra/" + name;
  }

  // Members are destroyed in reverse order, so the two guards below go before the temporary folder
  // they refer to.
  platform::testing::TempFolder temp_;
  std::optional<platform::testing::ScopedWorkingFolder> in_work_;
  std::optional<platform::testing::ScopedEnvironmentVariable> data_home_env_;
  std::string root_, data_home_, work_;
};

TEST_F(AppPathsTest, AppDataFolderCreatesOnlyTheBaseFolder) {
  ASSERT_FALSE(IsFolder(data_home_));
  EXPECT_EQ(AppDataFolder(), data_home_ + "/Morvane Controls/Tolvastra");
  EXPECT_TRUE(IsFolder(data_home_));
  EXPECT_FALSE(IsFolder(data_home_ + "/Morvane Controls"));
}

TEST_F(AppPathsTest, RelativeDataHomeIsIgnored) {
  // UserDataHome reads the variable on each call, so the change counts at once and the path falls
  // back to the one under home.
  setenv("XDG_DATA_HOME", "relative/place", 1);
  const std::string folder = AppDataFolder();
  EXPECT_EQ(folder.front(), '/');
  EXPECT_EQ(folder.find("relative/place"), std::string::npos);
  EXPECT_NE(folder.find("/.local/share/Morvane Controls/Tolvastra"), std::string::npos);
}

TEST_F(AppPathsTest, LoadAppFilePrefersANonEmptyPerUserCopy) {
  struct Case {
    const char* name;
    std::optional<std::string> per_user, installed, expected;
  };
  // nullopt means the file is not written at all; an empty text means an empty file, which
  // ReadWholeFile refuses, so the search moves on to the next place.
  const Case cases[] = {
      {"both places", "user", "installed", "user"},
      {"per-user only", "user", std::nullopt, "user"},
      {"installed only", std::nullopt, "installed", "installed"},
      {"empty per-user copy", "", "installed", "installed"},
      {"empty in both places", "", "", std::nullopt},
      {"in neither place", std::nullopt, std::nullopt, std::nullopt},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new name per case keeps files left by earlier cases from answering later ones.
    const std::string relative = "webapp/case" + std::to_string(index++) + ".html";
    if (c.per_user) WriteFile(UserFile(relative), *c.per_user);
    if (c.installed) WriteFile(work_ + "/" + relative, *c.installed);
    std::string bytes = "untouched";
    EXPECT_EQ(LoadAppFile(relative, &bytes), c.expected.has_value());
    // On failure the caller's old text must survive.
    EXPECT_EQ(bytes, c.expected.value_or("untouched"));
  }
}

TEST_F(AppPathsTest, NonAsciiDataPathReachesTheFileSystemUnchanged) {
  const std::string relative = "webapp/languages/lang.jsonp";
  WriteFile(UserFile(relative), "lang('fr');");
  struct stat info;
  ASSERT_EQ(stat((data_home_ + "/Morvane Controls/Tolvastra/" + relative).c_str(), &info), 0);
  std::string bytes;
  ASSERT_TRUE(LoadAppFile(relative, &bytes));
  EXPECT_EQ(bytes, "lang('fr');");
}

TEST_F(AppPathsTest, ReadWholeFileKeepsEveryByteAndRefusesNonFiles) {
  // The length is given because the constructor would otherwise stop at the NUL and keep only "a".
  const std::string binary("a\0b\xff\n", 5);
  WriteFile(work_ + "/binary.dat", binary);
  WriteFile(work_ + "/empty.dat", "");
  ASSERT_TRUE(CreateFolderTree(work_ + "/folder.dat"));
  std::string bytes = "unchanged";
  ASSERT_TRUE(ReadWholeFile(work_ + "/binary.dat", &bytes));
  EXPECT_EQ(bytes, binary);
  // These fail at different steps: the empty file on its size, the folder on its type, the missing
  // one when opened.
  for (const char* name : {"/empty.dat", "/folder.dat", "/missing.dat"}) {
    SCOPED_TRACE(name);
    bytes = "unchanged";
    EXPECT_FALSE(ReadWholeFile(work_ + name, &bytes));
    EXPECT_EQ(bytes, "unchanged");
  }
}

TEST_F(AppPathsTest, CreateFolderTree) {
  // Existing folder, with or without a trailing slash.
  EXPECT_TRUE(CreateFolderTree(work_));
  EXPECT_TRUE(CreateFolderTree(work_ + "/"));
  // Last two levels missing.
  const std::string deep = work_ + "/webapp/languages";
  // The trailing slash is dropped first, then the recursion makes webapp before languages.
  EXPECT_TRUE(CreateFolderTree(deep + "/"));
  EXPECT_TRUE(IsFolder(deep));
  // An ordinary file is in the way.
  WriteFile(work_ + "/plain", "x");
  // Cleared so that the EEXIST checked below must come from this call.
  errno = 0;
  EXPECT_FALSE(CreateFolderTree(work_ + "/plain"));
  EXPECT_EQ(errno, EEXIST);
  // ... or in the way of a parent.
  EXPECT_FALSE(CreateFolderTree(work_ + "/plain/child/grandchild"));
  // Relative paths are relative to the working directory.
  EXPECT_TRUE(CreateFolderTree("rel/a/b"));
  EXPECT_TRUE(IsFolder(work_ + "/rel/a/b"));
}

TEST_F(AppPathsTest, CreateAppDataFolderTreeInsideTheDataFolderOnly) {
  EXPECT_TRUE(CreateAppDataFolderTree("webapp/languages"));
  EXPECT_TRUE(IsFolder(UserFile("webapp/languages")));

  // A file where the data home should be: there is no data folder, and
  // nothing may be made at the file-system root in its place.
  WriteFile(work_ + "/plain", "x");
  // The data home's parent is an ordinary file, so the base folder cannot be created and
  // AppDataFolder returns "".
  setenv("XDG_DATA_HOME", (work_ + "/plain/data").c_str(), 1);
  ASSERT_EQ(AppDataFolder(), "");
  // A folder left at the root beforehand would make the last check meaningless.
  ASSERT_FALSE(IsFolder("/tolvastra-test-nowhere"));
  EXPECT_FALSE(CreateAppDataFolderTree("tolvastra-test-nowhere/languages"));
  EXPECT_FALSE(IsFolder("/tolvastra-test-nowhere"));
}

TEST_F(AppPathsTest, SelectedLanguageCodeComesFromTheUsersCopy) {
  EXPECT_EQ(SelectedLanguageCode(), "en") << "nothing chosen yet";
  // An output stream creates the file but not its folders.
  ASSERT_TRUE(CreateFolderTree(UserFile("webapp/languages")));
  // An empty code leaves its two quotes adjacent, a distance of 1, which is below the required 2
  // and gives "en". In the last case no colon follows the key, so the search runs off the end and
  // also gives "en".
  const struct {
    const char* file;
    const char* code;
  } cases[] = {
      {"window.tolvastraLang({\n  \"lang.code\": \"de\",\n  \"a\": \"b\"});", "de"},
      {"window.tolvastraLang({\"lang.code\":\"pt-BR\"});", "pt-BR"},
      {"window.tolvastraLang({\"lang.code\": \"\"});", "en"},
      {"window.tolvastraLang({\"other\": \"de\"});", "en"},
      {"\"lang.code\"", "en"},
  };
  for (const auto& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read back.
    std::ofstream(UserFile("webapp/languages/lang.jsonp"), std::ios::trunc) << c.file;
    EXPECT_EQ(SelectedLanguageCode(), c.code) << c.file;
  }
}

TEST_F(AppPathsTest, DocumentsFilePathStaysInTheDocumentsFolder) {
  const std::string path = DocumentsFilePath("data.csv");
  ASSERT_FALSE(path.empty());
  const std::string folder = path.substr(0, path.rfind('/'));
  EXPECT_TRUE(IsFolder(folder));
  EXPECT_EQ(path.substr(folder.size()), "/data.csv");
  // Each '/' becomes '_', which leaves one harmless-looking file name with its dots kept.
  EXPECT_EQ(DocumentsFilePath("../../.profile"), folder + "/.._.._.profile");
  // With no slash to replace, ".." would still name the parent folder, so the whole name is
  // swapped for "_".
  EXPECT_EQ(DocumentsFilePath(".."), folder + "/_");
}

TEST(ResourceTableTest, IdsByExactName) {
  EXPECT_EQ(ResourceIdForName("logo.png"), 1003);
  EXPECT_EQ(ResourceIdForName("binding.html"), 1000);
  EXPECT_EQ(ResourceIdForName("performance2.html"), 1011);
  // Case and extension both count, and 0 means no such page.
  EXPECT_EQ(ResourceIdForName("Binding.html"), 0);
  EXPECT_EQ(ResourceIdForName("binding"), 0);
  EXPECT_EQ(ResourceIdForName("request.html"), 0);
}

TEST(ResourceTableTest, FindBinaryResourceByIdServesTheCompiledBytes) {
  const unsigned char* data = nullptr;
  size_t size = 0;
  ASSERT_TRUE(FindBinaryResource(ResourceIdForName("dialogs.html"), &data, &size));
  const std::string page(reinterpret_cast<const char*>(data), size);
  EXPECT_NE(page.find("DialogTest.FileOpenMultiple"), std::string::npos);
  // 0 is what ResourceIdForName returns for an unknown name; 999 and 1012 lie just outside the ids
  // 1000 and 1011 checked above.
  for (int missing : {0, 999, 1004, 1012, -1}) {
    SCOPED_TRACE(missing);
    // Reset each time, so the null check shows that a failed lookup leaves the pointer alone.
    data = nullptr;
    EXPECT_FALSE(FindBinaryResource(missing, &data, &size));
    EXPECT_EQ(data, nullptr);
  }
}

}  // namespace
}  // namespace platform
