/*
 * Reports on stderr first, so the reason is on record even if the dialog cannot be shown, then
 * blocks on the dialog and ends the process.
 */
#include "host/database_failure_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/app_paths.h"

namespace host {

void FailWithoutDatabase(GtkWindow* parent) {
  const std::string folder = platform::AppDataFolder();
  std::fprintf(stderr,
               "brellwick: the connection history database could not be opened or "
               "created in \"%s/webapp\".\n",
               folder.c_str());
  // The folder is passed as a format argument, so a % in its name is shown as it is.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
      "The connection history database could not be opened or created in \"%s/webapp\". "
      "Check that the folder exists, is writable and that the disk is not full.",
      folder.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Tolvastra");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  std::exit(0);
}

}  // namespace host
