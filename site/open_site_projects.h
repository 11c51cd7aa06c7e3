// The site project each window has open, kept by the program rather than in
// the page, so that every page of the window (project, overview, sync,
// report) sees the same one, of any size up to the file limit, and a page
// that is left or reloaded loses nothing. A field typed into is kept as one
// small edit beside the text, so a keystroke never copies the whole project.
// UI thread only, like the commands that use it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace site {

struct OpenSiteProject {
  std::string text;    // the project's file text as the page last sent it whole
  std::string path;    // where it was last saved or opened; "" for never
  bool dirty = false;  // changed since then
  std::string stamp;   // the file as it was then (see site_file_stamp.h); "" for none
  // Texts typed since |text|, by JSON pointer ("/devices/3/tag"), each once,
  // in the order first typed; the page applies them over |text|.
  std::vector<std::pair<std::string, std::string>> edits;
};

class OpenSiteProjects {
 public:
  // Makes |project| the one |window| has open, its edits folded in.
  void Put(int window, OpenSiteProject project);
  // The project |window| has open, or null.
  const OpenSiteProject* Find(int window) const;
  // Keeps |text| typed at |at|; false when |window| has no project open.
  bool Edit(int window, const std::string& at, const std::string& text);
  // After a save: where it is now, whether it is unsaved, the file's stamp.
  bool Mark(int window, const std::string& path, bool dirty, const std::string& stamp);
  void Close(int window);

 private:
  std::map<int, OpenSiteProject> open_;
};

}  // namespace site
