// Serves the web application's files for vokra://webapp/ URLs: maps the URL
// to a file under one of the two web application roots (per-user copy first,
// then the installed folder), picks the MIME type from the extension and
// returns the whole file. Engine-free, so the mapping is tested without a
// browser; the engine glue turns a response into the scheme request's answer.
#pragma once

#include <cstddef>
#include <string>

namespace webapp_scheme {

struct WebappResponse {
  bool handled = false;
  int status = 0;
  std::string mime_type;
  std::string body;
};

// The response for |url|; handled == false means the request must fail.
// Reads the whole file on every call; safe on any thread.
WebappResponse HandleWebappRequest(const std::string& url);

// MIME type for an extension such as ".html" (dot included, exact case), or
// "" when the extension is not served.
std::string MimeTypeForExtension(const std::string& extension);

// One request's handler in the engine's resource-handler shape: the file is
// read by ProcessRequest, then handed out in pieces by ReadResponse.
class WebappResourceHandler {
 public:
  // Maps and reads |url|; false when the request must be cancelled.
  bool ProcessRequest(const std::string& url);

  // Status 200, the chosen MIME type and the file's length.
  void GetResponseHeaders(std::string* mime_type, int* status, size_t* length) const;

  // Copies up to |bytes_to_read| next bytes into |buffer|; false (with 0
  // bytes read) once everything has been handed out.
  bool ReadResponse(char* buffer, size_t bytes_to_read, size_t* bytes_read);

 private:
  WebappResponse response_;
  size_t offset_ = 0;
};

}  // namespace webapp_scheme
