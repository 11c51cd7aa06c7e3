/*
 * Shows a GTK file chooser for a request and hands the chosen path to a callback, with an empty
 * string for no choice. Choose builds and shows the dialog and returns at once; the answer arrives
 * later through GTK signals. Both signal handlers share one heap-allocated Pending, which the
 * final response frees. When saving, an overwrite can be questioned at two points: for the name as
 * typed, and again for the name once its extension is added.
 */
#include "browser/gtk_site_file_dialog.h"

#include <gtk/gtk.h>

#include "browser/offscreen/offscreen_host.h"
#include "engine/web_browser.h"

namespace browser {
namespace {

using site::SiteFileDialogRequest;

// Holds a copy of the request, because the handlers run after Choose has returned and the caller's
// reference may be gone.
struct Pending {
  SiteFileDialogRequest request;
  std::function<void(const std::string&)> done;
};

// The result may point into text, so it is valid only while that string lives unchanged.
const char* Or(const std::string& text, const char* fallback) {
  return text.empty() ? fallback : text.c_str();
}

// Asks with the page's own question, so the question is in the program's
// language rather than GTK's. The question is the window's title too, so
// that it can be found among the desktop's windows.
bool MayReplace(GtkWindow* owner, const SiteFileDialogRequest& request, const char* path) {
  const char* question = Or(request.overwrite_question, "Replace?");
  // The question goes in through "%s", so a percent sign in the page's text is shown and not read
  // as a format.
  GtkWidget* ask = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "%s", question);
  gtk_window_set_title(GTK_WINDOW(ask), question);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(ask), "%s", path ? path : "");
  gtk_dialog_add_buttons(GTK_DIALOG(ask), Or(request.cancel_label, "Cancel"), GTK_RESPONSE_CANCEL,
                         Or(request.overwrite_accept, "Replace"), GTK_RESPONSE_ACCEPT, nullptr);
  // Blocks in a nested main loop until answered. Closing the window returns a code other than
  // ACCEPT, so it counts as a refusal.
  const int response = gtk_dialog_run(GTK_DIALOG(ask));
  gtk_widget_destroy(ask);
  return response == GTK_RESPONSE_ACCEPT;
}

GtkFileChooserConfirmation OnConfirmOverwrite(GtkFileChooser* chooser, gpointer data) {
  const auto* pending = static_cast<Pending*>(data);
  char* path = gtk_file_chooser_get_filename(chooser);
  const bool replace = MayReplace(GTK_WINDOW(chooser), pending->request, path);
  g_free(path);
  // ACCEPT_FILENAME lets the chooser go on to its response without GTK's own question;
  // SELECT_AGAIN keeps it open.
  return replace ? GTK_FILE_CHOOSER_CONFIRMATION_ACCEPT_FILENAME
                 : GTK_FILE_CHOOSER_CONFIRMATION_SELECT_AGAIN;
}

// The chosen path, with the extension a name typed without it gets. GTK
// asked about the name as typed; a file of the completed name is asked
// about here. False when the user declined: the dialog then stays, with the
// completed name, for another choice.
bool TakeChosenPath(GtkDialog* dialog, const SiteFileDialogRequest& request, std::string* path) {
  char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  *path = chosen ? chosen : "";
  g_free(chosen);
  if (!request.save || request.extension.empty() || path->empty()) return true;
  const std::string typed = *path;
  *path = site::WithExtension(typed, request.extension);
  // An unchanged name was already confirmed through "confirm-overwrite", so asking here would
  // repeat the question.
  if (*path == typed || !g_file_test(path->c_str(), G_FILE_TEST_EXISTS)) return true;
  if (MayReplace(GTK_WINDOW(dialog), request, path->c_str())) return true;
  // The chooser wants a bare name, not a path: "/tmp/plan.abc" becomes "plan.abc".
  gchar* name = g_path_get_basename(path->c_str());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name);
  g_free(name);
  return false;
}

void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::string path;
  // Returning early keeps both dialog and Pending alive for the next response. Any response but
  // ACCEPT skips this and reports the empty path.
  if (response == GTK_RESPONSE_ACCEPT && !TakeChosenPath(dialog, pending->request, &path)) return;
  // The modal chooser goes before the callback runs, so it no longer blocks input to whatever the
  // callback opens. Pending must outlast the call, since it owns the callback.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->done(path);
  delete pending;
}

void AddFilter(GtkFileChooser* chooser, const SiteFileDialogRequest& request) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, Or(request.filter_name, request.filter_pattern.c_str()));
  gtk_file_filter_add_pattern(filter, request.filter_pattern.c_str());
  // The chooser takes over the filter's floating reference, so no unref follows.
  gtk_file_chooser_add_filter(chooser, filter);
}

class GtkSiteFileDialog : public site::SiteFileDialog {
 public:
  void Choose(const std::shared_ptr<engine::Browser>& browser, const SiteFileDialogRequest& request,
              std::function<void(const std::string&)> done) override {
    // A null browser, or one of another type, gives null here, and the chooser then opens without
    // a parent.
    auto web_browser = std::dynamic_pointer_cast<engine::WebBrowser>(browser);
    GtkWindow* parent =
        web_browser ? offscreen::HostWindowOf(web_browser->GetToplevelWindow()) : nullptr;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        request.title.c_str(), parent,
        request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        Or(request.cancel_label, "_Cancel"), GTK_RESPONSE_CANCEL,
        Or(request.accept_label, request.save ? "_Save" : "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    AddFilter(chooser, request);
    if (!request.folder.empty())
      gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
    auto* pending = new Pending{request, std::move(done)};
    if (request.save) {
      gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
      // GTK emits "confirm-overwrite" only while this is on.
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      g_signal_connect(dialog, "confirm-overwrite", G_CALLBACK(OnConfirmOverwrite), pending);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), pending);
    gtk_widget_show(dialog);
  }
};

}  // namespace

std::shared_ptr<site::SiteFileDialog> MakeGtkSiteFileDialog() {
  return std::make_shared<GtkSiteFileDialog>();
}

}  // namespace browser
