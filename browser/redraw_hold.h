// When the main window may redraw while its start page loads. Its first
// frame shows at once; later redraws wait until the page has painted content
// or a time limit has passed. On a slow X server (software rendering, remote
// display) each redraw of the still-empty view keeps the main loop for tens of
// milliseconds, just when the page asks it for its files.
#pragma once

namespace browser {

class RedrawHold {
 public:
  enum class Action { kNone, kHold, kRelease };

  // The window's first frame is on screen.
  Action OnFirstFrameDrawn();
  // The page painted content, the time limit passed, or the window goes away:
  // from now on the window redraws as usual.
  Action Finish();

  bool holding() const { return state_ == State::kHolding; }

 private:
  enum class State { kWaitingForFirstFrame, kHolding, kFinished };
  State state_ = State::kWaitingForFirstFrame;
};

}  // namespace browser
