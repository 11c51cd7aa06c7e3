/*
 * Checks the HTML generated for failed loads and the pages of the built-in test origin: exact
 * text, escaping of request data, the rules that turn a path into a file name, and which requests
 * are answered. The tests call the page builders directly with plain values, so no browser or
 * window is needed. The error page and the request dump are compared as whole strings, so even a
 * changed space in the markup makes them fail.
 */
#include <gtest/gtest.h>

#include "browser/load_error_page.h"
#include "browser/test_origin.h"

namespace browser {
namespace {

TEST(LoadErrorPageTest, NamesUrlErrorTextAndSignedCode) {
  EXPECT_EQ(LoadErrorPage("http://nowhere.invalid/", "Error resolving host", -105),
            "<html><body bgcolor=\"white\"><h2>Failed to load URL http://nowhere.invalid/ "
            "with error Error resolving host (-105).</h2></body></html>");
}

// Tests both sides: the raw tag must be absent and its escaped form present, so a page that merely
// dropped the text would not pass.
TEST(LoadErrorPageTest, RequestDataCannotInjectMarkup) {
  std::string page = LoadErrorPage("vokra://webapp/<script>x()</script>", "a&b", -6);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;x()&lt;/script&gt; with error a&amp;b (-6)"),
            std::string::npos);
}

TEST(TestOriginTest, NameRules) {
  struct Case {
    const char* path;
    bool ok;
    const char* name;
    const char* mime;
  };
  // Accepted paths lose the leading slash, and one without an extension gets .html, so "/binding"
  // becomes "binding.html".
  const Case cases[] = {
      {"/binding", true, "binding.html", "text/html"},
      {"/dialogs.html", true, "dialogs.html", "text/html"},
      {"/logo.png", true, "logo.png", "image/png"},
      {"/my_page.v2.html", false, "", ""},  // extension is what follows the first '.'
      {"/notes.txt", false, "", ""},
      {"/", false, "", ""},
      {"", false, "", ""},
      {"/a-b.html", false, "", ""},
      {"/sub/page.html", false, "", ""},
      {"/../x.html", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string name, mime;
    EXPECT_EQ(TestPageName(c.path, &name, &mime), c.ok) << c.path;
    // What a rejected path leaves in name and mime is deliberately not compared.
    if (c.ok) {
      EXPECT_EQ(name, c.name) << c.path;
      EXPECT_EQ(mime, c.mime) << c.path;
    }
  }
}

TEST(TestOriginTest, RequestDumpListsMethodHeadersAndBody) {
  TestRequest request{"vokra://tests/request.html?x=1",
                      "POST",
                      {{"Content-Type", "text/plain"}, {"X-Test", "<b>"}},
                      "a=1"};
  TestResponse response = TestOriginResponse(request);
  ASSERT_TRUE(response.handled);
  EXPECT_EQ(response.mime_type, "text/html");
  EXPECT_EQ(response.body,
            "<html><body bgcolor=\"white\"><pre>URL: vokra://tests/request.html?x=1\n"
            "Method: POST\nHeaders:\n\tContent-Type: text/plain\n\tX-Test: &lt;b&gt;\n"
            "Post Data:\n\tBytes: a=1</pre></body></html>");
  // With no headers and no body, both sections disappear together with their headings.
  TestRequest bare{"vokra://tests/request", "GET", {}, ""};
  EXPECT_EQ(TestOriginResponse(bare).body,
            "<html><body bgcolor=\"white\"><pre>URL: vokra://tests/request\nMethod: GET"
            "</pre></body></html>");
}

TEST(TestOriginTest, ServesBuiltInPagesOnlyAtTheTestOrigin) {
  TestResponse logo = TestOriginResponse({"vokra://tests/logo.png", "GET", {}, ""});
  ASSERT_TRUE(logo.handled);
  EXPECT_EQ(logo.mime_type, "image/png");
  // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(logo.body.substr(1, 3), "PNG");
  EXPECT_TRUE(TestOriginResponse({"vokra://tests/binding", "GET", {}, ""}).handled);
  EXPECT_FALSE(TestOriginResponse({"vokra://tests/missing.html", "GET", {}, ""}).handled);
  // Names are case-sensitive: "binding" is served above, "Binding.html" is not.
  EXPECT_FALSE(TestOriginResponse({"vokra://tests/Binding.html", "GET", {}, ""}).handled);
  EXPECT_FALSE(TestOriginResponse({"vokra://webapp/logo.png", "GET", {}, ""}).handled);
}

}  // namespace
}  // namespace browser
