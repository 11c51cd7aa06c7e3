// The two forms of the main loop. Default: the engine's loop (gtk_main).
// Multi-threaded mode: the program's own loop, which ends when the message
// window receives the quit command. Both run on the GTK main thread, where
// WebKit must live.
#pragma once

namespace host {

inline constexpr int kQuitCommandId = 32500;

// The message-window analogue: commands posted to it are handled on a later
// turn of the loop; only kQuitCommandId has an effect.
class MessageWindow {
 public:
  // Safe from any thread.
  void PostCommand(int command_id);
  bool quit_requested() const { return quit_requested_; }

 private:
  void OnCommand(int command_id);
  bool quit_requested_ = false;
};

// Runs the loop of the mode the command line names; returns the exit code.
int RunMainLoop(bool multi_threaded);
// Ends the loop in either mode. UI thread.
void QuitMainLoop();

}  // namespace host
