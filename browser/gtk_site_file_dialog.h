// The GTK file chooser for site projects, transient for the browser's
// window, with the texts the page gives (the program's language).
#pragma once

#include <memory>

#include "site/site_file_dialog.h"

namespace browser {

std::shared_ptr<site::SiteFileDialog> MakeGtkSiteFileDialog();

}  // namespace browser
