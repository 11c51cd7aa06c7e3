// AppQueryHandler: the web application's application-level commands
// (CheckFirstRun, GetVersionInfo, DoManualUpdate, SetLanguage,
// CheckSettingsFile). Runs on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/selected_language.h"
#include "engine/browser.h"
#include "engine/message_router.h"

namespace app {

// What the handler needs from the client handler that creates it.
struct AppEnvironment {
  // Returns the first-run flag and clears it.
  std::function<bool()> take_first_run_flag;
  // The main browser, or null.
  std::function<std::shared_ptr<engine::Browser>()> main_browser;
};

class AppQueryHandler : public engine::QueryHandler {
 public:
  explicit AppQueryHandler(AppEnvironment env);

  bool OnQuery(std::shared_ptr<engine::Browser> browser, std::shared_ptr<engine::Frame> frame,
               int64_t query_id, const std::string& request, bool persistent,
               engine::QueryCallbackPtr callback) override;

 private:
  void CheckFirstRun(engine::QueryCallback& callback);
  void SetLanguage(const std::string& argument);
  void CheckSettingsFile(engine::QueryCallback& callback);

  AppEnvironment env_;
  bool settings_file_named_ = false;  // a problem is named once per run
};

// The HTML fragment of the About view: three lines joined by "<br/>".
std::string VersionText();

}  // namespace app
