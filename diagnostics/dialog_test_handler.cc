/*
 * Lets a test page open file dialogs by sending named queries. OnQuery accepts queries from pages
 * under the dialogs prefix, looks the request up in a fixed table and hands the dialog to the
 * runner, whose callback sends the chosen paths back.
 */
#include "diagnostics/dialog_test_handler.h"

namespace diagnostics {
namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Two paths "/a" and "/b" give "/a|/b"; an empty list gives an empty string.
std::string JoinPaths(const std::vector<std::string>& paths) {
  std::string joined;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i) joined += '|';
    joined += paths[i];
  }
  return joined;
}

}  // namespace

bool DialogForRequest(const std::string& request, FileDialogRequest* dialog) {
  struct Row {
    const char* request;
    FileDialogMode mode;
    const char* title;
    const char* default_name;
  };
  static const Row kRows[] = {
      {"DialogTest.FileOpen", FileDialogMode::kOpen, "My Open Dialog", "test.txt"},
      {"DialogTest.FileOpenMultiple", FileDialogMode::kOpenMultiple, "My Open Multiple Dialog", ""},
      {"DialogTest.FileSave", FileDialogMode::kSave, "My Save Dialog", "test.txt"},
  };
  for (const Row& row : kRows) {
    // Compares whole strings, since "DialogTest.FileOpen" is also the beginning of
    // "DialogTest.FileOpenMultiple".
    if (request != row.request) continue;
    dialog->mode = row.mode;
    dialog->title = row.title;
    dialog->default_file_name = row.default_name;
    dialog->accept_filters = {"text/*", ".log", ".patch"};
    return true;
  }
  return false;
}

DialogTestHandler::DialogTestHandler(const std::string& test_origin,
                                     std::shared_ptr<FileDialogRunner> runner)
    : page_prefix_(test_origin + "dialogs"), runner_(std::move(runner)) {}

bool DialogTestHandler::OnQuery(std::shared_ptr<engine::Browser> browser,
                                std::shared_ptr<engine::Frame> frame, int64_t /*query_id*/,
                                const std::string& request, bool /*persistent*/,
                                engine::QueryCallbackPtr callback) {
  if (!frame || !StartsWith(frame->GetURL(), page_prefix_)) return false;
  FileDialogRequest dialog;
  // A request of this page with no known name is taken and stays pending
  // until the page navigates away.
  if (!DialogForRequest(request, &dialog) || !runner_) return true;
  // The lambda holds its own copy of the callback, so the answer can arrive after OnQuery has
  // returned.
  runner_->Run(browser, dialog, [callback](const std::vector<std::string>& paths) {
    callback->Success(JoinPaths(paths));
  });
  return true;
}

}  // namespace diagnostics
