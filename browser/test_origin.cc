/*
 * Answers requests to the test origin from resources built into the program. A URL must pass the
 * origin prefix and then the name rules before a resource is looked up by name; failing any step
 * returns the default response, which is marked not handled. The request dump is the one page
 * generated on the fly.
 */
#include "browser/test_origin.h"

#include <glib.h>

#include <cctype>

#include "browser/html_escape.h"
#include "platform/app_paths.h"

namespace browser {
namespace {

bool IsNameCharacter(unsigned char c) { return std::isalnum(c) || c == '_' || c == '.'; }

// The path of |url| (percent-escapes left as they are), "" when unparsable.
std::string UrlPath(const std::string& url) {
  // Escapes stay encoded, so "/a%2Fb" still contains "%" and fails the name check instead of
  // turning into a path with a slash.
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return std::string();
  std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  return path;
}

}  // namespace

// Both outputs are written only when the result is true. A slash is not a name character, so
// subfolders are refused.
bool TestPageName(const std::string& path, std::string* name, std::string* mime_type) {
  if (path.size() <= 1 || path[0] != '/') return false;
  std::string file = path.substr(1);
  for (unsigned char c : file)
    if (!IsNameCharacter(c)) return false;
  // Splits at the first dot, so "a.b.png" has the extension "b.png" and is refused.
  size_t dot = file.find('.');
  if (dot == std::string::npos) {
    *name = file + ".html";
    *mime_type = "text/html";
    return true;
  }
  const std::string extension = file.substr(dot + 1);
  if (extension == "html") {
    *mime_type = "text/html";
  } else if (extension == "png") {
    *mime_type = "image/png";
  } else {
    return false;
  }
  *name = file;
  return true;
}

std::string RequestDumpPage(const TestRequest& request) {
  std::string dump = "URL: " + request.url + "\nMethod: " + request.method;
  if (!request.headers.empty()) {
    dump += "\nHeaders:";
    for (const auto& [name, value] : request.headers) dump += "\n\t" + name + ": " + value;
  }
  // WebKit hands a request's post data over as one stream of bytes.
  if (!request.body.empty()) dump += "\nPost Data:\n\tBytes: " + request.body;
  return "<html><body bgcolor=\"white\"><pre>" + EscapeHtml(dump) + "</pre></body></html>";
}

TestResponse TestOriginResponse(const TestRequest& request) {
  TestResponse response;
  // The array size counts the terminating null, which must not take part in the comparison.
  if (request.url.compare(0, sizeof(kTestOrigin) - 1, kTestOrigin) != 0) return response;
  std::string name, mime_type;
  if (!TestPageName(UrlPath(request.url), &name, &mime_type)) return response;
  // Checked before the resource lookup, so this name needs no resource.
  if (name == "request.html") {
    response = {true, "text/html", RequestDumpPage(request)};
    return response;
  }
  const unsigned char* data = nullptr;
  size_t size = 0;
  int id = platform::ResourceIdForName(name);
  if (id == 0 || !platform::FindBinaryResource(id, &data, &size)) return response;
  // Built from pointer and length because image data may contain zero bytes.
  response = {true, mime_type, std::string(reinterpret_cast<const char*>(data), size)};
  return response;
}

}  // namespace browser
