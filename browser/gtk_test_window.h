// TestWindow and FileDialogRunner over GTK, and the creation of the two
// diagnostic query handlers in the order the handler set wants them.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "diagnostics/dialog_test_handler.h"
#include "diagnostics/window_test_handler.h"

namespace diagnostics {

// A TestWindow acting on |window| (not owned; must outlive the object).
std::unique_ptr<TestWindow> MakeGtkTestWindow(GtkWindow* window);

// The top-level window of an engine::WebBrowser, or null for any other
// browser or one without a window.
std::unique_ptr<TestWindow> LocateBrowserWindow(const std::shared_ptr<engine::Browser>& browser);

// Shows GTK file choosers, transient for the browser's window.
std::shared_ptr<FileDialogRunner> MakeGtkFileDialogRunner();

// DialogTestHandler then WindowTestHandler for pages under |test_origin|.
std::vector<std::unique_ptr<engine::QueryHandler>> CreateDiagnosticHandlers(
    const std::string& test_origin);

}  // namespace diagnostics
