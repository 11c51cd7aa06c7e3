// The site project each window has open, kept by the program rather than in
// the page, so that every page of the window (project, overview, sync,
// report) sees the same one, of any size up to the file limit, and a page
// that is left or reloaded loses nothing. A field typed into is kept as one
// small edit beside the text, so a keystroke never copies the whole project.
// UI thread only, like the commands that use it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace site {

// Texts typed since the whole text, by JSON pointer ("/devices/3/tag"),
// each once, in the order first typed; the page applies them over the text.
using FieldEdits = std::vector<std::pair<std::string, std::string>>;

struct OpenSiteProject {
  std::string text;    // the project's file text as the page last sent it whole
  std::string path;    // where it was last saved or opened; "" for never
  bool dirty = false;  // changed since then
  std::string stamp;   // the file as it was then (see site_file_stamp.h); "" for none
  FieldEdits edits;    // typed since |text|
  // The project as it last had no unsaved changes (opened, saved or new),
  // which discarding the changes gives back; none when it never had.
  struct Saved {
    std::string text;
    FieldEdits edits;
  };
  std::optional<Saved> saved;
};

class OpenSiteProjects {
 public:
  // Makes |project| the one |window| has open, its edits folded in. One
  // without changes is its own saved state; a changed one keeps the saved
  // state of the project it changes when |keep_saved|, else has none.
  void Put(int window, OpenSiteProject project, bool keep_saved);
  // The project |window| has open, or null.
  const OpenSiteProject* Find(int window) const;
  // Keeps |text| typed at |at|; false when |window| has no project open.
  bool Edit(int window, const std::string& at, const std::string& text);
  // After a save: where it is now, whether it is unsaved, the file's stamp.
  // Unchanged after it, the project is its own saved state.
  bool Mark(int window, const std::string& path, bool dirty, const std::string& stamp);
  // Drops |window|'s unsaved changes: back to the saved state, or closed
  // when there is none.
  void Discard(int window);
  void Close(int window);

 private:
  std::map<int, OpenSiteProject> open_;
};

}  // namespace site
