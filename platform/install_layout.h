// Where an installed program finds its own files. A package puts brellwick in
// <prefix>/bin, the web application in <prefix>/share/tolvastra/webapp, the
// simulator in <prefix>/lib/tolvastra and the web-process extension in
// <prefix>/lib/tolvastra/web-extension (a folder of its own: WebKit loads
// every library in it). All are found from the executable's own folder, so
// an unpacked package works wherever it lies, whatever the working folder.
#pragma once

#include <string>

namespace platform {

// Folders of the installed layout, relative to the executable's folder.
inline constexpr char kInstalledDataFolder[] = "../share/tolvastra";
inline constexpr char kInstalledWebExtensionFolder[] = "../lib/tolvastra/web-extension";

// The folder of the running executable ("" when unknown).
std::string ExecutableDirectory();

// The folder holding webapp/ for a program in |executable_dir|: the installed
// data folder when it holds webapp/connections.html, otherwise "" (meaning
// webapp/ in the working folder, as a development build is run).
std::string WebappParentFor(const std::string& executable_dir);

// WebappParentFor(ExecutableDirectory()), worked out once per process.
const std::string& WebappParent();

// |relative_name| (e.g. "webapp/connections.html") inside WebappParent(); the
// name itself, relative to the working folder, when that is "".
std::string InstalledPath(const std::string& relative_name);

}  // namespace platform
