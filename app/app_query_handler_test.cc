/*
 * Drives the application's query handler through OnQuery and checks its answers, the files it
 * leaves and the reloads it asks for. In the fixture, SetUp points the XDG homes and the working
 * folder into a temporary tree, Start() builds a handler from the settings found there, and
 * Query() or Succeed() sends it one request from a fake page. The asking page and the main browser
 * are separate fakes, so a reload shows on browser_ and not on the page that asked. The refresh
 * tests call RefreshSelectedLanguageFile directly, on the same copy that SetLanguage writes.
 */
#include "app/app_query_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "engine/testing/fake_browser.h"
#include "engine/testing/hostile_arguments.h"
#include "platform/first_run.h"
#include "platform/settings.h"
#include "platform/testing/scoped_environment.h"
#include "platform/testing/temp_folder.h"

namespace app {
namespace {

using namespace std::string_literals;
using engine::testing::Answer;
using engine::testing::FakeBrowser;
using engine::testing::RecordingCallback;
namespace fs = std::filesystem;

constexpr char kWebappPage[] = "vokra://webapp/connections.html";

// A file that cannot be opened reads as "", so comparing with a non-empty text also proves that
// the file is there.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A private data home, config home and installed web application (the
// working folder during the test, holding language fixtures).
class AppQueryHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty root would turn the paths below into ones relative to the current folder. A fatal
    // failure here also keeps the test body from running.
    ASSERT_FALSE(folder_.path().empty());
    const fs::path root = folder_.path();
    // The environment belongs to the whole process, so each test replaces the folders of the one
    // before; the last argument 1 allows the overwrite.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    fs::create_directories(root / "install/webapp/languages");
    // The unnamed stream closes at the end of the statement, so the text is on disk before a
    // handler looks for it.
    std::ofstream(root / "install/webapp/languages/de.jsonp")
        << "setLanguage({\"hello\":\"Hallo\"});";
    std::ofstream(root / "install/webapp/languages/en.jsonp")
        << "setLanguage({\"hello\":\"Hello\"});";
    ASSERT_TRUE(in_install_.emplace((root / "install").string()).entered());
    selected_ = root / "data/Morvane Controls/Tolvastra/webapp/languages/lang.jsonp";
    browser_ = std::make_shared<FakeBrowser>(kWebappPage);
  }

  // A handler as one start of the program makes it: the flag is computed
  // from the settings file, and the main browser is browser_.
  std::unique_ptr<AppQueryHandler> Start() {
    // Read once per start, so what an earlier start recorded decides the flag of the next one.
    first_run_flag_ = !platform::HasRunBefore();
    AppEnvironment env;
    // Hands out the old value and leaves false behind, so a start can report a first run once. The
    // lambdas hold the fixture's this: the handlers of one test share a single flag, and the
    // latest Start() sets it.
    env.take_first_run_flag = [this] { return std::exchange(first_run_flag_, false); };
    env.main_browser = [this] { return browser_; };
    return std::make_unique<AppQueryHandler>(std::move(env));
  }

  // A query can be taken and still have no answers, as SetLanguage shows, so the two are kept
  // apart.
  struct Outcome {
    bool taken = false;
    std::vector<Answer> answers;
  };
  Outcome Query(AppQueryHandler& handler, const std::string& request,
                const std::string& url = kWebappPage) {
    auto page = std::make_shared<FakeBrowser>(url, 2);
    auto callback = std::make_shared<RecordingCallback>();
    Outcome outcome;
    outcome.taken = handler.OnQuery(page, page->GetMainFrame(), 1, request, false, callback);
    // Read as soon as OnQuery returns, so only answers given during the call are seen.
    outcome.answers = callback->answers();
    return outcome;
  }
  // Returns the text of the one successful answer. This function returns a value, so it cannot use
  // the ASSERT macros; it records the failure and returns "", and the test goes on.
  std::string Succeed(AppQueryHandler& handler, const std::string& request) {
    Outcome outcome = Query(handler, request);
    EXPECT_TRUE(outcome.taken) << request;
    if (outcome.answers.size() != 1 || !outcome.answers[0].success) {
      ADD_FAILURE() << "no single success for " << request;
      return "";
    }
    return outcome.answers[0].text;
  }

  platform::testing::TempFolder folder_;
  // Declared after folder_, so it is destroyed before the temporary folder is.
  std::optional<platform::testing::ScopedWorkingFolder> in_install_;
  fs::path selected_;
  std::shared_ptr<FakeBrowser> browser_;
  bool first_run_flag_ = false;
};

// The two "false" answers have different causes: the second query finds the flag already taken,
// while the second start finds the run recorded in the settings. The trailing ":" and ":{}" must
// not change which command is matched.
TEST_F(AppQueryHandlerTest, FirstRunIsReportedOnceAcrossStarts) {
  auto first_start = Start();
  EXPECT_EQ(Succeed(*first_start, "CheckFirstRun"), "true");
  EXPECT_EQ(Succeed(*first_start, "CheckFirstRun:"), "false");
  EXPECT_TRUE(platform::HasRunBefore());

  first_start.reset();
  auto second_start = Start();
  EXPECT_EQ(Succeed(*second_start, "CheckFirstRun:{}"), "false");
}

// A settings file that cannot be read resets nothing unasked: no first run,
// and the file is named to the page once, with where it is and why.
TEST_F(AppQueryHandlerTest, AnUnreadableSettingsFileIsNoFirstRunAndIsNamedOnce) {
  const std::string garbage = "this is [not a settings file\n";
  fs::create_directories(fs::path(platform::SettingsFilePath()).parent_path());
  std::ofstream(platform::SettingsFilePath()) << garbage;
  auto start = Start();
  EXPECT_EQ(Succeed(*start, "CheckFirstRun"), "false");
  const std::string named = Succeed(*start, "CheckSettingsFile");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // wording of the detail stays open.
  EXPECT_EQ(named.rfind(R"({"problem":"unreadable","path":")" + platform::SettingsFilePath() +
                            R"(","detail":")",
                        0),
            0u)
      << named;
  // Apart from the path and the detail the object takes 46 characters: 32 before the path, 12
  // between the two and 2 at the end. More than 50 therefore means a detail of at least 5
  // characters.
  EXPECT_GT(named.size(), platform::SettingsFilePath().size() + 50) << "no reason given";
  // The file is still unreadable; null comes from settings_file_named_, which the first answer
  // set.
  EXPECT_EQ(Succeed(*start, "CheckSettingsFile"), R"({"problem":null})");
  EXPECT_EQ(ReadFile(platform::SettingsFilePath()), garbage);

  fs::remove(platform::SettingsFilePath());
  // A new handler is needed, because the old one would answer null whatever the state of the file.
  // Here null means that a missing settings file is no problem.
  auto fine = Start();
  EXPECT_EQ(Succeed(*fine, "CheckSettingsFile"), R"({"problem":null})");
}

// These commands never look at their argument, so any text after the colon gives the same answer.
TEST_F(AppQueryHandlerTest, FixedAnswers) {
  auto handler = Start();
  const std::string version =
      "Tolvastra (Tolvastra Soft Starter Configurator)<br/>"
      "\t\t\t\t\t\t\t  Version 2.0, released 2017-10-04<br/>"
      "\t\t\t\t\t\t\t  Morvane Controls. All rights reserved.";
  EXPECT_EQ(Succeed(*handler, "GetVersionInfo"), version);
  EXPECT_EQ(Succeed(*handler, "GetVersionInfo:anything at all"), version);
  EXPECT_EQ(Succeed(*handler, "DoManualUpdate"), "Now checking for updates");
  EXPECT_EQ(Succeed(*handler, "DoManualUpdate:{\"now\":true}"), "Now checking for updates");
}

TEST_F(AppQueryHandlerTest, QueriesOutsideTheWebappOrUnknownAreNotTaken) {
  auto handler = Start();
  for (const char* request :
       {"CheckFirstRun", "GetVersionInfo", "DoManualUpdate", R"(SetLanguage:{"language":"de"})"}) {
    // Another scheme, the right host without its slash, and another host: none of them counts as
    // the web application.
    for (const char* url : {"http://localhost/webapp/", "vokra://webapp", "vokra://other/"}) {
      Outcome outcome = Query(*handler, request, url);
      EXPECT_FALSE(outcome.taken) << request << " from " << url;
      EXPECT_TRUE(outcome.answers.empty());
    }
  }
  // A mere prefix, a different case, a name not in the command list and an empty request: matching
  // needs the exact name.
  for (const char* request : {"Check", "checkFirstRun", "ExecuteQuery:{}", ""})
    EXPECT_FALSE(Query(*handler, request).taken) << request;
  EXPECT_FALSE(fs::exists(selected_));
  EXPECT_EQ(browser_->reloads_ignoring_cache, 0);
  // The flag is untouched by queries that were not taken.
  EXPECT_EQ(Succeed(*handler, "CheckFirstRun"), "true");
}

TEST_F(AppQueryHandlerTest, SetLanguageCopiesTheFileAndReloadsWithoutAnswer) {
  auto handler = Start();
  Outcome outcome = Query(*handler, R"(SetLanguage:{"language":"de"})");
  EXPECT_TRUE(outcome.taken);
  EXPECT_TRUE(outcome.answers.empty());
  EXPECT_EQ(ReadFile(selected_), "setLanguage({\"hello\":\"Hallo\"});");
  EXPECT_EQ(browser_->reloads_ignoring_cache, 1);

  EXPECT_TRUE(Query(*handler, R"(SetLanguage:{"language":"en"})").answers.empty());
  EXPECT_EQ(ReadFile(selected_), "setLanguage({\"hello\":\"Hello\"});");
  EXPECT_EQ(browser_->reloads_ignoring_cache, 2);
  // The two counters are separate, so this pins that both reloads bypassed the cache.
  EXPECT_EQ(browser_->reloads, 0);
}

TEST_F(AppQueryHandlerTest, SetLanguageRefusesAnythingButAPlainCode) {
  auto handler = Start();
  // With "en" selected first, a wrongly accepted code would show as a changed or missing copy.
  ASSERT_TRUE(Query(*handler, R"(SetLanguage:{"language":"en"})").taken);
  // Files an unchecked code could reach.
  std::ofstream(folder_.path() + "/install/webapp/secret.jsonp") << "secret";
  std::ofstream(folder_.path() + "/install/webapp/languages/x.jsonp") << "x";
  // The last five give no language code at all: a number, a wrong member name, an array, malformed
  // text and no argument. The others do carry a text and have to be turned down for what it says.
  const std::string requests[] = {
      R"(SetLanguage:{"language":"../secret"})",
      R"(SetLanguage:{"language":"..\\secret"})",
      R"(SetLanguage:{"language":"sub/de"})",
      R"(SetLanguage:{"language":"/tmp/de"})",
      R"(SetLanguage:{"language":"c:de"})",
      R"(SetLanguage:{"language":".."})",
      R"(SetLanguage:{"language":""})",
      R"(SetLanguage:{"language":"de\u0000x"})",
      R"(SetLanguage:{"language":"fr"})",  // not installed
      R"(SetLanguage:{"language":5})",
      R"(SetLanguage:{"lang":"de"})",
      R"(SetLanguage:["de"])",
      "SetLanguage:not json",
      "SetLanguage",
  };
  int reloads = browser_->reloads_ignoring_cache;
  for (const std::string& request : requests) {
    Outcome outcome = Query(*handler, request);
    EXPECT_TRUE(outcome.taken) << request;
    EXPECT_TRUE(outcome.answers.empty()) << request;
    EXPECT_EQ(ReadFile(selected_), "setLanguage({\"hello\":\"Hello\"});") << request;
    // SetLanguage reloads whether or not a language was selected, so the count rises by one for
    // each refused request too.
    EXPECT_EQ(browser_->reloads_ignoring_cache, ++reloads) << request;
  }
  EXPECT_FALSE(fs::exists(selected_.string() + ".partial"));
}

TEST_F(AppQueryHandlerTest, AnUpgradedLanguageFileReplacesItsCopyAndNothingElseDoes) {
  const fs::path installed_de = fs::path(folder_.path()) / "install/webapp/languages/de.jsonp";
  EXPECT_EQ(RefreshSelectedLanguageFile(), LanguageRefresh::kNothingSelected);
  auto handler = Start();
  Query(*handler, R"(SetLanguage:{"language":"de"})");
  EXPECT_EQ(RefreshSelectedLanguageFile(), LanguageRefresh::kUpToDate);

  // The user's own edit of the copy survives while the installed file stays.
  std::ofstream(selected_) << "setLanguage({\"hello\":\"Servus\"});";
  // The copy now differs from the installed file, yet counts as up to date: a refresh does not go
  // by the copy's text.
  EXPECT_EQ(RefreshSelectedLanguageFile(), LanguageRefresh::kUpToDate);
  EXPECT_EQ(ReadFile(selected_), "setLanguage({\"hello\":\"Servus\"});");

  // An upgrade: same name, new texts, a later time.
  std::ofstream(installed_de) << "setLanguage({\"hello\":\"Guten Tag\"});";
  // Both writes of the installed file can fall within one tick of the file clock, so the later
  // time is set outright.
  fs::last_write_time(installed_de, fs::last_write_time(installed_de) + std::chrono::seconds(5));
  EXPECT_EQ(RefreshSelectedLanguageFile(), LanguageRefresh::kRefreshed);
  EXPECT_EQ(ReadFile(selected_), "setLanguage({\"hello\":\"Guten Tag\"});");
  EXPECT_EQ(RefreshSelectedLanguageFile(), LanguageRefresh::kUpToDate);

  // The source went away with the upgrade: the copy stays as it was.
  fs::remove(installed_de);
  // A failed refresh must not cost the user the language in use, so the copy is compared again
  // afterwards.
  EXPECT_EQ(RefreshSelectedLanguageFile(), LanguageRefresh::kFailed);
  EXPECT_EQ(ReadFile(selected_), "setLanguage({\"hello\":\"Guten Tag\"});");
}

// The copy names "en" in its "lang.code" member, so it is replaced by the installed en.jsonp: "Hi"
// becomes "Hello". That also makes the source record, which is why the next refresh has nothing to
// do.
TEST_F(AppQueryHandlerTest, ACopyWithoutSourceRecordIsRemadeFromTheLanguageItNames) {
  fs::create_directories(selected_.parent_path());
  std::ofstream(selected_)
      << "window.tolvastraLang({\n  \"lang.code\": \"en\",\n  \"hello\": \"Hi\"});";
  EXPECT_EQ(RefreshSelectedLanguageFile(), LanguageRefresh::kRefreshed);
  EXPECT_EQ(ReadFile(selected_), "setLanguage({\"hello\":\"Hello\"});");
  EXPECT_EQ(RefreshSelectedLanguageFile(), LanguageRefresh::kUpToDate);

  for (const char* copy : {"no code at all", R"("lang.code": "../../etc")"}) {
    // The refresh above left a record beside the copy; it has to go, or the language named inside
    // the copy would not be what decides.
    fs::remove(selected_.string() + ".source");
    std::ofstream(selected_) << copy;
    EXPECT_EQ(RefreshSelectedLanguageFile(), LanguageRefresh::kFailed) << copy;
    EXPECT_EQ(ReadFile(selected_), copy);
  }
}

// Like any refused code: no copy, no answer, the page reloads.
TEST_F(AppQueryHandlerTest, SetLanguageSurvivesHostileArguments) {
  auto handler = Start();
  ASSERT_TRUE(Query(*handler, R"(SetLanguage:{"language":"en"})").taken);
  int reloads = browser_->reloads_ignoring_cache;
  // The hostile text takes the place of the %: first as the whole argument, then as the value of
  // "language".
  for (const char* wrap : {"%", R"({"language":%})"}) {
    for (const auto& hostile : engine::testing::HostileArguments(wrap)) {
      SCOPED_TRACE(std::string(wrap) + " " + hostile.name);
      Outcome outcome = Query(*handler, "SetLanguage:" + hostile.text);
      EXPECT_TRUE(outcome.taken);
      EXPECT_TRUE(outcome.answers.empty());
      EXPECT_EQ(browser_->reloads_ignoring_cache, ++reloads);
    }
  }
  EXPECT_EQ(ReadFile(selected_), "setLanguage({\"hello\":\"Hello\"});");
}

TEST_F(AppQueryHandlerTest, LanguageCodeRule) {
  // The s suffix keeps the zero byte, so the last code has three characters; as a plain literal it
  // would end at "de" and be accepted. A single dot inside a code is fine, two in a row are not.
  struct Case {
    std::string code;
    bool plain;
  } cases[] = {
      {"en", true},    {"pt-BR", true}, {"zh_Hans", true}, {"a.b", true},
      {"", false},     {"..", false},   {"a..b", false},   {"a/b", false},
      {"a\\b", false}, {"c:", false},   {"de\0"s, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainLanguageCode(c.code), c.plain) << c.code;
}

// Both functions of the environment are empty here. Calling an empty std::function throws, so the
// handler has to test each one first.
TEST(AppQueryHandlerNoBrowser, SetLanguageWithoutMainBrowserIsHarmless) {
  AppQueryHandler handler(AppEnvironment{});
  auto page = std::make_shared<FakeBrowser>(kWebappPage);
  auto callback = std::make_shared<RecordingCallback>();
  EXPECT_TRUE(handler.OnQuery(page, page->GetMainFrame(), 1, R"(SetLanguage:{"language":"zz"})",
                              false, callback));
  // The asking page is not reloaded in place of the missing main browser.
  EXPECT_EQ(page->reloads_ignoring_cache, 0);
  // Without a flag source no start counts as a first run.
  EXPECT_TRUE(handler.OnQuery(page, page->GetMainFrame(), 2, "CheckFirstRun", false, callback));
  // Both queries share this callback, so a count of one shows that SetLanguage gave no answer and
  // the text below belongs to CheckFirstRun.
  ASSERT_EQ(callback->count(), 1u);
  EXPECT_EQ(callback->answers()[0].text, "false");
}

}  // namespace
}  // namespace app
