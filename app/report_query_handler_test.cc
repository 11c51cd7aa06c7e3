#include "app/report_query_handler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "engine/testing/fake_browser.h"
#include "engine/testing/hostile_arguments.h"
#include "platform/testing/temp_folder.h"

namespace app {
namespace {

using engine::testing::Answer;
using engine::testing::FakeBrowser;
using engine::testing::RecordingCallback;
namespace fs = std::filesystem;

TEST(ReportFileName, KeepsReadableNamesAndNeverLeavesTheFolder) {
  const struct {
    const char* title;
    const char* name;
  } cases[] = {
      {"Pump house 3 - VSX-30", "Pump house 3 - VSX-30.pdf"},
      {"../../etc/passwd", "etc_passwd.pdf"},
      {"report.pdf", "report.pdf"},
      {"", "commissioning-report.pdf"},
      {" ..", "commissioning-report.pdf"},
      {"Kläranlage Süd", "Kläranlage Süd.pdf"},
      {"a:b*c?\"d\\e", "a_b_c__d_e.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportFileName(c.title), c.name) << c.title;
  EXPECT_EQ(ReportFileName(std::string(200, 'x')), std::string(80, 'x') + ".pdf");
  // A name cut inside a letter drops what is left of it, whatever its length
  // and wherever in it the cut falls; one that fits whole stays.
  const struct {
    int filler;
    const char* letter;
    int kept;  // letters kept after the filler
  } cuts[] = {
      {79, "ü", 0}, {78, "ü", 1},                              // two bytes
      {79, "€", 0}, {78, "€", 0}, {77, "€", 1},                // three bytes, cut after one or two
      {79, "😀", 0}, {78, "😀", 0}, {77, "😀", 0}, {76, "😀", 1},  // four bytes
  };
  for (const auto& c : cuts) {
    std::string kept;
    for (int i = 0; i < c.kept; ++i) kept += c.letter;
    EXPECT_EQ(ReportFileName(std::string(c.filler, 'x') + c.letter + c.letter),
              std::string(c.filler, 'x') + kept + ".pdf")
        << c.filler << " + " << c.letter;
  }
}

// GLib reads the user's folders once per process: one private Documents
// folder serves every test of the suite.
class ReportQueryHandlerTest : public ::testing::Test {
 protected:
  // Runs before the first test, so the user-dirs file and the variable are in place before the
  // folders are first looked up. Documents itself is not created here; saving a report has to make
  // it.
  static void SetUpTestSuite() {
    folder_ = new platform::testing::TempFolder;
    const fs::path root = folder_->path();
    documents_ = root / "Documents";
    fs::create_directories(root / "config");
    std::ofstream(root / "config/user-dirs.dirs")
        << "XDG_DOCUMENTS_DIR=\"" << documents_.string() << "\"\n";
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  }
  // The folder is released when the suite ends, not after a single test, because the looked-up
  // path cannot be changed in between.
  static void TearDownTestSuite() { delete folder_; }

  // A handler whose printer writes |bytes| (or fails with |error|) and
  // records where it was asked to print.
  std::unique_ptr<ReportQueryHandler> Handler(std::string bytes, std::string error = "") {
    ReportPrinting printing;
    printing.to_pdf = [this, bytes, error](int id, const std::string& path, auto done) {
      printed_id_ = id;
      printed_path_ = path;
      if (!bytes.empty()) std::ofstream(path) << bytes;
      done(error);
    };
    printing.with_dialog = [](int, auto done) { done(false, ""); };
    // The save dialog: the name proposed, unless the user types another or
    // cancels.
    printing.choose_path = [this](int, const PdfSaveRequest& request, auto done) {
      asked_.push_back(request);
      done(choice_ ? *choice_ : request.proposed_path);
    };
    return std::make_unique<ReportQueryHandler>(std::move(printing));
  }

  Answer Ask(ReportQueryHandler& handler, const std::string& request,
             const char* url = "vokra://webapp/commissioning.html") {
    auto callback = std::make_shared<RecordingCallback>();
    // The 7 is the browser's identifier, which the printer should receive.
    auto browser = std::make_shared<FakeBrowser>(url, 7);
    claimed_ = handler.OnQuery(browser, browser->GetMainFrame(), 1, request, false, callback);
    // Without an answer this gives a default Answer; claimed_ tells whether the handler took the
    // query.
    return callback->answers().empty() ? Answer{} : callback->answers().front();
  }

  static inline platform::testing::TempFolder* folder_ = nullptr;
  static inline fs::path documents_;
  std::vector<PdfSaveRequest> asked_;
  std::optional<std::string> choice_;  // what the user chose; none: the proposal
  // A new fixture object is made for each test, so 0 and an empty path mean that the printer was
  // not called in this test.
  int printed_id_ = 0;
  std::string printed_path_;
  bool claimed_ = false;
};

TEST_F(ReportQueryHandlerTest, AsksWhereWithANameInDocumentsProposedAndSavesThere) {
  auto handler = Handler("%PDF-1.5 ...");
  Answer answer = Ask(
      *handler,
      R"(ReportSavePdf:{"name":"Site A/B","title":"Bericht speichern","overwriteQuestion":"Ersetzen?"})");
  ASSERT_TRUE(claimed_);
  const std::string proposed = (documents_ / "Site A_B.pdf").string();
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].proposed_path, proposed);
  EXPECT_EQ(asked_[0].title, "Bericht speichern");  // the page's language
  EXPECT_EQ(asked_[0].overwrite_question, "Ersetzen?");
  EXPECT_TRUE(answer.success) << answer.text;
  EXPECT_EQ(answer.text, "{\"path\":\"" + proposed + "\"}");
  EXPECT_EQ(printed_path_, proposed);
  EXPECT_EQ(printed_id_, 7);

  // Another name, typed in the dialog: the report goes there, and the file
  // of the name proposed stays as it was.
  const std::string other = (documents_ / "Site A_B site report.pdf").string();
  choice_ = other;
  answer = Ask(*handler, R"(ReportSavePdf:{"name":"Site A/B"})");
  EXPECT_EQ(answer.text, "{\"path\":\"" + other + "\"}");
  EXPECT_EQ(printed_path_, other);

  // Cancelled: nothing is printed.
  printed_path_.clear();
  choice_ = "";
  answer = Ask(*handler, R"(ReportSavePdf:{"name":"Site A/B"})");
  EXPECT_TRUE(answer.success);
  EXPECT_EQ(answer.text, R"({"cancelled":true})");
  EXPECT_TRUE(printed_path_.empty());
}

TEST_F(ReportQueryHandlerTest, FailuresAreExplained) {
  auto failing = Handler("", "printer on fire");
  Answer answer = Ask(*failing, R"(ReportSavePdf:{"name":"x"})");
  EXPECT_FALSE(answer.success);
  // Code 0 is what the handler gives for its failures; the text tells them apart.
  EXPECT_EQ(answer.code, 0);
  EXPECT_NE(answer.text.find("printer on fire"), std::string::npos) << answer.text;
  auto silent = Handler("");  // reports success but writes nothing
  answer = Ask(*silent, R"(ReportSavePdf:{"name":"x"})");
  EXPECT_FALSE(answer.success);
  EXPECT_NE(answer.text.find("no file was written"), std::string::npos) << answer.text;
  // Without a "name" member the request is refused before a path is built.
  answer = Ask(*silent, "ReportSavePdf:{\"title\":1}");
  EXPECT_FALSE(answer.success);
  // The fake dialog did not print, yet the query succeeds, because no error was given.
  EXPECT_TRUE(Ask(*silent, "ReportPrint").success);
  EXPECT_TRUE(claimed_);
}

// A known command from a foreign page and an unknown command from the right page are both left
// unclaimed.
TEST_F(ReportQueryHandlerTest, ClaimsOnlyItsCommandsFromTheWebApplication) {
  auto handler = Handler("%PDF");
  Ask(*handler, R"(ReportSavePdf:{"name":"x"})", "https://example.org/");
  EXPECT_FALSE(claimed_);
  Ask(*handler, "GetVersionInfo");
  EXPECT_FALSE(claimed_);
  EXPECT_EQ(printed_id_, 0);
}

TEST_F(ReportQueryHandlerTest, HostileArgumentsAreRefusedWithoutACrash) {
  auto handler = Handler("%PDF-1.5 ...");
  for (const auto& hostile : engine::testing::HostileArguments(R"({"name":%})")) {
    SCOPED_TRACE(hostile.name);
    Answer answer = Ask(*handler, "ReportSavePdf:" + hostile.text);
    EXPECT_TRUE(claimed_);
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.text, "ReportSavePdf needs {\"name\": text}");
  }
  // None of the refused requests may have reached the printer.
  EXPECT_TRUE(printed_path_.empty());
}

}  // namespace
}  // namespace app
