#include "webapp_scheme/webapp_resource_handler.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/app_paths.h"

namespace webapp_scheme {
namespace {

// Extensions are compared exactly, dot and case included.
constexpr std::pair<const char*, const char*> kMimeTypes[] = {
    {".html", "text/html"},
    {".dat", "application/dat"},
    {".json", "application/json"},
    {".jsonp", "application/javascript"},
    {".xml", "application/xml"},
    {".js", "text/javascript"},
    {".map", "application/json"},
    {".css", "text/css"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".ttf", "application/octet-stream"},
};

// Every served path starts with this folder; the URL's host becomes it.
constexpr char kWebappFolder[] = "webapp";

// The text between the first "//" and the last '#', e.g. "webapp/a.html"
// for "vokra://webapp/a.html#top". Neither decoded nor stripped of "?...".
std::optional<std::string> PathOfUrl(const std::string& url) {
  const size_t slashes = url.find("//");
  if (slashes == std::string::npos) return std::nullopt;
  const size_t start = slashes + 2;
  size_t end = url.rfind('#');
  if (end == std::string::npos || end < start) end = url.size();
  return url.substr(start, end - start);
}

std::string ExtensionOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One round of percent-decoding; malformed escapes stay as they are.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// True when |relative| (the part below the web application folder) names a
// file inside that folder, whatever a later decoding step might make of it:
// no "." or ".." segment, no absolute path, no backslash, no control
// character, checked on the text decoded until it no longer changes.
bool IsContainedRelativePath(const std::string& relative) {
  std::string text = relative;
  for (int round = 0; round < 8; ++round) {
    if (text.empty() || text.front() == '/') return false;
    for (char c : text) {
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('/', start);
      if (end == std::string::npos) end = text.size();
      const std::string segment = text.substr(start, end - start);
      if (segment == "." || segment == "..") return false;
      start = end + 1;
    }
    std::string decoded = PercentDecoded(text);
    if (decoded == text) return true;
    text = std::move(decoded);
  }
  return false;  // Escapes nested this deep are not a real file name.
}

struct FreeDeleter {
  void operator()(char* p) const { free(p); }
};

std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, FreeDeleter> resolved(realpath(path.c_str(), nullptr));
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// The real path of |root|/|relative| when it exists and, after following
// every symbolic link, still lies inside |root|.
std::optional<std::string> ResolveInsideRoot(const std::string& root, const std::string& relative) {
  const std::optional<std::string> real_root = RealPath(root);
  if (!real_root) return std::nullopt;
  const std::optional<std::string> real_file = RealPath(root + "/" + relative);
  if (!real_file) return std::nullopt;
  const std::string prefix = *real_root == "/" ? "/" : *real_root + "/";
  if (real_file->compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return real_file;
}

// Reads |relative| from the first web application root (per-user, then
// installed) that holds a readable, non-empty file inside that root.
bool LoadWebappFile(const std::string& relative, std::string* bytes) {
  for (const std::string& root : platform::AppFilePlaces(kWebappFolder)) {
    const std::optional<std::string> file = ResolveInsideRoot(root, relative);
    if (file && platform::ReadWholeFile(*file, bytes)) return true;
  }
  return false;
}

}  // namespace

std::string MimeTypeForExtension(const std::string& extension) {
  for (const auto& [known, mime_type] : kMimeTypes) {
    if (extension == known) return mime_type;
  }
  return std::string();
}

WebappResponse HandleWebappRequest(const std::string& url) {
  WebappResponse response;
  const std::optional<std::string> path = PathOfUrl(url);
  if (!path) return response;
  // The extension decides before the disk is touched.
  const std::string mime_type = MimeTypeForExtension(ExtensionOf(*path));
  if (mime_type.empty()) return response;
  const std::string folder = std::string(kWebappFolder) + "/";
  if (path->compare(0, folder.size(), folder) != 0) return response;
  const std::string relative = path->substr(folder.size());
  if (!IsContainedRelativePath(relative)) return response;
  if (!LoadWebappFile(relative, &response.body)) return response;
  response.handled = true;
  response.status = 200;
  response.mime_type = mime_type;
  return response;
}

bool WebappResourceHandler::ProcessRequest(const std::string& url) {
  response_ = HandleWebappRequest(url);
  offset_ = 0;
  return response_.handled;
}

void WebappResourceHandler::GetResponseHeaders(std::string* mime_type, int* status,
                                               size_t* length) const {
  *mime_type = response_.mime_type;
  *status = response_.status;
  *length = response_.body.size();
}

bool WebappResourceHandler::ReadResponse(char* buffer, size_t bytes_to_read, size_t* bytes_read) {
  *bytes_read = 0;
  if (offset_ >= response_.body.size()) return false;
  const size_t count = std::min(bytes_to_read, response_.body.size() - offset_);
  std::memcpy(buffer, response_.body.data() + offset_, count);
  offset_ += count;
  *bytes_read = count;
  return true;
}

}  // namespace webapp_scheme
