// The switches that print and end the program before anything else starts:
// --help and --version need no display and open no window.
#pragma once

#include <cstdio>
#include <optional>

namespace host {

// When argv holds --help or --version (or -h), prints the usage or the
// version to `out` and returns the exit code; otherwise returns nothing and
// the program starts as usual. The first of the two that appears wins.
std::optional<int> AnswerInformationSwitch(int argc, const char* const* argv, std::FILE* out);

}  // namespace host
