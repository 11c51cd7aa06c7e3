// Query handler of the dialog test page: shows the browser's file dialog in
// open, open-multiple or save mode and answers with the chosen paths joined
// by "|" (the empty text when the user cancels).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/message_router.h"

namespace diagnostics {

enum class FileDialogMode { kOpen, kOpenMultiple, kSave };

struct FileDialogRequest {
  FileDialogMode mode = FileDialogMode::kOpen;
  std::string title;
  std::string default_file_name;  // empty: none
  // MIME types ("text/*") or extensions (".log").
  std::vector<std::string> accept_filters;
};

// Shows a file dialog for a browser and reports the chosen paths, or none
// when cancelled. |done| is called exactly once, later, on the UI thread.
class FileDialogRunner {
 public:
  virtual ~FileDialogRunner() = default;
  virtual void Run(const std::shared_ptr<engine::Browser>& browser,
                   const FileDialogRequest& request,
                   std::function<void(const std::vector<std::string>& paths)> done) = 0;
};

// The dialog a request asks for; false for a request of no known name.
bool DialogForRequest(const std::string& request, FileDialogRequest* dialog);

class DialogTestHandler : public engine::QueryHandler {
 public:
  // Takes queries from frames whose URL begins with |test_origin| + "dialogs".
  DialogTestHandler(const std::string& test_origin, std::shared_ptr<FileDialogRunner> runner);

  bool OnQuery(std::shared_ptr<engine::Browser> browser, std::shared_ptr<engine::Frame> frame,
               int64_t query_id, const std::string& request, bool persistent,
               engine::QueryCallbackPtr callback) override;

 private:
  const std::string page_prefix_;
  std::shared_ptr<FileDialogRunner> runner_;
};

}  // namespace diagnostics
