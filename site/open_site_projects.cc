#include "site/open_site_projects.h"

#include <algorithm>

namespace site {

void OpenSiteProjects::Put(int window, OpenSiteProject project, bool keep_saved) {
  project.edits.clear();
  project.saved.reset();
  const auto it = open_.find(window);
  if (!project.dirty) {
    project.saved = OpenSiteProject::Saved{project.text, {}};
  } else if (keep_saved && it != open_.end()) {
    project.saved = std::move(it->second.saved);
  }
  open_[window] = std::move(project);
}

const OpenSiteProject* OpenSiteProjects::Find(int window) const {
  const auto it = open_.find(window);
  return it == open_.end() ? nullptr : &it->second;
}

bool OpenSiteProjects::Edit(int window, const std::string& at, const std::string& text) {
  const auto it = open_.find(window);
  if (it == open_.end()) return false;
  auto& edits = it->second.edits;
  // Only the last text of a field counts: a field typed into a thousand
  // times is one edit.
  const auto same = std::find_if(edits.begin(), edits.end(),
                                 [&at](const auto& edit) { return edit.first == at; });
  if (same == edits.end()) {
    edits.emplace_back(at, text);
  } else {
    same->second = text;
  }
  it->second.dirty = true;
  return true;
}

bool OpenSiteProjects::Mark(int window, const std::string& path, bool dirty,
                            const std::string& stamp) {
  const auto it = open_.find(window);
  if (it == open_.end()) return false;
  it->second.path = path;
  it->second.dirty = dirty;
  it->second.stamp = stamp;
  if (!dirty) it->second.saved = OpenSiteProject::Saved{it->second.text, it->second.edits};
  return true;
}

void OpenSiteProjects::Discard(int window) {
  const auto it = open_.find(window);
  if (it == open_.end() || !it->second.dirty) return;
  OpenSiteProject& project = it->second;
  if (!project.saved) {
    open_.erase(it);
    return;
  }
  project.text = project.saved->text;
  project.edits = project.saved->edits;
  project.dirty = false;
}

void OpenSiteProjects::Close(int window) { open_.erase(window); }

}  // namespace site
