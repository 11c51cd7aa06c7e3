// The desktop's file dialog for site projects, as the handler sees it. The
// GTK one is in browser/; tests answer with a path of their own. Every text
// comes from the page, so the dialog speaks the program's language.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/browser.h"

namespace site {

struct SiteFileDialogRequest {
  bool save = false;
  std::string title;
  std::string accept_label;
  std::string cancel_label;
  std::string filter_name;                  // name of the filter
  std::string filter_pattern = "*.tvsite";  // the files it shows
  std::string folder;                       // where the dialog starts; "" for its own choice
  std::string suggested_name;               // save: the file name proposed
  // save: asked before an existing file is replaced, with its two buttons.
  std::string overwrite_question;
  std::string overwrite_accept;
  // save: the ending every saved name has, added by the dialog to a name
  // typed without it, before it asks about replacing a file of that name.
  std::string extension;
};

// |path| ending in |extension|: added when missing.
std::string WithExtension(const std::string& path, std::string_view extension);

class SiteFileDialog {
 public:
  virtual ~SiteFileDialog() = default;
  // Shows the dialog for |browser|; calls |done| once, later, on the UI
  // thread, with the chosen path or "" when the user cancelled. A saved
  // path is the one the user was asked about: with the extension, if any.
  virtual void Choose(const std::shared_ptr<engine::Browser>& browser,
                      const SiteFileDialogRequest& request,
                      std::function<void(const std::string& path)> done) = 0;
};

}  // namespace site
