/*
 * Does its work once, in the initialiser of a function-local static, so later calls just return
 * the same path.
 */
#include "fuzz/fuzz_environment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "fuzz/answer_oracle.h"

namespace fuzz {

const std::string& PrivateHome() {
  static const std::string home = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tolvastra-fuzz-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern is the real path afterwards.
    if (!mkdtemp(pattern.data())) Fail("cannot make a temporary folder", pattern);
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const std::string folder = pattern + "/" + name;
      std::filesystem::create_directories(folder);
      // The 1 overwrites an inherited value.
      setenv(name, folder.c_str(), 1);
    }
    if (chdir(pattern.c_str()) != 0) Fail("cannot enter the temporary folder", pattern);
    return pattern;
  }();
  return home;
}

}  // namespace fuzz
