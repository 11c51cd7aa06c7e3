// The application commands (first run, version, update, language) with any
// request text a page could send. Their answers are plain texts: each must be
// valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/app_query_handler.h"
#include "fuzz/answer_oracle.h"
#include "fuzz/fake_page.h"
#include "fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string& home = fuzz::PrivateHome();
  static app::AppQueryHandler handler(app::AppEnvironment{[] { return true; }, nullptr});
  (void)home;
  const std::string request(reinterpret_cast<const char*>(data), size);
  // Requests come from page scripts: always valid UTF-8.
  if (!fuzz::IsUtf8(request)) return 0;
  if (auto callback = fuzz::Ask(handler, request)) {
    for (const auto& answer : callback->answers()) fuzz::RequireUtf8(answer.text, request);
  }
  return 0;
}
