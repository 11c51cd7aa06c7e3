// Coalesces repaint requests of the off-screen view: at most one render is
// pending, run a frame interval after the first request.
#pragma once

#include <functional>
#include <memory>

namespace browser::offscreen {

inline constexpr int kDefaultRenderDelayMs = 33;  // about 30 frames a second

// The delay between a request and its render for the "off-screen-frame-rate"
// switch value: 1000 / rate for rates 1 to 60, else the default 33 ms.
int RenderDelayMs(int frame_rate);

class RenderScheduler {
 public:
  // |post_delayed| runs a task after a delay on the UI thread.
  using PostDelayed = std::function<void(int delay_ms, std::function<void()> task)>;
  RenderScheduler(PostDelayed post_delayed, std::function<void()> render, int delay_ms);

  // Queues a render unless one is pending.
  void Request();
  bool pending() const { return *pending_; }

 private:
  PostDelayed post_delayed_;
  std::function<void()> render_;
  int delay_ms_;
  // Shared with queued tasks so a task outliving the scheduler does nothing.
  std::shared_ptr<bool> pending_ = std::make_shared<bool>(false);
};

}  // namespace browser::offscreen
