/*
 * Reads the command line into engine settings and into one process-wide context.
 * InitProcessCommandLine comes first: until it has run, both mode questions answer false. The main
 * browser is looked up through the handler on each call.
 */
#include "host/main_context.h"

#include <vector>

#include "browser/client_browser_handler.h"
#include "host/switches.h"

namespace host {

void FillEngineSettings(const engine::CommandLine& command_line, engine::Settings* settings) {
  settings->multi_threaded_message_loop =
      command_line.HasSwitch(switches::kMultiThreadedMessageLoop);
  settings->cache_path = command_line.GetSwitchValue(switches::kCachePath);
  // Set but not cleared: without the switch the field keeps what the caller's Settings held.
  if (command_line.HasSwitch(switches::kOffScreenRenderingEnabled))
    settings->windowless_rendering_enabled = true;
  settings->automation_allowed = command_line.HasSwitch(switches::kAutomation);
}

int OffScreenFrameRate(const engine::CommandLine& command_line) {
  if (!command_line.HasSwitch(switches::kOffScreenFrameRate)) return 0;
  return engine::ParseLeadingInt(command_line.GetSwitchValue(switches::kOffScreenFrameRate));
}

MainContext& MainContext::Get() {
  // Built on the first call and shared by later ones.
  static MainContext context;
  return context;
}

void MainContext::InitProcessCommandLine(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  command_line_ = engine::CommandLine::FromArgv(args);
  engine::CommandLine::SetGlobal(command_line_);
}

bool MainContext::IsOffScreenMode() {
  // The first answer sticks. A call made before the command line is parsed stores kOff, and the
  // switch no longer changes it.
  if (off_screen_ == OffScreen::kUnknown) {
    off_screen_ = command_line_ && command_line_->HasSwitch(switches::kOffScreenRenderingEnabled)
                      ? OffScreen::kOn
                      : OffScreen::kOff;
  }
  return off_screen_ == OffScreen::kOn;
}

bool MainContext::IsMultiThreadedMessageLoop() const {
  return command_line_ && command_line_->HasSwitch(switches::kMultiThreadedMessageLoop);
}

std::shared_ptr<engine::WebBrowser> MainContext::MainBrowser() const {
  return handler_ ? handler_->MainBrowser() : nullptr;
}

}  // namespace host
