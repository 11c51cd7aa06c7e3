// What the program does when the connection history database cannot be
// opened: it cannot work without it, so it says why and stops.
#pragma once

#include <gtk/gtk.h>

namespace host {

// Prints the reason on stderr, shows it in a modal dialog over |parent| (may
// be null) and exits with code 0, as launchers and scripts of this program
// expect.
[[noreturn]] void FailWithoutDatabase(GtkWindow* parent);

}  // namespace host
