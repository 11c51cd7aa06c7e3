/*
 * Pins down the page policy rules by calling them directly with literal inputs, with no view or
 * main loop needed. The expected menu ids and texts are written out rather than taken from the
 * constants, so a changed value shows up as a failure. Each test stands alone.
 */
#include "browser/policies/policy_rules.h"

#include <gtest/gtest.h>

namespace browser::policies {
namespace {

TEST(DevToolsMenuTest, AppendsEntriesAfterSeparatorWhenMenuHasItems) {
  const std::vector<MenuEntry> expected = {
      {0, ""}, {26500, "&Show DevTools"},  {26501, "Close DevTools"},
      {0, ""}, {26502, "Inspect Element"},
  };
  // A page and a frame each qualify alone, and the number of existing items matters only as zero
  // or not.
  EXPECT_EQ(DevToolsMenuEntries(true, false, 3), expected);
  EXPECT_EQ(DevToolsMenuEntries(false, true, 1), expected);
  // An empty menu gets no leading separator.
  EXPECT_EQ(DevToolsMenuEntries(true, true, 0),
            std::vector<MenuEntry>(expected.begin() + 1, expected.end()));
  // Neither a page nor a frame menu: nothing added.
  EXPECT_TRUE(DevToolsMenuEntries(false, false, 4).empty());
}

// Covers each branch: a single marker, no marker, a doubled marker and a literal underscore.
TEST(DevToolsMenuTest, MnemonicMarkerBecomesUnderscore) {
  EXPECT_EQ(MnemonicLabel("&Show DevTools"), "_Show DevTools");
  EXPECT_EQ(MnemonicLabel("Close DevTools"), "Close DevTools");
  EXPECT_EQ(MnemonicLabel("Save && Close"), "Save & Close");
  EXPECT_EQ(MnemonicLabel("snake_case"), "snake__case");
}

TEST(DownloadRulesTest, SuggestedNameCannotLeaveTheFolder) {
  EXPECT_EQ(SafeDownloadName("data.csv"), "data.csv");
  // Only the part after the last slash survives, so a leading dot in a real file name is kept.
  EXPECT_EQ(SafeDownloadName("../../.bashrc"), ".bashrc");
  EXPECT_EQ(SafeDownloadName("/etc/passwd"), "passwd");
  EXPECT_EQ(SafeDownloadName("folder/"), "download");
  EXPECT_EQ(SafeDownloadName(".."), "download");
  EXPECT_EQ(SafeDownloadName(""), "download");
  EXPECT_EQ(SafeDownloadName("Messwerte März.csv"), "Messwerte März.csv");
}

TEST(DownloadRulesTest, ExportNoticeQuotesTheFullPath) {
  EXPECT_EQ(ExportNoticeText("/home/tech/Documents/data.csv"),
            "File \"/home/tech/Documents/data.csv\" saved successfully.");
  EXPECT_STREQ(kExportNoticeCaption, "File Export");
}

TEST(NavigationRulesTest, OnlyMailLinksGoToTheDesktop) {
  EXPECT_EQ(ClassifyNavigation("mailto:service@example.com"), ExternalProtocol::kMail);
  EXPECT_EQ(ClassifyNavigation("mailto:"), ExternalProtocol::kMail);
  // The scheme must stand at the very start in lower case. The last URL contains "mailto:" in its
  // path and still stays with the engine.
  for (const char* url : {"MAILTO:x@example.com", "tel:+4912345", "ftp://host/file",
                          "vokra://webapp/connections.html", "https://example.com/mailto:x"})
    EXPECT_EQ(ClassifyNavigation(url), ExternalProtocol::kNotExternal) << url;
}

}  // namespace
}  // namespace browser::policies

namespace browser::policies {
namespace {

TEST(DownloadTextsTest, FollowTheProgramsLanguageAndFallBackToEnglish) {
  const DownloadTexts& german = DownloadTextsFor("de");
  EXPECT_STREQ(german.save_title, "Datei speichern");
  EXPECT_EQ(german.saved("/home/tech/data.csv"),
            "Die Datei \"/home/tech/data.csv\" wurde gespeichert.");
  // Checks only that the reason appears somewhere, which leaves the German wording around it free
  // to change.
  EXPECT_NE(german.failed("Disk full").find("Disk full"), std::string::npos);
  // "de-AT" is in the list because only the exact code "de" selects German.
  for (const char* code : {"en", "", "fr", "de-AT"}) {
    const DownloadTexts& texts = DownloadTextsFor(code);
    EXPECT_STREQ(texts.notice_caption, kExportNoticeCaption) << code;
    EXPECT_EQ(texts.saved("/tmp/x.csv"), ExportNoticeText("/tmp/x.csv")) << code;
    EXPECT_STREQ(texts.cancel_button, "_Cancel") << code;
  }
}

}  // namespace
}  // namespace browser::policies
