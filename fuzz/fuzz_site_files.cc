// Site project files with any content: the reader places a JSON error
// inside the text, and SiteFileRead always answers valid JSON (its text
// member carries the file as it is, invalid UTF-8 replaced).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "fuzz/answer_oracle.h"
#include "fuzz/fake_page.h"
#include "fuzz/fuzz_environment.h"
#include "site/recent_sites.h"
#include "site/site_file_handler.h"
#include "site/site_file_reader.h"

namespace {

// Never asked: the target reads by path only.
class NoDialog : public site::SiteFileDialog {
 public:
  void Choose(const std::shared_ptr<engine::Browser>&, const site::SiteFileDialogRequest&,
              std::function<void(const std::string&)> done) override {
    done("");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::PrivateHome() + "/fuzz.tvsite";
  static site::SiteFileHandler handler(std::make_shared<NoDialog>(),
                                       std::make_unique<site::RecentSites>(""));
  const std::string content(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;

  const site::SiteFileText file = site::ReadSiteFile(path);
  if (!file.result.ok()) fuzz::Fail("a readable file was refused", content);
  if (file.error_line > 1 + static_cast<size_t>(std::count(content.begin(), content.end(), '\n')))
    fuzz::Fail("the JSON error is placed after the last line", content);

  if (auto callback = fuzz::Ask(handler, "SiteFileRead:{\"path\":\"" + path + "\"}")) {
    for (const auto& answer : callback->answers()) fuzz::RequireJson(answer.text, content);
  }
  return 0;
}
