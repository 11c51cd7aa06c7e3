#include "engine/print.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include "engine/gobject_ptr.h"
#include "engine/web_browser.h"

namespace engine {
namespace {

constexpr char kJobKey[] = "tolvastra-print-job";
// On the page's view while its print dialog is open.
constexpr char kDialogKey[] = "tolvastra-print-dialog";

// What a running print operation reports back to; owned by the operation.
struct PrintJob {
  std::function<void(const std::string&)> done;
  std::string error;
  bool answered = false;

  void Answer(const std::string& reason) {
    if (answered) return;
    answered = true;
    done(reason);
  }
};

void OnFailed(WebKitPrintOperation*, GError* error, gpointer data) {
  static_cast<PrintJob*>(data)->error =
      error && error->message ? error->message : "printing failed";
}

// Drops the reference the print call left for the operation to live on.
void OnFinished(WebKitPrintOperation* operation, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  job->Answer(job->error);
  g_object_unref(operation);
}

gboolean TakeFilePrinter(GtkPrinter* printer, gpointer data) {
  // The "Print to File" printer is the virtual one that takes PDF; its name
  // is translated, so it is found by what it is, not by what it is called.
  if (!gtk_printer_is_virtual(printer) || !gtk_printer_accepts_pdf(printer)) return FALSE;
  *static_cast<std::string*>(data) = gtk_printer_get_name(printer);
  return TRUE;
}

std::string FilePrinterName() {
  std::string name;
  gtk_enumerate_printers(TakeFilePrinter, &name, nullptr, TRUE);
  return name;
}

GObjectPtr<GtkPageSetup> A4Portrait() {
  auto setup = Adopt(gtk_page_setup_new());
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size_and_default_margins(setup.get(), a4);
  gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_paper_size_free(a4);
  return setup;
}

WebKitWebView* ViewOf(int browser_id) {
  auto browser = WebBrowser::FromId(browser_id);
  return browser ? browser->view() : nullptr;
}

WebKitPrintOperation* NewOperation(WebKitWebView* view, PrintJob* job) {
  if (!view) return nullptr;
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  g_object_set_data_full(G_OBJECT(operation), kJobKey, job,
                         [](gpointer data) { delete static_cast<PrintJob*>(data); });
  webkit_print_operation_set_page_setup(operation, A4Portrait().get());
  g_signal_connect(operation, "failed", G_CALLBACK(OnFailed), job);
  g_signal_connect(operation, "finished", G_CALLBACK(OnFinished), job);
  return operation;
}

// The print dialog of one page, open until the user answers it. The dialog
// runs without a loop of its own: a nested loop inside the query that opened
// it would hold back every other query until it closed.
struct DialogJob {
  GObjectPtr<WebKitWebView> view;
  std::function<void(bool printed, const std::string& error)> done;
  bool answered = false;

  void Answer(bool printed, const std::string& error) {
    if (answered) return;
    answered = true;
    done(printed, error);
  }
};

// Prints with what the user chose; the operation answers once it has finished.
void PrintChosen(GtkPrintUnixDialog* dialog, DialogJob* job) {
  if (!gtk_print_unix_dialog_get_selected_printer(dialog)) {
    job->Answer(false, "no printer was chosen");
    return;
  }
  auto done = job->done;
  job->answered = true;
  auto* print_job =
      new PrintJob{[done](const std::string& error) { done(error.empty(), error); }, {}};
  WebKitPrintOperation* operation = NewOperation(job->view.get(), print_job);
  auto settings = Adopt(gtk_print_unix_dialog_get_settings(dialog));
  webkit_print_operation_set_print_settings(operation, settings.get());
  webkit_print_operation_set_page_setup(operation, gtk_print_unix_dialog_get_page_setup(dialog));
  webkit_print_operation_print(operation);
}

void OnDialogResponse(GtkDialog* dialog, int response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  if (response == GTK_RESPONSE_OK)
    PrintChosen(GTK_PRINT_UNIX_DIALOG(dialog), job);
  else
    job->Answer(false, "");
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also reached when the page's window goes with the dialog still open.
void OnDialogDestroyed(GtkWidget*, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  g_object_set_data(G_OBJECT(job->view.get()), kDialogKey, nullptr);
  job->Answer(false, "");
  delete job;
}

void ShowDialog(WebKitWebView* view, GtkWindow* parent,
                std::function<void(bool printed, const std::string& error)> done) {
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, parent);
  auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_print_unix_dialog_set_page_setup(unix_dialog, A4Portrait().get());
  gtk_print_unix_dialog_set_embed_page_setup(unix_dialog, TRUE);
  gtk_print_unix_dialog_set_manual_capabilities(
      unix_dialog,
      static_cast<GtkPrintCapabilities>(
          GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES |
          GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_SCALE |
          GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT));
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  auto* job = new DialogJob{Retain(view), std::move(done)};
  g_object_set_data(G_OBJECT(view), kDialogKey, dialog);
  g_signal_connect(dialog, "response", G_CALLBACK(OnDialogResponse), job);
  g_signal_connect(dialog, "destroy", G_CALLBACK(OnDialogDestroyed), job);
  gtk_widget_show(dialog);
}

}  // namespace

void PrintToPdfFile(int browser_id, const std::string& path,
                    std::function<void(const std::string& error)> done) {
  const std::string printer = FilePrinterName();
  if (printer.empty()) {
    done("no print-to-file printer is available (GTK print backends missing)");
    return;
  }
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) {
    done("the file name cannot be used");
    return;
  }
  auto* job = new PrintJob{std::move(done), {}};
  WebKitPrintOperation* operation = NewOperation(ViewOf(browser_id), job);
  if (!operation) {
    job->Answer("the page is gone");
    delete job;
    g_free(uri);
    return;
  }
  auto settings = Adopt(gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), printer.c_str());
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  webkit_print_operation_set_print_settings(operation, settings.get());
  g_free(uri);
  webkit_print_operation_print(operation);
}

void PrintWithDialog(int browser_id,
                     std::function<void(bool printed, const std::string& error)> done) {
  WebKitWebView* view = ViewOf(browser_id);
  if (!view) {
    done(false, "the page is gone");
    return;
  }
  if (auto* open = static_cast<GtkWindow*>(g_object_get_data(G_OBJECT(view), kDialogKey))) {
    gtk_window_present(open);
    done(false, "the print dialog is already open");
    return;
  }
  auto browser = WebBrowser::FromId(browser_id);
  ShowDialog(view, browser->GetToplevelWindow(), std::move(done));
}

}  // namespace engine
