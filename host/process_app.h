// ProcessApp in its browser role: declares the program's scheme and the
// schemes whose pages keep cookies. (Its renderer role lives in the
// web-process extension, renderer/process_app.h.)
#pragma once

#include <string>
#include <vector>

namespace host {

class ProcessApp {
 public:
  // Declares "vokra" (secure, CORS-enabled, not local) and lists the
  // cookie-enabled schemes: "http", "https", "vokra".
  void OnRegisterCustomSchemes();
  // Once the web context exists. http and https keep cookies in WebKit's own
  // store; vokra pages get theirs from the web-process extension.
  void OnContextInitialized();
  const std::vector<std::string>& cookie_schemes() const { return cookie_schemes_; }

 private:
  std::vector<std::string> cookie_schemes_;
};

}  // namespace host
