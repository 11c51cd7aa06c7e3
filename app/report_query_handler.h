// ReportQueryHandler: the commissioning report's commands. ReportSavePdf
// prints the asking page into a PDF file in the Documents folder and answers
// its path; ReportPrint opens the desktop's print dialog. The printing
// itself is injected, so this handler builds and tests without a display.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/browser.h"
#include "engine/message_router.h"

namespace app {

struct ReportPrinting {
  // Prints the page of the browser |browser_id| into the PDF file |path|;
  // |done| gets "" or the reason it failed.
  std::function<void(int browser_id, const std::string& path,
                     std::function<void(const std::string& error)> done)>
      to_pdf;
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

  ReportPrinting printing_;
};

// The PDF file name for a report titled |title|: letters, digits, '-', '_',
// '.' and spaces kept (others become '_'), at most 80 characters, ".pdf"
// added; "commissioning-report.pdf" when nothing usable is left.
std::string ReportFileName(const std::string& title);

}  // namespace app
