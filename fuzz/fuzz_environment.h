// A private temporary home for a fuzz target: HOME, XDG_DATA_HOME and
// XDG_CONFIG_HOME point into it and it is the working directory, so nothing
// a target writes (settings, language file, database) reaches real files.
#pragma once

#include <string>

namespace fuzz {

// Made once per process; returns its path.
const std::string& PrivateHome();

}  // namespace fuzz
