// Process-wide values of the browser process: the command line and what is
// derived from it, the strings of the main window and the client handler.
// Written on the main thread during start-up, read afterwards.
#pragma once

#include <memory>
#include <string>

#include "engine/command_line.h"
#include "engine/engine.h"

namespace browser {
class ClientBrowserHandler;
}
namespace engine {
class WebBrowser;
}

namespace host {

// Engine settings that follow from the switches.
void FillEngineSettings(const engine::CommandLine& command_line, engine::Settings* settings);
// The off-screen frame rate switch read like atoi; 0 when absent.
int OffScreenFrameRate(const engine::CommandLine& command_line);

class MainContext {
 public:
  static MainContext& Get();

  // Parses argv into the process command line and makes it the global one.
  void InitProcessCommandLine(int argc, char** argv);
  std::shared_ptr<engine::CommandLine> ProcessCommandLine() const { return command_line_; }
  // Off-screen mode, fixed by the first call.
  bool IsOffScreenMode();
  bool IsMultiThreadedMessageLoop() const;

  void set_browser_handler(std::shared_ptr<browser::ClientBrowserHandler> handler) {
    handler_ = std::move(handler);
  }
  std::shared_ptr<browser::ClientBrowserHandler> browser_handler() const { return handler_; }
  // The main browser, or null before the handler has one.
  std::shared_ptr<engine::WebBrowser> MainBrowser() const;

  const std::string& window_title() const { return window_title_; }
  const std::string& window_class() const { return window_class_; }
  const std::string& offscreen_class() const { return offscreen_class_; }

 private:
  enum class OffScreen { kUnknown, kOn, kOff };
  std::shared_ptr<engine::CommandLine> command_line_;
  std::shared_ptr<browser::ClientBrowserHandler> handler_;
  OffScreen off_screen_ = OffScreen::kUnknown;
  const std::string window_title_ = "brellwick";
  const std::string window_class_ = "BRELLWICK";
  const std::string offscreen_class_ = "BRELLWICK-OSR-WIDGET";
};

}  // namespace host
