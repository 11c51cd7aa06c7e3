// Site project files on a real file system: saving replaces the old file
// whole or not at all (read-only folder, full disk, a crash midway), reading
// refuses what is too large before reading it, the recent list keeps the
// newest eight, and the commands answer the page as it expects.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "engine/testing/fake_browser.h"
#include "platform/file_size_signal.h"
#include "platform/testing/temp_folder.h"
#include "site/atomic_file.h"
#include "site/recent_sites.h"
#include "site/site_file_handler.h"
#include "site/site_file_reader.h"

namespace site {
namespace {

using engine::testing::Answer;
using engine::testing::FakeBrowser;
using engine::testing::RecordingCallback;

const std::string kOldProject = "{\"format\": \"tolvastra-site\", \"version\": 1}\n";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Names in |folder| other than |keep|: left-over temporary files.
std::vector<std::string> Strays(const std::string& folder, const std::string& keep) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() != keep) names.push_back(entry.path().filename());
  }
  return names;
}

// Runs |body| in a child process and gives its exit status (-1 if killed):
// for what must not touch the test process (a lowered file-size limit, a
// dropped user, a crash).
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct SaveCase {
  std::string folder;
  std::string path;
};

class AtomicSave : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    folder_ = temp_.path() + "/plant";
    ASSERT_EQ(mkdir(folder_.c_str(), 0777), 0);
    // Reachable by the user the read-only case drops to.
    chmod(temp_.path().c_str(), 0777);
    path_ = folder_ + "/north.tvsite";
    Put(path_, kOldProject);
  }
  platform::testing::TempFolder temp_;
  std::string folder_;
  std::string path_;
};

TEST_F(AtomicSave, ReplacesTheFileKeepingItsPermissionsAndLeavesNoTemporaryFile) {
  chmod(path_.c_str(), 0640);
  const std::string project(200000, 'x');
  const SiteFileResult result = WriteFileAtomically(path_, project);
  ASSERT_TRUE(result.ok()) << result.detail;
  EXPECT_EQ(Slurp(path_), project);
  struct stat info;
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_TRUE(Strays(folder_, "north.tvsite").empty());
  // Through a link, the file it points to is replaced and the link stays.
  const std::string link = temp_.path() + "/link.tvsite";
  ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);
  ASSERT_TRUE(WriteFileAtomically(link, kOldProject).ok());
  EXPECT_EQ(Slurp(path_), kOldProject);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST_F(AtomicSave, ReadOnlyFolderKeepsTheOldFileAndSaysSo) {
  ASSERT_EQ(chmod(folder_.c_str(), 0555), 0);
  // Root writes into any folder: the case is run as a plain user then.
  const int status = InChild([&] {
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) return 10;
    }
    const SiteFileResult result = WriteFileAtomically(path_, "new project");
    if (result.code != SiteFileCode::kFolderNotWritable) return 11;
    if (result.path != path_ || result.detail.empty()) return 12;
    return 0;
  });
  chmod(folder_.c_str(), 0755);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Slurp(path_), kOldProject);
  EXPECT_TRUE(Strays(folder_, "north.tvsite").empty());
}

TEST_F(AtomicSave, FullDiskKeepsTheOldFileAndSaysSo) {
  // A file-size limit fails the write as a full disk does, mid-file.
  const int status = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    const SiteFileResult result = WriteFileAtomically(path_, std::string(100000, 'y'));
    return result.code == SiteFileCode::kDiskFull ? 0 : 11;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Slurp(path_), kOldProject);
  EXPECT_TRUE(Strays(folder_, "north.tvsite").empty());

  // A disk that fills after the first part was written.
  int calls = 0;
  const WriteCall fills = [&](int fd, const void* bytes, size_t count) -> ssize_t {
    if (calls++ == 0) return write(fd, bytes, count / 2);
    errno = ENOSPC;
    return -1;
  };
  const SiteFileResult result = WriteFileAtomically(path_, std::string(100000, 'z'), fills);
  EXPECT_EQ(result.code, SiteFileCode::kDiskFull);
  EXPECT_EQ(result.detail, "No space left on device");
  EXPECT_EQ(Slurp(path_), kOldProject);
  EXPECT_TRUE(Strays(folder_, "north.tvsite").empty());
}

TEST_F(AtomicSave, CrashMidwayLeavesTheOldFileWhole) {
  const int status = InChild([&] {
    const WriteCall crashes = [](int fd, const void* bytes, size_t count) -> ssize_t {
      write(fd, bytes, count / 2);
      _exit(42);  // the program dies with half the project written
    };
    WriteFileAtomically(path_, std::string(100000, 'c'), crashes);
    return 0;
  });
  EXPECT_EQ(status, 42);
  EXPECT_EQ(Slurp(path_), kOldProject);
}

TEST(SiteFileReader, RefusesWhatItCannotOpenAndPlacesJsonErrors) {
  platform::testing::TempFolder temp;
  const std::string big = temp.path() + "/big.tvsite";
  const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kMaxSiteFileBytes + 1), 0);  // sparse: nothing to read
  close(fd);
  const std::string broken = temp.path() + "/broken.tvsite";
  Put(broken, "{\n  \"format\": \"tolvastra-site\",\n  \"site\": {\"name\": \"Müll\" x\n}");
  const std::string good = temp.path() + "/good.tvsite";
  Put(good, kOldProject);
  // Nesting as deep as the size allows once overflowed the stack.
  const std::string deep = temp.path() + "/deep.tvsite";
  Put(deep, std::string(200000, '['));

  struct Case {
    std::string path;
    SiteFileCode code;
    size_t line, column;
  };
  const Case cases[] = {
      {big, SiteFileCode::kTooLarge, 0, 0},
      {temp.path() + "/missing.tvsite", SiteFileCode::kNotFound, 0, 0},
      {temp.path(), SiteFileCode::kNotRegularFile, 0, 0},
      {broken, SiteFileCode::kOk, 3, 27},    // at the x; "ü" is one column
      {deep, SiteFileCode::kOk, 1, 200001},  // the end came before the brackets closed
      {good, SiteFileCode::kOk, 0, 0},
  };
  for (const Case& c : cases) {
    const SiteFileText file = ReadSiteFile(c.path);
    EXPECT_EQ(file.result.code, c.code) << c.path;
    EXPECT_EQ(file.error_line, c.line) << c.path;
    EXPECT_EQ(file.error_column, c.column) << c.path;
    if (c.code != SiteFileCode::kOk) {
      EXPECT_TRUE(file.text.empty()) << c.path;
    }
  }
  EXPECT_EQ(ReadSiteFile(good).text, kOldProject);
}

TEST(RecentSites, KeepsTheNewestEightOnceEachAndSurvivesABrokenList) {
  platform::testing::TempFolder temp;
  const std::string list = temp.path() + "/recent-sites.json";
  RecentSites recent(list);
  EXPECT_TRUE(recent.List().empty());
  for (int i = 1; i <= 10; ++i) ASSERT_TRUE(recent.Add("/p/" + std::to_string(i)).ok());
  ASSERT_TRUE(recent.Add("/p/5").ok());
  const std::vector<std::string> want = {"/p/5", "/p/10", "/p/9", "/p/8",
                                         "/p/7", "/p/6",  "/p/4", "/p/3"};
  EXPECT_EQ(RecentSites(list).List(), want);  // as after a restart
  ASSERT_TRUE(recent.Remove("/p/9").ok());
  EXPECT_EQ(recent.List().size(), 7u);
  Put(list, "{\"recent\": [\"/p/1\",");
  EXPECT_TRUE(recent.List().empty());
}

// A dialog that answers with the path a test gives it, and records what it
// was asked.
class FakeDialog : public SiteFileDialog {
 public:
  void Choose(const std::shared_ptr<engine::Browser>&, const SiteFileDialogRequest& request,
              std::function<void(const std::string&)> done) override {
    asked.push_back(request);
    done(answer);
  }
  std::string answer;
  std::vector<SiteFileDialogRequest> asked;
};

class SiteFileCommands : public ::testing::Test {
 protected:
  Answer Ask(const std::string& request, const std::string& url = "vokra://webapp/site.html") {
    auto browser = std::make_shared<FakeBrowser>(url);
    auto callback = std::make_shared<RecordingCallback>();
    if (!handler_.OnQuery(browser, browser->GetMainFrame(), 1, request, false, callback)) {
      return {false, -100, "not taken"};
    }
    return callback->answers().empty() ? Answer{false, -101, "no answer"} : callback->answers()[0];
  }
  platform::testing::TempFolder temp_;
  std::shared_ptr<FakeDialog> dialog_ = std::make_shared<FakeDialog>();
  SiteFileHandler handler_{dialog_, std::make_unique<RecentSites>("")};
};

TEST_F(SiteFileCommands, SaveAsOpenAndRecentWorkTogether) {
  dialog_->answer = temp_.path() + "/north.tvsite";
  const Answer saved = Ask(
      R"(SiteFileSaveAs:{"text":"{\"a\":1}\n","name":"North","title":"Projekt speichern","accept":"Speichern"})");
  ASSERT_TRUE(saved.success) << saved.text;
  const std::string path = temp_.path() + "/north.tvsite";
  EXPECT_EQ(saved.text.rfind("{\"path\":\"" + path + "\",\"stamp\":\"", 0), 0u) << saved.text;
  EXPECT_EQ(Slurp(path), "{\"a\":1}\n");
  ASSERT_EQ(dialog_->asked.size(), 1u);
  EXPECT_TRUE(dialog_->asked[0].save);
  EXPECT_EQ(dialog_->asked[0].suggested_name, "North.tvsite");
  EXPECT_EQ(dialog_->asked[0].extension, ".tvsite");
  EXPECT_EQ(dialog_->asked[0].title, "Projekt speichern");  // the page's language

  dialog_->answer = path;
  const Answer opened = Ask(R"(SiteFileOpen:{"title":"Open"})");
  EXPECT_EQ(opened.text.rfind("{\"path\":\"" + path + "\",\"stamp\":\"", 0), 0u) << opened.text;
  EXPECT_NE(opened.text.find(R"(","text":"{\"a\":1}\n","jsonError":null})"), std::string::npos);
  EXPECT_EQ(dialog_->asked[1].folder, temp_.path());  // starts where the last project was

  dialog_->answer = "";
  EXPECT_EQ(Ask(R"(SiteFileOpen:{})").text, R"({"cancelled":true})");
  EXPECT_EQ(Ask("SiteFileRecent").text,
            "{\"recent\":[{\"path\":\"" + path +
                "\",\"name\":\"north.tvsite\",\"site\":\"\",\"exists\":true}]}");
  EXPECT_EQ(Ask("SiteFileForget:{\"path\":\"" + path + "\"}").text, R"({"recent":[]})");
}

// The dialog asks before replacing the name it gives back; writing any other
// name would replace a file nobody was asked about.
TEST_F(SiteFileCommands, SaveAsWritesTheNameTheDialogAskedAboutAndNoOther) {
  const std::string other = temp_.path() + "/other.tvsite";
  Put(other, kOldProject);
  dialog_->answer = temp_.path() + "/other";  // confirmed as typed
  const Answer saved = Ask(R"(SiteFileSaveAs:{"text":"{\"b\":2}\n","name":"Other"})");
  ASSERT_TRUE(saved.success) << saved.text;
  EXPECT_EQ(Slurp(other), kOldProject);
  EXPECT_EQ(Slurp(temp_.path() + "/other"), "{\"b\":2}\n");
  EXPECT_EQ(WithExtension("/plant/north", ".tvsite"), "/plant/north.tvsite");
  EXPECT_EQ(WithExtension("/plant/north.tvsite", ".tvsite"), "/plant/north.tvsite");
}

// What the program does at start decides whether a file-size limit below the
// project ends the program (SIGXFSZ) or fails the save like a full disk.
TEST_F(SiteFileCommands, AFileSizeLimitBelowTheProjectFailsLikeAFullDiskAndLeavesNothing) {
  const std::string folder = temp_.path() + "/plant";
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  const std::string path = folder + "/north.tvsite";
  Put(path, kOldProject);
  const int status = InChild([&] {
    platform::IgnoreFileSizeSignal();
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    const Answer saved = Ask("SiteFileWrite:{\"path\":\"" + path + "\",\"text\":\"" +
                             std::string(100000, 'y') + "\"}");
    if (saved.success) return 11;
    return saved.text.find("\"code\":\"diskFull\"") != std::string::npos ? 0 : 12;
  });
  EXPECT_EQ(status, 0) << "-1: the save ended the process";
  EXPECT_EQ(Slurp(path), kOldProject);
  EXPECT_TRUE(Strays(folder, "north.tvsite").empty());
}

TEST_F(SiteFileCommands, FailuresNameTheirCauseAndBadArgumentsAreRefused) {
  const Answer missing = Ask("SiteFileRead:{\"path\":\"" + temp_.path() + "/none.tvsite\"}");
  EXPECT_FALSE(missing.success);
  EXPECT_EQ(missing.code, 0);
  EXPECT_EQ(missing.text, "{\"code\":\"notFound\",\"path\":\"" + temp_.path() +
                              "/none.tvsite\",\"detail\":\"No such file or directory\"}");
  const Answer no_folder =
      Ask("SiteFileWrite:{\"path\":\"" + temp_.path() + "/gone/a.tvsite\",\"text\":\"{}\"}");
  EXPECT_EQ(no_folder.code, 0);
  EXPECT_NE(no_folder.text.find("\"code\":\"writeFailed\""), std::string::npos) << no_folder.text;
  for (const char* bad : {"SiteFileRead:{}", "SiteFileRead:{\"path\":\"relative.tvsite\"}",
                          "SiteFileWrite:{\"path\":\"/tmp/x.tvsite\"}", "SiteFileSaveAs:[1]",
                          "SiteFileOpen:nonsense"}) {
    EXPECT_EQ(Ask(bad).code, 1) << bad;
  }
  // A NUL the system would cut the path at: the page named another file.
  const std::string cut = temp_.path() + "/cut";
  for (const std::string& command : {"SiteFileWrite", "SiteFileRead", "SiteFileForget"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Ask(command + ":{\"path\":\"" + cut + "\\u0000.tvsite\",\"text\":\"{}\"}").code, 1);
  }
  EXPECT_FALSE(std::filesystem::exists(cut));
  EXPECT_EQ(Ask("SiteFileRecent", "https://example.org/").code, -100);
  EXPECT_EQ(Ask("SiteFil").code, -100);
}

}  // namespace
}  // namespace site
