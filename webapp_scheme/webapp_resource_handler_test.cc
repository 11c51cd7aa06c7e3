#include "webapp_scheme/webapp_resource_handler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "platform/app_paths.h"
#include "platform/testing/scoped_environment.h"
#include "platform/testing/temp_folder.h"

namespace webapp_scheme {
namespace {

// A private working directory holding the installed "webapp" folder and a
// private XDG data home holding the per-user copy, for each test.
class WebappSchemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path, the folders below would be created directly under the file system root.
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
    work_ = root_ + "/work";
    // Set before any request, since the per-user root is looked up through this variable; user_
    // must spell the same folder that the lookup arrives at.
    data_home_env_.emplace("XDG_DATA_HOME", root_ + "/data");
    user_ = root_ + "/data/Morvane Controls/Tolvastra";
    ASSERT_TRUE(platform::CreateFolderTree(work_ + "/webapp"));
    ASSERT_TRUE(platform::CreateFolderTree(user_ + "/webapp"));
    // The installed "webapp" folder is found from the working folder, so the test has to run
    // inside work_.
    ASSERT_TRUE(in_work_.emplace(work_).entered());
  }

  // Writes |content| to |path| (absolute) with its folders.
  static void Write(const std::string& path, const std::string& content) {
    ASSERT_TRUE(platform::CreateFolderTree(path.substr(0, path.rfind('/'))));
    // Binary mode keeps the bytes as given. The stream closes on return, so the content is on disk
    // before the next request.
    std::ofstream out(path, std::ios::binary);
    out << content;
  }
  void Installed(const std::string& relative, const std::string& content) {
    Write(work_ + "/webapp/" + relative, content);
  }
  void PerUser(const std::string& relative, const std::string& content) {
    Write(user_ + "/webapp/" + relative, content);
  }
  static bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
  }

  // Members are destroyed in reverse order, so in_work_ and data_home_env_ end before temp_, the
  // folder they refer to.
  platform::testing::TempFolder temp_;
  std::optional<platform::testing::ScopedEnvironmentVariable> data_home_env_;
  std::optional<platform::testing::ScopedWorkingFolder> in_work_;
  std::string root_, work_, user_;
};

TEST_F(WebappSchemeTest, ServesTheExactBytesWithStatus200) {
  // The explicit length keeps the text after the embedded NUL. The NUL and the 0xFF byte would
  // expose any handling of the body as a C string or as UTF-8.
  const std::string page("<html>\0\xff start</html>\n", 22);
  Installed("connections.html", page);
  const WebappResponse response = HandleWebappRequest("vokra://webapp/connections.html");
  EXPECT_TRUE(response.handled);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.mime_type, "text/html");
  EXPECT_EQ(response.body, page);
  // A fragment is not part of the file name.
  EXPECT_EQ(HandleWebappRequest("vokra://webapp/connections.html#devices").body, page);
}

TEST_F(WebappSchemeTest, PerUserCopyWinsFileByFile) {
  const std::string url = "vokra://webapp/languages/lang.jsonp";
  Installed("languages/lang.jsonp", "installed");
  EXPECT_EQ(HandleWebappRequest(url).body, "installed");
  // The same URL is asked again after each change on disk, which also shows that no earlier answer
  // is reused.
  PerUser("languages/lang.jsonp", "");
  EXPECT_EQ(HandleWebappRequest(url).body, "installed") << "empty copy counts as absent";
  PerUser("languages/lang.jsonp", "chosen");
  const WebappResponse response = HandleWebappRequest(url);
  EXPECT_EQ(response.body, "chosen");
  EXPECT_EQ(response.mime_type, "application/javascript");
  // This file has no installed counterpart: the per-user tree can add files as well as replace
  // them.
  PerUser("user_only.css", "body{}");
  EXPECT_EQ(HandleWebappRequest("vokra://webapp/user_only.css").body, "body{}");
}

TEST_F(WebappSchemeTest, MimeTypeByExtension) {
  // One entry for each served extension. "a.js.map" shows that only the text from the last dot
  // counts.
  const std::pair<const char*, const char*> cases[] = {
      {"a.html", "text/html"},
      {"a.dat", "application/dat"},
      {"a.json", "application/json"},
      {"a.jsonp", "application/javascript"},
      {"a.xml", "application/xml"},
      {"a.js", "text/javascript"},
      {"a.js.map", "application/json"},
      {"a.css", "text/css"},
      {"a.png", "image/png"},
      {"a.svg", "image/svg+xml"},
      {"a.jpeg", "image/jpeg"},
      {"a.jpg", "image/jpeg"},
      {"fonts/a.ttf", "application/octet-stream"},
  };
  for (const auto& [file, mime_type] : cases) {
    SCOPED_TRACE(file);
    // Each file holds its own name, so serving the wrong file would show in the body.
    Installed(file, file);
    const WebappResponse response = HandleWebappRequest(std::string("vokra://webapp/") + file);
    EXPECT_TRUE(response.handled);
    EXPECT_EQ(response.mime_type, mime_type);
    EXPECT_EQ(response.body, file);
  }
}

TEST_F(WebappSchemeTest, RefusesWhatTheMappingDoesNotServe) {
  // Apart from missing.html, the files behind these URLs exist, so the refusal comes from the
  // mapping. In "v1.2/README" the last dot yields the extension ".2/README", and a query yields
  // ".html?lang=fr"; neither is in the table.
  Installed("connections.html", "page");
  Installed("Upper.HTML", "page");
  Installed("README", "text");
  Installed("v1.2/README", "text");
  Installed("my page.html", "page");
  Installed("empty.html", "");
  Installed("database.sqlite", "SQLite format 3");
  Installed("fonts/a.woff2", "font");
  const char* urls[] = {
      "vokra://webapp/Upper.HTML",                // extensions are lower case
      "vokra://webapp/",                          // no file
      "vokra://webapp/README",                    // no extension
      "vokra://webapp/v1.2/README",               // dot in a folder name only
      "vokra://webapp/connections.html?lang=fr",  // query part joins the extension
      "vokra://webapp/my%20page.html",            // looked up undecoded
      "vokra://webapp/empty.html",                // empty file
      "vokra://webapp/missing.html",
      "vokra://webapp/database.sqlite",
      "vokra://webapp/fonts/a.woff2",
      "no scheme separator.html",
  };
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    const WebappResponse response = HandleWebappRequest(url);
    EXPECT_FALSE(response.handled);
    // A refused response keeps its default values, with no partial result left in it.
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(response.body.empty());
  }
}

TEST_F(WebappSchemeTest, NeverLeavesTheWebappRoots) {
  // Targets a naive join would reach.
  Write(work_ + "/secret.html", "secret");
  Write(work_ + "/other/secret.html", "secret");
  Write(root_ + "/outside.html", "secret");
  Write(root_ + "/data/secret.html", "secret");
  // Also creates the folder a/, without which "a/../../secret.html" would fail merely because a/
  // is absent.
  Installed("a/b.html", "fine");
  const std::string absolute = "vokra://" + root_ + "/outside.html";
  const std::string with_nul = std::string("vokra://webapp/a/b.html\0.html", 30);
  // Covers plain, encoded and doubly encoded dots, backslashes, absolute paths and a foreign host.
  // "%252e%252e%252fsecret.html" decodes to "%2e%2e%2fsecret.html" and then to "../secret.html",
  // where the ".." segment is found. "./a/b.html" is refused although it names an existing file,
  // because "." segments are not accepted either.
  const std::string urls[] = {
      "vokra://webapp/../secret.html",
      "vokra://webapp/a/../../secret.html",
      "vokra://webapp/%2e%2e/secret.html",
      "vokra://webapp/%2E%2E%2Fsecret.html",
      "vokra://webapp/..%2fsecret.html",
      "vokra://webapp/.%2e/secret.html",
      "vokra://webapp/%252e%252e%252fsecret.html",
      "vokra://webapp/..\\secret.html",
      "vokra://webapp/a%5c..%5c..%5csecret.html",
      "vokra://webapp/./a/b.html",
      "vokra://webapp//" + root_ + "/outside.html",
      "vokra://webapp/a/b.html%00.html",
      with_nul,
      absolute,
      "vokra://other/secret.html",
      "vokra://webapp/../../data/secret.html",
  };
  // Proves that the bait can be reached by simply joining the paths.
  ASSERT_TRUE(Exists(work_ + "/webapp/../secret.html"));
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(HandleWebappRequest(url).handled);
  }
  // An ordinary path in the same tree still works, so the refusals above are not the result of a
  // broken setup.
  EXPECT_EQ(HandleWebappRequest("vokra://webapp/a/b.html").body, "fine");
}

TEST_F(WebappSchemeTest, SymlinksMustResolveInsideTheirOwnRoot) {
  Write(work_ + "/secret.html", "secret");
  Installed("inside.html", "inside");
  // A relative target is resolved from the link's own folder, so this one leads to
  // work_/secret.html.
  ASSERT_EQ(symlink("../secret.html", (work_ + "/webapp/escape.html").c_str()), 0);
  // Here the link is a folder in the middle of the requested path, not the file itself.
  ASSERT_EQ(symlink(root_.c_str(), (work_ + "/webapp/escape_dir").c_str()), 0);
  ASSERT_EQ(symlink("inside.html", (work_ + "/webapp/alias.html").c_str()), 0);
  // A per-user link into the installed tree still leaves the per-user root.
  ASSERT_EQ(symlink((work_ + "/webapp/inside.html").c_str(),
                    (user_ + "/webapp/user_escape.html").c_str()),
            0);
  ASSERT_EQ(symlink((work_ + "/secret.html").c_str(), (user_ + "/webapp/shadow.html").c_str()), 0);
  Installed("shadow.html", "installed shadow");

  // These URLs contain nothing suspicious as text; only comparing the real path with the real root
  // reveals the escape.
  EXPECT_FALSE(HandleWebappRequest("vokra://webapp/escape.html").handled);
  EXPECT_FALSE(HandleWebappRequest("vokra://webapp/escape_dir/work/secret.html").handled);
  EXPECT_FALSE(HandleWebappRequest("vokra://webapp/user_escape.html").handled);
  EXPECT_EQ(HandleWebappRequest("vokra://webapp/alias.html").body, "inside");
  // An escaping per-user entry is skipped, so the installed copy is served.
  EXPECT_EQ(HandleWebappRequest("vokra://webapp/shadow.html").body, "installed shadow");
}

// A FIFO under webapp/ with no writer: the request is refused at once. Were
// it opened blocking, the request would wait for a writer for ever; the
// test then plays that writer so the stuck request ends.
TEST_F(WebappSchemeTest, SpecialFilesAreRefusedWithoutBlocking) {
  const std::string fifo = work_ + "/webapp/pipe.js";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Shared with the detached thread, which may still be inside set_value when this function
  // returns.
  auto answered = std::make_shared<std::promise<bool>>();
  std::future<bool> result = answered->get_future();
  // Run on a second thread so that a blocked request shows up as a timeout here instead of hanging
  // the test at once.
  std::thread([answered] {
    answered->set_value(HandleWebappRequest("vokra://webapp/pipe.js").handled);
  }).detach();
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the request for a FIFO blocked";
    // With O_NONBLOCK this open fails if nobody is reading the FIFO, rather than blocking the test
    // too. If it succeeds, closing it gives the stuck reader end of file.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
  // Waits for the answer, so the request is over before the fixture's folders go away.
  EXPECT_FALSE(result.get());
  Installed("after.js", "ok");
  EXPECT_EQ(HandleWebappRequest("vokra://webapp/after.js").body, "ok");
}

TEST_F(WebappSchemeTest, ResourceHandlerStreamsTheFileInPieces) {
  Installed("data.json", "0123456789");
  WebappResourceHandler handler;
  ASSERT_TRUE(handler.ProcessRequest("vokra://webapp/data.json"));
  std::string mime_type;
  int status = 0;
  size_t length = 0;
  handler.GetResponseHeaders(&mime_type, &status, &length);
  EXPECT_EQ(mime_type, "application/json");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(length, 10u);
  std::string received;
  // Smaller than the file on purpose: the ten bytes arrive as 4, 4 and 2, and the fourth call
  // returns false.
  char buffer[4];
  size_t read = 0;
  while (handler.ReadResponse(buffer, sizeof buffer, &read)) {
    // A successful call that delivered nothing would otherwise keep this loop running for ever.
    ASSERT_GT(read, 0u);
    received.append(buffer, read);
  }
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(received, "0123456789");

  WebappResourceHandler refused;
  EXPECT_FALSE(refused.ProcessRequest("vokra://webapp/missing.json"));
  // After a refusal the body is empty, so reading ends at the first call.
  EXPECT_FALSE(refused.ReadResponse(buffer, sizeof buffer, &read));
}

}  // namespace
}  // namespace webapp_scheme
