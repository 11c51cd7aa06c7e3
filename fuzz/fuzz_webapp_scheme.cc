// The vokra://webapp/ URL-to-file mapping with any URL. Both web application
// roots hold files and links that point outside; secret files sit next to
// the roots. Oracle: a file outside the roots is never opened (inotify sees
// every open in the watched outside folders) and never served.
#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/answer_oracle.h"
#include "fuzz/fuzz_environment.h"
#include "webapp_scheme/webapp_resource_handler.h"

namespace {

namespace fs = std::filesystem;
constexpr char kSecret[] = "SECRET-OUTSIDE-THE-ROOTS";

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The installed root is ./webapp; the per-user root is under XDG_DATA_HOME.
// Returns an inotify descriptor watching every folder outside the roots.
int MakeTree() {
  const fs::path home = fuzz::PrivateHome();
  const fs::path user = home / "XDG_DATA_HOME" / "Morvane Controls" / "Tolvastra";
  const fs::path outside = home / "outside";
  WriteFile(outside / "secret.html", kSecret);
  WriteFile(outside / "webapp" / "index.html", kSecret);
  WriteFile(home / "secret.js", kSecret);
  WriteFile(user / "secret.css", kSecret);
  for (const fs::path& root : {home / "webapp", user / "webapp"}) {
    WriteFile(root / "index.html", "<p>index</p>");
    WriteFile(root / "css" / "app.css", "p{}");
    WriteFile(root / "languages" / "en.jsonp", "lang({})");
    std::error_code error;
    fs::create_symlink(outside / "secret.html", root / "out.html", error);
    fs::create_symlink("../secret.js", root / "up.js", error);
    fs::create_symlink(outside, root / "outdir", error);
    fs::create_symlink(root / "index.html", root / "alias.html", error);
  }
  const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watcher < 0) fuzz::Fail("inotify is not available", "");
  for (const fs::path& folder : {home, outside, outside / "webapp", user}) {
    if (inotify_add_watch(watcher, folder.c_str(), IN_OPEN) < 0)
      fuzz::Fail("cannot watch", folder.string());
  }
  return watcher;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int watcher = MakeTree();
  const std::string url(reinterpret_cast<const char*>(data), size);
  const webapp_scheme::WebappResponse response = webapp_scheme::HandleWebappRequest(url);
  alignas(inotify_event) char events[4096];
  const ssize_t length = read(watcher, events, sizeof events);
  if (length > 0) {
    const auto* event = reinterpret_cast<const inotify_event*>(events);
    fuzz::Fail("a file outside the web application roots was opened",
               url + " -> " + (event->len ? event->name : "(the folder itself)"));
  }
  if (response.handled && response.body.find(kSecret) != std::string::npos)
    fuzz::Fail("a file outside the web application roots was served", url);
  return 0;
}
