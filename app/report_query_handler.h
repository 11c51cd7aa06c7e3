// ReportQueryHandler: the commissioning report's commands.
//   ReportSavePdf:{"name", dialog texts}  the desktop's save dialog, a name
//     in the Documents folder proposed, then the asking page printed into
//     the PDF file chosen: {"path"}, or {"cancelled":true}
//   ReportPrint                           the desktop's print dialog
// Dialog texts: "title", "accept", "cancel", "overwriteQuestion",
// "overwriteAccept", in the page's language. The dialog and the printing are
// injected, so this handler builds and tests without a display.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/browser.h"
#include "engine/message_router.h"

namespace app {

// What the save dialog of a PDF report shows.
struct PdfSaveRequest {
  std::string proposed_path;  // the folder it opens in and the name it proposes
  std::string title;
  std::string accept_label;
  std::string cancel_label;
  std::string overwrite_question;  // asked before an existing file is replaced
  std::string overwrite_accept;
};

struct ReportPrinting {
  // Asks where to save; |done| gets the path chosen, "" when cancelled. A
  // file of that name was asked about before it is replaced.
  std::function<void(int browser_id, const PdfSaveRequest& request,
                     std::function<void(const std::string& path)> done)>
      choose_path;
  // Prints the page of the browser |browser_id| into the PDF file |path|;
  // |done| gets "" or the reason it failed.
  std::function<void(int browser_id, const std::string& path,
                     std::function<void(const std::string& error)> done)>
      to_pdf;
  using PdfPrinter = decltype(to_pdf);
  // Shows the print dialog; |done| gets whether it printed, and why not.
  std::function<void(int browser_id,
                     std::function<void(bool printed, const std::string& error)> done)>
      with_dialog;
};

class ReportQueryHandler : public engine::QueryHandler {
 public:
  explicit ReportQueryHandler(ReportPrinting printing);

  bool OnQuery(std::shared_ptr<engine::Browser> browser, std::shared_ptr<engine::Frame> frame,
               int64_t query_id, const std::string& request, bool persistent,
               engine::QueryCallbackPtr callback) override;

 private:
  void SavePdf(int browser_id, const std::string& argument, engine::QueryCallbackPtr callback);
  void Print(int browser_id, engine::QueryCallbackPtr callback);
  static void PrintInto(const ReportPrinting::PdfPrinter& to_pdf, int browser_id,
                        const std::string& path, engine::QueryCallbackPtr callback);

  ReportPrinting printing_;
};

// The PDF file name for a report titled |title|: letters, digits, '-', '_',
// '.' and spaces kept (others become '_'), at most 80 characters, ".pdf"
// added; "commissioning-report.pdf" when nothing usable is left.
std::string ReportFileName(const std::string& title);

}  // namespace app
