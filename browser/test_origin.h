// The reserved origin of the built-in diagnostic pages. WebKitGTK lets the
// program answer requests only on schemes it registers, so the pages live
// on the program's own scheme under the host "tests" instead of on http.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace browser {

inline constexpr char kTestOrigin[] = "vokra://tests/";

struct TestRequest {
  std::string url;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // raw post data, empty when none
};

struct TestResponse {
  bool handled = false;
  std::string mime_type;
  std::string body;
};

// The file name and MIME type a test-origin path maps to. False when the
// name breaks the rules: empty, characters other than letters, digits, '_'
// and '.', or an extension other than html/png. A name without '.' gets
// ".html" appended.
bool TestPageName(const std::string& path, std::string* name, std::string* mime_type);

// The generated page that shows a request (the name "request.html").
std::string RequestDumpPage(const TestRequest& request);

// Answers a request to the test origin from the built-in pages; not handled
// for URLs outside it and for names with no page.
TestResponse TestOriginResponse(const TestRequest& request);

}  // namespace browser
