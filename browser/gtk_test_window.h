// The diagnostic handlers' window and file-chooser actions over GTK: the
// window a browser shows in (the main window in off-screen mode) and file
// choosers transient for it.
#pragma once

#include <memory>

#include "diagnostics/dialog_test_handler.h"
#include "diagnostics/window_test_handler.h"

namespace browser {

// The top-level window of an engine::WebBrowser, or null for any other
// browser or one without a window.
std::unique_ptr<diagnostics::TestWindow> LocateBrowserWindow(
    const std::shared_ptr<engine::Browser>& browser);

// Shows GTK file choosers, transient for the browser's window.
std::shared_ptr<diagnostics::FileDialogRunner> MakeGtkFileDialogRunner();

}  // namespace browser
