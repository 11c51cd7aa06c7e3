// The engine's process-wide operations over WebKitGTK: start-up, the main
// loop, UI-thread tasks and shut-down. The UI thread is the GTK main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine {

struct Settings {
  // Where website data and cache live; empty keeps them in memory only.
  std::string cache_path;
  bool multi_threaded_message_loop = false;
  bool windowless_rendering_enabled = false;
  // Lets WebKitWebDriver drive the program (application name "brellwick").
  bool automation_allowed = false;
  // Folder holding the web-process extension; empty uses the default search.
  std::string web_extensions_directory;
  // Sandbox for web processes; off unless asked for.
  bool sandbox = false;
};

enum ThreadId { TID_UI };

// Initialises GTK and the web context. Call once on the main thread, which
// becomes the UI thread. False when no display can be opened.
bool Initialize(const Settings& settings);
// Runs gtk_main until QuitMessageLoop.
void RunMessageLoop();
void QuitMessageLoop();
// Releases the web context. Call once, last.
void Shutdown();

// Runs |task| later on |thread|; safe from any thread.
void PostTask(ThreadId thread, std::function<void()> task);
bool CurrentlyOn(ThreadId thread);

// Preferred languages ("en-US" form) from the user's LANG/LC_* settings.
std::vector<std::string> PreferredLanguages();

}  // namespace engine
