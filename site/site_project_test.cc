// Projects of the size the file limit allows travel between page and program
// whole (saving and keeping the open project), a fault in such an argument
// is named as what it is, and the open project each window keeps takes
// typed fields as small edits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "engine/testing/fake_browser.h"
#include "platform/testing/temp_folder.h"
#include "query/json_writer.h"
#include "site/recent_sites.h"
#include "site/site_file_dialog.h"
#include "site/site_file_handler.h"
#include "site/site_file_reader.h"
#include "site/site_project_handler.h"

namespace site {
namespace {

using engine::testing::Answer;
using engine::testing::FakeBrowser;
using engine::testing::RecordingCallback;

// Chooses no file: the callback gets an empty path before Choose returns.
class NoDialog : public SiteFileDialog {
 public:
  void Choose(const std::shared_ptr<engine::Browser>&, const SiteFileDialogRequest&,
              std::function<void(const std::string&)> done) override {
    done("");
  }
};

// Sends one query as a page in |window| would. The browser is new each time, so what one call
// leaves for the next lives in the handler under the window number. The answer is read as soon as
// OnQuery returns. The codes -100 (not taken) and -101 (taken, no answer yet) are this helper's
// own.
Answer Ask(engine::QueryHandler& handler, const std::string& request, int window = 1) {
  auto browser = std::make_shared<FakeBrowser>("vokra://webapp/site.html", window);
  auto callback = std::make_shared<RecordingCallback>();
  if (!handler.OnQuery(browser, browser->GetMainFrame(), 1, request, false, callback)) {
    return {false, -100, "not taken"};
  }
  return callback->answers().empty() ? Answer{false, -101, "no answer"} : callback->answers()[0];
}

// A project text of |starters| devices as the page writes it (two spaces,
// quotes and line breaks in the notes): about 3.3 kB a starter.
std::string ProjectText(int starters) {
  std::string text = "{\n  \"format\": \"tolvastra-site\",\n  \"devices\": [\n";
  const std::string notes(3200, 'n');
  for (int i = 0; i < starters; ++i) {
    // The quotes in the tag and the line break in the notes are already escaped here, so the text
    // needs a second round of escaping when it travels as a JSON member.
    text += "    {\"id\": \"D" + std::to_string(i) + "\", \"tag\": \"P-" + std::to_string(i) +
            " \\\"Pump\\\"\", \"notes\": \"" + notes + "\\nend\"}" +
            (i + 1 < starters ? ",\n" : "\n");
  }
  return text + "  ]\n}\n";
}

std::string Command(const std::string& name, const std::string& path, const std::string& text) {
  query::JsonWriter writer;
  writer.StartObject();
  writer.Member("path", path);
  writer.Member("text", text);
  writer.EndObject();
  return name + ":" + writer.Take();
}

// Binary, so that line ends compare byte for byte. A file that is missing reads as empty text.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LargeSiteProjects, SaveAndKeepAProjectOfSixLinesOf247StartersAndNameAFaultRight) {
  platform::testing::TempFolder temp;
  SiteFileHandler files(std::make_shared<NoDialog>(), std::make_unique<RecentSites>(""));
  SiteProjectHandler open;
  const std::string path = temp.path() + "/large.tvsite";
  const std::string text = ProjectText(6 * 247);
  // The notes alone make 1482 x 3200 = 4,742,400 bytes; the other members take the text past 4.8
  // million.
  ASSERT_GT(text.size(), 4'800'000u);

  const Answer saved = Ask(files, Command("SiteFileWrite", path, text));
  ASSERT_TRUE(saved.success) << saved.text.substr(0, 200);
  EXPECT_EQ(Slurp(path), text);
  const Answer kept = Ask(open, Command("SiteProjectPut", path, text));
  ASSERT_TRUE(kept.success) << kept.text.substr(0, 200);
  // Starters count from 0, so P-1481 is the last of 1482, and finding it shows that the end came
  // back too. Its \" in the project text becomes \\\" in the answer, which escapes both characters
  // once more.
  EXPECT_NE(Ask(open, "SiteProjectGet").text.find("P-1481 \\\\\\\"Pump"), std::string::npos);

  // Over the file's limit: refused as too large, not as a missing path.
  const std::string huge(kMaxSiteFileBytes + 1, '"');
  // Each quote travels as two bytes, so the argument is more than twice the file limit while the
  // text is one byte over it. It has to pass the argument parser for the size check to name the
  // fault.
  for (const std::string& command : {std::string("SiteFileWrite"), std::string("SiteProjectPut")}) {
    const Answer refused =
        Ask(command == "SiteFileWrite" ? static_cast<engine::QueryHandler&>(files)
                                       : static_cast<engine::QueryHandler&>(open),
            Command(command, path, huge));
    EXPECT_EQ(refused.code, 0) << command;
    EXPECT_NE(refused.text.find("\"code\":\"tooLargeToSave\""), std::string::npos) << command;
  }
  EXPECT_EQ(Slurp(path), text);  // the file saved before is untouched
  // The string in "text" is never closed, so the JSON does not parse: code 1, for the argument,
  // where a file failure has 0. The message must not blame the path.
  const Answer broken = Ask(files, "SiteFileWrite:{\"path\":\"" + path + "\",\"text\":\"{}");
  EXPECT_EQ(broken.code, 1);
  EXPECT_EQ(broken.text.find("absolute"), std::string::npos) << broken.text;
}

TEST(OpenSiteProject, EachWindowKeepsItsOwnWithTypedFieldsAsEditsFoldedByField) {
  SiteProjectHandler open;
  EXPECT_EQ(Ask(open, "SiteProjectGet").text, R"({"open":false})");
  EXPECT_EQ(Ask(open, R"(SiteProjectEdit:{"at":"/site/name","text":"A"})").code, 0);  // none open

  ASSERT_TRUE(
      Ask(open, R"(SiteProjectPut:{"text":"{}","path":"/p/a.tvsite","stamp":"s1"})").success);
  // Three edits of one field fold into the last, "Nor"; the tag edit after them adds a second
  // entry.
  for (const char* typed : {"N", "No", "Nor"}) {
    ASSERT_TRUE(
        Ask(open, std::string(R"(SiteProjectEdit:{"at":"/site/name","text":")") + typed + "\"}")
            .success);
  }
  ASSERT_TRUE(Ask(open, R"(SiteProjectEdit:{"at":"/devices/0/tag","text":"P-1"})").success);
  // The Put named no "dirty", so the true comes from the edits. The text is still "{}": edits are
  // kept beside it, not worked into it.
  EXPECT_EQ(Ask(open, "SiteProjectGet").text,
            R"({"open":true,"text":"{}","path":"/p/a.tvsite","dirty":true,"stamp":"s1",)"
            R"("edits":[{"at":"/site/name","text":"Nor"},{"at":"/devices/0/tag","text":"P-1"}]})");
  EXPECT_EQ(Ask(open, "SiteProjectGet", 2).text, R"({"open":false})");  // another window

  ASSERT_TRUE(
      Ask(open, R"(SiteProjectMark:{"path":"/p/b.tvsite","dirty":false,"stamp":"s2"})").success);
  // A Put replaces everything: the edits go, and so does the stamp s2, as this Put sends none.
  ASSERT_TRUE(Ask(open, R"(SiteProjectPut:{"text":"{\"a\":1}","path":"/p/b.tvsite"})").success);
  EXPECT_EQ(Ask(open, "SiteProjectGet").text,
            R"({"open":true,"text":"{\"a\":1}","path":"/p/b.tvsite","dirty":false,"stamp":"",)"
            R"("edits":[]})");
  for (const char* bad : {"SiteProjectPut:{}", R"(SiteProjectEdit:{"at":"site","text":"x"})",
                          "SiteProjectEdit:[1]"}) {
    EXPECT_EQ(Ask(open, bad).code, 1) << bad;
  }
  Ask(open, "SiteProjectClose");
  EXPECT_EQ(Ask(open, "SiteProjectGet").text, R"({"open":false})");
  EXPECT_EQ(Ask(open, "SiteProjectGe").code, -100);
}

// Discarding gives back the project as it last had no unsaved changes: as
// opened or saved (typed fields of then included), or closed when it never had.
TEST(OpenSiteProject, DiscardGivesBackTheLastSavedStateOrClosesOneNeverSaved) {
  const std::string opened = R"(SiteProjectPut:{"text":"{\"v\":0}","path":"/p/a.tvsite"})";
  const std::string typed = R"(SiteProjectEdit:{"at":"/site/name","text":"Typed"})";
  const std::string saved = R"(SiteProjectMark:{"path":"/p/a.tvsite","dirty":false})";
  // With "keepSaved" the new text is a change of the open project, and the state saved before it
  // outlives the Put.
  const std::string reshaped =
      R"(SiteProjectPut:{"text":"{\"v\":1}","path":"/p/a.tvsite","dirty":true,"keepSaved":true})";
  const std::string at_opened =
      R"({"open":true,"text":"{\"v\":0}","path":"/p/a.tvsite","dirty":false,"stamp":"","edits":[]})";
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    std::string after;
  };
  // After typing and saving, the saved state is the text plus its edit, so Discard brings back
  // both with "dirty" false. The last case leaves out "keepSaved": that Put starts another
  // project, the state of the one before is forgotten, and Discard closes.
  const std::vector<Case> cases = {
      {"a field typed", {opened, typed}, at_opened},
      {"the shape changed twice", {opened, reshaped, reshaped}, at_opened},
      {"typed, then saved, then changed",
       {opened, typed, saved, reshaped},
       R"({"open":true,"text":"{\"v\":0}","path":"/p/a.tvsite","dirty":false,"stamp":"",)"
       R"("edits":[{"at":"/site/name","text":"Typed"}]})"},
      {"nothing changed", {opened}, at_opened},
      {"never saved (a scan)",
       {R"(SiteProjectPut:{"text":"{}","dirty":true})", typed},
       R"({"open":false})"},
      {"a new project over a saved one",
       {opened, R"(SiteProjectPut:{"text":"{}","dirty":true})"},
       R"({"open":false})"},
  };
  for (const Case& c : cases) {
    SiteProjectHandler open;
    for (const std::string& step : c.steps) ASSERT_TRUE(Ask(open, step).success) << step;
    const Answer discarded = Ask(open, "SiteProjectDiscard");
    EXPECT_EQ(discarded.text, c.after) << c.what;
    // Get must agree, which shows that the discard changed what is kept and not just its own
    // answer.
    EXPECT_EQ(Ask(open, "SiteProjectGet").text, c.after) << c.what;
  }
  SiteProjectHandler none;
  EXPECT_EQ(Ask(none, "SiteProjectDiscard").text, R"({"open":false})");
}

}  // namespace
}  // namespace site

namespace site {
namespace {

// The "stamp" member of a file command's answer.
std::string StampIn(const Answer& answer) {
  rapidjson::Document doc;
  doc.Parse(answer.text.c_str());
  return doc.IsObject() && doc.HasMember("stamp") ? doc["stamp"].GetString() : "";
}

// |expect| is the stamp the file must still have; "" writes over whatever is there.
std::string Write(const std::string& path, const std::string& text, const std::string& expect) {
  query::JsonWriter writer;
  writer.StartObject();
  writer.Member("path", path);
  writer.Member("text", text);
  writer.Member("expect", expect);
  writer.EndObject();
  return "SiteFileWrite:" + writer.Take();
}

// Each case opens the file, lets something happen to it, then saves with the stamp from the
// opening.
TEST(SiteFileStamp, ASaveOverAFileChangedSinceItWasOpenedIsRefusedAndWritesNothing) {
  platform::testing::TempFolder temp;
  SiteFileHandler files(std::make_shared<NoDialog>(), std::make_unique<RecentSites>(""));
  const std::string path = temp.path() + "/shared.tvsite";
  std::ofstream(path) << "{\"by\":\"nobody\"}\n";
  struct Case {
    const char* what;
    std::function<void()> meanwhile;  // what another program does after our open
    bool refused;
  };
  // "nobody" and "nobodx" are equally long, so a size check would miss the change; the touched
  // file has a new time with old bytes, so a time check would refuse a save that loses nothing.
  const std::vector<Case> cases = {
      {"nothing", [] {}, false},
      {"another instance saved",
       [&] { ASSERT_TRUE(Ask(files, Write(path, "{\"by\":\"second\"}\n", "")).success); }, true},
      {"same size, other bytes", [&] { std::ofstream(path) << "{\"by\":\"nobodx\"}\n"; }, true},
      {"touched, bytes unchanged",
       [&] {
         // The first entry is the access time, left as it is; the second puts the modification
         // time a minute ahead, so it differs even when the case runs within a second.
         const struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 60, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
       },
       false},
      {"removed", [&] { ASSERT_EQ(unlink(path.c_str()), 0); }, true},
  };
  for (const Case& c : cases) {
    std::ofstream(path) << "{\"by\":\"nobody\"}\n";
    const Answer opened = Ask(files, "SiteFileRead:{\"path\":\"" + path + "\"}");
    // Without a stamp the save below would go unchecked and the case would test nothing.
    ASSERT_FALSE(StampIn(opened).empty()) << opened.text;
    c.meanwhile();
    // Taken after the other program's change, since that is what a refused save must leave. For
    // the removed file it is "", so a file made anew would show.
    const std::string before = Slurp(path);
    const Answer saved = Ask(files, Write(path, "{\"by\":\"first\"}\n", StampIn(opened)));
    if (c.refused) {
      EXPECT_EQ(saved.code, 0) << c.what;
      EXPECT_NE(saved.text.find("\"code\":\"changedOnDisk\""), std::string::npos) << c.what;
      EXPECT_EQ(Slurp(path), before) << c.what;
    } else {
      ASSERT_TRUE(saved.success) << c.what << ": " << saved.text;
      // The stamp of what was just saved lets the next save through.
      const Answer again = Ask(files, Write(path, "{\"by\":\"first, again\"}\n", StampIn(saved)));
      EXPECT_TRUE(again.success) << c.what << ": " << again.text;
    }
  }
  // Overwrite when asked: the page sends no stamp.
  EXPECT_TRUE(Ask(files, Write(path, "{\"by\":\"first\"}\n", "")).success);
  EXPECT_EQ(Slurp(path), "{\"by\":\"first\"}\n");
}

}  // namespace
}  // namespace site

namespace site {
namespace {

// Picks |answer| at once and keeps each request, so a test can set the path beforehand and look
// afterwards at what the dialog was asked for.
class ChosenPath : public SiteFileDialog {
 public:
  void Choose(const std::shared_ptr<engine::Browser>&, const SiteFileDialogRequest& request,
              std::function<void(const std::string&)> done) override {
    asked.push_back(request);
    done(answer);
  }
  std::string answer;
  std::vector<SiteFileDialogRequest> asked;
};

TEST(DeviceListFile, ReadAndWrittenThroughTheFileDialogsAndNeverARecentProject) {
  platform::testing::TempFolder temp;
  auto dialog = std::make_shared<ChosenPath>();
  SiteFileHandler files(dialog, std::make_unique<RecentSites>(""));
  dialog->answer = temp.path() + "/motors.csv";  // the dialog adds the extension it was given
  // The kind gives the filter and the extension, and "North" becomes the suggestion "North.csv".
  // The \r\n in the text must reach the file unchanged.
  const Answer written =
      Ask(files, R"(SiteFileSaveAs:{"kind":"csv","name":"North","text":"tag\r\nP-1\r\n"})");
  ASSERT_TRUE(written.success) << written.text;
  EXPECT_EQ(Slurp(temp.path() + "/motors.csv"), "tag\r\nP-1\r\n");
  EXPECT_EQ(dialog->asked[0].suggested_name, "North.csv");
  EXPECT_EQ(dialog->asked[0].filter_pattern, "*.csv");
  EXPECT_EQ(dialog->asked[0].extension, ".csv");

  struct Case {
    std::string bytes;
    std::string text;
    std::string encoding;
  };
  // The same letter as two bytes (c3 bc) in UTF-8 and as one (fc) in Windows-1252. A lone fc is
  // not valid UTF-8, which gives the second file away.
  for (const Case& c :
       {Case{"tag;Ort\nP-1;K\xc3\xbchlhaus\n", "tag;Ort\nP-1;K\xc3\xbchlhaus\n", "utf-8"},
        Case{"tag;Ort\nP-1;K\xfchlhaus\n", "tag;Ort\nP-1;K\xc3\xbchlhaus\n", "windows-1252"}}) {
    std::ofstream(temp.path() + "/sheet.csv", std::ios::binary) << c.bytes;
    dialog->answer = temp.path() + "/sheet.csv";
    const Answer read = Ask(files, R"(SiteFileOpen:{"kind":"csv"})");
    rapidjson::Document doc;
    doc.Parse(read.text.c_str());
    ASSERT_TRUE(doc.IsObject()) << read.text;
    EXPECT_EQ(doc["text"].GetString(), c.text);
    EXPECT_EQ(doc["encoding"].GetString(), c.encoding);
    EXPECT_EQ(dialog->asked.back().filter_pattern, "*.csv");
  }
  EXPECT_EQ(Ask(files, "SiteFileRecent").text, R"({"recent":[]})");
}

}  // namespace
}  // namespace site

namespace site {
namespace {

TEST(RecentSiteNames, TheRecentListNamesTheSiteOfEachProjectAndReadsAListWithoutNames) {
  platform::testing::TempFolder temp;
  const std::string list = temp.path() + "/recent-sites.json";
  const std::string read_path = temp.path() + "/north.tvsite";
  const std::string saved_path = temp.path() + "/south.tvsite";
  std::ofstream(list) << "{\"recent\":[\"" << saved_path << "\"]}\n";  // as lists were kept before
  std::ofstream(read_path) << R"({"format":"tolvastra-site","site":{"name":"Wasserwerk Nord"}})";
  SiteFileHandler files(std::make_shared<NoDialog>(), std::make_unique<RecentSites>(list));
  // The old list gives only a path, so the site name is empty. South's file is not there yet and
  // is listed all the same.
  EXPECT_NE(Ask(files, "SiteFileRecent").text.find("\"site\":\"\""), std::string::npos);

  // The two names come by different ways: a read finds it in the project's "site", a write is told
  // it in "siteName", its text "{}" holding none.
  ASSERT_TRUE(Ask(files, "SiteFileRead:{\"path\":\"" + read_path + "\"}").success);
  ASSERT_TRUE(Ask(files, "SiteFileWrite:{\"path\":\"" + saved_path +
                             R"(","text":"{}","siteName":"Pumpwerk Süd"})")
                  .success);
  // The latest comes first: south was written after north was read. Its entry from the old list is
  // moved up, not doubled.
  EXPECT_EQ(Ask(files, "SiteFileRecent").text,
            "{\"recent\":[{\"path\":\"" + saved_path +
                "\",\"name\":\"south.tvsite\",\"site\":\"Pumpwerk Süd\",\"exists\":true},"
                "{\"path\":\"" +
                read_path +
                "\",\"name\":\"north.tvsite\",\"site\":\"Wasserwerk Nord\",\"exists\":true}]}");
  // A save that sends no name keeps the one known.
  ASSERT_TRUE(Ask(files, "SiteFileWrite:{\"path\":\"" + saved_path + R"(","text":"{}"})").success);
  EXPECT_EQ(RecentSites(list).SiteName(saved_path), "Pumpwerk Süd");
  Ask(files, "SiteFileForget:{\"path\":\"" + saved_path + "\"}");
  EXPECT_EQ(RecentSites(list).SiteName(saved_path), "");
}

}  // namespace
}  // namespace site
