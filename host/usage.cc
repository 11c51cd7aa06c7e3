#include "host/usage.h"

#include <cstring>

#include "app/product_info.h"

namespace host {
namespace {

// Only what a user needs; the engine and test switches are in the man page.
constexpr char kUsage[] =
    "Usage: brellwick [options]\n"
    "Opens %s, the configuration tool for motor soft starters over Modbus.\n"
    "\n"
    "Options:\n"
    "  -h, --help                       print this text and exit\n"
    "      --version                    print the version and exit\n"
    "      --multi-threaded-message-loop\n"
    "                                   run the program's own main loop instead of GTK's;\n"
    "                                   only then Alt+? and Alt+/ open the About box\n"
    "      --mouse-cursor-change-disabled\n"
    "                                   keep the arrow pointer whatever the page shows\n"
    "\n"
    "Serial ports need membership of the dialout group.\n"
    "More switches and the files the program keeps: man brellwick\n";

// Compares the whole argument, so "--helpful" is not taken for "--help".
bool Is(const char* arg, const char* name) { return std::strcmp(arg, name) == 0; }

}  // namespace

std::optional<int> AnswerInformationSwitch(int argc, const char* const* argv, std::FILE* out) {
  for (int i = 1; i < argc; ++i) {
    if (Is(argv[i], "--")) break;
    if (Is(argv[i], "--help") || Is(argv[i], "-h")) {
      std::fprintf(out, kUsage, app::kProductShortName);
      return 0;
    }
    if (Is(argv[i], "--version")) {
      // The package's own version; the page's version text keeps its fixed
      // line for the About view, whose date is not this build's.
      std::fprintf(out, "brellwick (%s) %s\n%s\n", app::kProductShortName, TOLVASTRA_VERSION,
                   app::kProductFullName);
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace host
