/*
 * Moves one way from waiting through holding to finished, so a hold is released at most once and
 * none starts after Finish.
 */
#include "browser/redraw_hold.h"

namespace browser {

RedrawHold::Action RedrawHold::OnFirstFrameDrawn() {
  if (state_ != State::kWaitingForFirstFrame) return Action::kNone;
  state_ = State::kHolding;
  return Action::kHold;
}

RedrawHold::Action RedrawHold::Finish() {
  const bool was_holding = state_ == State::kHolding;
  state_ = State::kFinished;
  return was_holding ? Action::kRelease : Action::kNone;
}

}  // namespace browser
