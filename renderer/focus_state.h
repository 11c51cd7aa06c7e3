// Whether the focused element is editable, as last told to the browser
// process. Shared by every page and frame of one web process.
#pragma once

#include <optional>

namespace renderer {

class FocusState {
 public:
  // The value to report for a focus change, or nothing when it equals the
  // last one reported (the state starts "not editable").
  std::optional<bool> Update(bool editable) {
    if (editable == last_editable_) return std::nullopt;
    last_editable_ = editable;
    return editable;
  }

 private:
  bool last_editable_ = false;
};

}  // namespace renderer
