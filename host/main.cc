// Entry point of the browser process: builds the settings from the command
// line, starts the engine, opens the main window on the web application and
// runs the main loop until the last browser has closed.
#include <glib.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "app/selected_language.h"
#include "browser/client_browser_handler.h"
#include "browser/main_window.h"
#include "engine/automation.h"
#include "engine/engine.h"
#include "engine/rendering_mode.h"
#include "engine/web_browser.h"
#include "engine/web_context.h"
#include "host/main_context.h"
#include "host/main_loop.h"
#include "host/process_app.h"
#include "host/query_handlers.h"
#include "host/switches.h"
#include "host/usage.h"
#include "host/vokra_scheme.h"
#include "host/web_extension_dir.h"
#include "platform/app_paths.h"
#include "platform/file_size_signal.h"
#include "platform/install_layout.h"

namespace {

// WebDriver sessions get the main window's browser first, new windows after.
void ServeAutomationSessions(browser::MainWindow* window) {
  // Both functions hold the bare window pointer, so the window must outlive them; main stops
  // providing browsers before it destroys the window.
  engine::ProvideAutomationBrowsers(
      [window] { return window->initial_browser(); },
      [window] {
        engine::BrowserSettings settings;
        settings.web_security_disabled = true;
        settings.cursor_change_disabled = window->handler()->cursor_change_disabled();
        return engine::WebBrowser::CreateInOwnWindow(window->handler(), "", settings);
      });
}

}  // namespace

int main(int argc, char** argv) {
  platform::IgnoreFileSizeSignal();
  if (std::optional<int> code = host::AnswerInformationSwitch(argc, argv, stdout)) return *code;
  host::ProcessApp app;
  host::MainContext& context = host::MainContext::Get();
  context.InitProcessCommandLine(argc, argv);
  const engine::CommandLine& command_line = *context.ProcessCommandLine();

  engine::Settings settings;
  host::FillEngineSettings(command_line, &settings);
  settings.web_extensions_directory =
      host::FindWebExtensionDirectory(platform::ExecutableDirectory());
  if (settings.web_extensions_directory.empty()) {
    std::fprintf(stderr,
                 "brellwick: %s not found beside the program; pages will not reach "
                 "the program.\n",
                 host::kWebExtensionFile);
  }
  if (!g_file_test(platform::InstalledPath("webapp/connections.html").c_str(),
                   G_FILE_TEST_IS_REGULAR)) {
    gchar* cwd = g_get_current_dir();
    std::fprintf(stderr,
                 "brellwick: no webapp/connections.html in %s; start brellwick from "
                 "the folder that holds the web application.\n",
                 cwd);
    g_free(cwd);
  }
  engine::PreferSoftwareRendering(context.IsOffScreenMode());

  if (!engine::Initialize(settings)) {
    std::fprintf(stderr, "brellwick: cannot open the display; is DISPLAY set?\n");
    return 1;
  }
  app.OnRegisterCustomSchemes();
  app.OnContextInitialized();
  engine::RegisterSchemeHandler("vokra", host::ServeVokraRequest);

  const bool multi_threaded = settings.multi_threaded_message_loop;
  browser::MainWindowOptions options;
  options.title = context.window_title();
  options.accelerators = multi_threaded;
  options.cursor_change_disabled =
      command_line.HasSwitch(host::switches::kMouseCursorChangeDisabled);
  options.quit_main_loop = [] { host::QuitMainLoop(); };
  options.off_screen = context.IsOffScreenMode();
  options.transparent_painting =
      command_line.HasSwitch(host::switches::kTransparentPaintingEnabled);
  options.off_screen_frame_rate = host::OffScreenFrameRate(command_line);
  options.query_handlers = host::CreateQueryHandlers;
  // The per-user folder of the selected language and the database.
  platform::CreateAppDataFolderTree("webapp/languages");
  // An upgrade's texts replace the selected language's older copy.
  if (app::RefreshSelectedLanguageFile() == app::LanguageRefresh::kFailed)
    std::fprintf(stderr,
                 "brellwick: the selected language could not be refreshed; its earlier "
                 "texts stay.\n");
  std::unique_ptr<browser::MainWindow> window = browser::MainWindow::Create(options);
  context.set_browser_handler(window->handler());
  if (settings.automation_allowed) ServeAutomationSessions(window.get());
  window->Show();

  const int exit_code = host::RunMainLoop(multi_threaded);
  engine::StopProvidingAutomationBrowsers();
  window.reset();
  engine::Shutdown();
  return exit_code;
}
