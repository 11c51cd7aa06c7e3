#include "browser/gtk_site_file_dialog.h"

#include <gtk/gtk.h>

#include "browser/offscreen/offscreen_host.h"
#include "engine/web_browser.h"

namespace browser {
namespace {

using site::SiteFileDialogRequest;

struct Pending {
  SiteFileDialogRequest request;
  std::function<void(const std::string&)> done;
};

const char* Or(const std::string& text, const char* fallback) {
  return text.empty() ? fallback : text.c_str();
}

// Asks with the page's own question, so the question is in the program's
// language rather than GTK's.
GtkFileChooserConfirmation OnConfirmOverwrite(GtkFileChooser* chooser, gpointer data) {
  const auto* pending = static_cast<Pending*>(data);
  char* path = gtk_file_chooser_get_filename(chooser);
  GtkWidget* ask = gtk_message_dialog_new(GTK_WINDOW(chooser), GTK_DIALOG_MODAL,
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                          Or(pending->request.overwrite_question, "Replace?"));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(ask), "%s", path ? path : "");
  g_free(path);
  gtk_dialog_add_buttons(GTK_DIALOG(ask), Or(pending->request.cancel_label, "Cancel"),
                         GTK_RESPONSE_CANCEL, Or(pending->request.overwrite_accept, "Replace"),
                         GTK_RESPONSE_ACCEPT, nullptr);
  const int response = gtk_dialog_run(GTK_DIALOG(ask));
  gtk_widget_destroy(ask);
  return response == GTK_RESPONSE_ACCEPT ? GTK_FILE_CHOOSER_CONFIRMATION_ACCEPT_FILENAME
                                         : GTK_FILE_CHOOSER_CONFIRMATION_SELECT_AGAIN;
}

void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = chosen;
      g_free(chosen);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->done(path);
  delete pending;
}

void AddFilter(GtkFileChooser* chooser, const std::string& name, const std::string& pattern) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, Or(name, pattern.c_str()));
  gtk_file_filter_add_pattern(filter, pattern.c_str());
  gtk_file_chooser_add_filter(chooser, filter);
}

class GtkSiteFileDialog : public site::SiteFileDialog {
 public:
  void Choose(const std::shared_ptr<engine::Browser>& browser, const SiteFileDialogRequest& request,
              std::function<void(const std::string&)> done) override {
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
    AddFilter(chooser, request.filter_name, request.pattern);
    if (!request.folder.empty())
      gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
    auto* pending = new Pending{request, std::move(done)};
    if (request.save) {
      gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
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
