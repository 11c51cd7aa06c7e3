#include "engine/print.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include "engine/gobject_ptr.h"
#include "engine/web_browser.h"

namespace engine {
namespace {

constexpr char kJobKey[] = "tolvastra-print-job";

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

WebKitPrintOperation* NewOperation(int browser_id, PrintJob* job) {
  auto browser = WebBrowser::FromId(browser_id);
  if (!browser || !browser->view()) return nullptr;
  WebKitPrintOperation* operation = webkit_print_operation_new(browser->view());
  g_object_set_data_full(G_OBJECT(operation), kJobKey, job,
                         [](gpointer data) { delete static_cast<PrintJob*>(data); });
  webkit_print_operation_set_page_setup(operation, A4Portrait().get());
  g_signal_connect(operation, "failed", G_CALLBACK(OnFailed), job);
  g_signal_connect(operation, "finished", G_CALLBACK(OnFinished), job);
  return operation;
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
  WebKitPrintOperation* operation = NewOperation(browser_id, job);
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
  auto browser = WebBrowser::FromId(browser_id);
  GtkWindow* parent = browser ? browser->GetToplevelWindow() : nullptr;
  auto* job = new PrintJob{[done](const std::string& error) { done(error.empty(), error); }, {}};
  WebKitPrintOperation* operation = NewOperation(browser_id, job);
  if (!operation) {
    delete job;
    done(false, "the page is gone");
    return;
  }
  // Held across the dialog: "finished" may already have dropped the
  // operation's own reference by the time the dialog returns.
  auto held = Retain(operation);
  if (webkit_print_operation_run_dialog(operation, parent) ==
          WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL &&
      !job->answered) {
    job->answered = true;
    done(false, "");
    g_signal_handlers_disconnect_by_data(operation, job);
    // Cancelled: "finished" never comes to drop the operation's own reference.
    g_object_unref(operation);
  }
}

}  // namespace engine
