/*
 * Turns a frame rate into a delay and lets one posted task serve the requests made before it runs.
 */
#include "browser/offscreen/render_scheduler.h"

namespace browser::offscreen {

int RenderDelayMs(int frame_rate) {
  if (frame_rate < 1 || frame_rate > 60) return kDefaultRenderDelayMs;
  return 1000 / frame_rate;
}

RenderScheduler::RenderScheduler(PostDelayed post_delayed, std::function<void()> render,
                                 int delay_ms)
    : post_delayed_(std::move(post_delayed)), render_(std::move(render)), delay_ms_(delay_ms) {}

void RenderScheduler::Request() {
  if (*pending_) return;
  *pending_ = true;
  std::weak_ptr<bool> pending = pending_;
  // Copied so that the task uses no member of the scheduler.
  std::function<void()> render = render_;
  post_delayed_(delay_ms_, [pending, render] {
    auto flag = pending.lock();
    if (!flag) return;
    *flag = false;
    // The flag is already cleared, so a request made during the render queues another.
    render();
  });
}

}  // namespace browser::offscreen
