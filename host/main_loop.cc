/*
 * Runs the loop for either mode and ends it from QuitMainLoop, which tells the modes apart by
 * whether a message window is registered.
 */
#include "host/main_loop.h"

#include <glib.h>

#include "engine/engine.h"

namespace host {
namespace {
MessageWindow* g_message_window = nullptr;  // multi-threaded mode only
}  // namespace

void MessageWindow::PostCommand(int command_id) {
  engine::PostTask(engine::TID_UI, [this, command_id] { OnCommand(command_id); });
}

void MessageWindow::OnCommand(int command_id) {
  if (command_id == kQuitCommandId) quit_requested_ = true;
}

int RunMainLoop(bool multi_threaded) {
  if (!multi_threaded) {
    engine::RunMessageLoop();
    return 0;
  }
  MessageWindow window;
  // The window lives in this stack frame, so the pointer is cleared before returning.
  g_message_window = &window;
  while (!window.quit_requested()) g_main_context_iteration(nullptr, TRUE);
  g_message_window = nullptr;
  return 0;
}

void QuitMainLoop() {
  if (g_message_window) {
    g_message_window->PostCommand(kQuitCommandId);
  } else {
    engine::QuitMessageLoop();
  }
}

}  // namespace host
