// Printing a browser's page: into a PDF file without any dialog, or through
// the desktop's print dialog. UI thread only; each call answers once through
// its callback, on the UI thread.
#pragma once

#include <functional>
#include <string>

namespace engine {

// Prints the page of the browser |browser_id| on A4 paper into the PDF file
// |path| (replaced when it exists). |done| receives "" on success, else the
// reason.
void PrintToPdfFile(int browser_id, const std::string& path,
                    std::function<void(const std::string& error)> done);

// Shows the print dialog for the page of the browser |browser_id| over its
// window and returns at once; the main loop goes on while it is open. |done|
// receives whether the user chose to print, and the reason when printing
// failed ("" otherwise); a page whose dialog is already open gets that as
// the reason.
void PrintWithDialog(int browser_id,
                     std::function<void(bool printed, const std::string& error)> done);

}  // namespace engine
