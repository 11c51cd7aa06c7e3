// In-process stand-ins for the engine's browser, frame and query callback.
// They record what was asked of them so tests can check it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "engine/browser.h"
#include "engine/message_router.h"

namespace engine::testing {

class FakeFrame : public Frame {
 public:
  explicit FakeFrame(std::string url) : url_(std::move(url)) {}
  std::string GetURL() const override { return url_; }
  bool IsMain() const override { return true; }
  void set_url(std::string url) { url_ = std::move(url); }

 private:
  std::string url_;
};

class FakeBrowser : public Browser {
 public:
  explicit FakeBrowser(std::string url, int id = 1)
      : frame_(std::make_shared<FakeFrame>(std::move(url))), id_(id) {}
  int GetIdentifier() const override { return id_; }
  std::shared_ptr<Frame> GetMainFrame() override { return frame_; }
  void Reload() override { ++reloads; }
  void ReloadIgnoreCache() override { ++reloads_ignoring_cache; }
  std::shared_ptr<FakeFrame> frame() { return frame_; }

  int reloads = 0;
  int reloads_ignoring_cache = 0;

 private:
  std::shared_ptr<FakeFrame> frame_;
  int id_;
};

// One recorded answer: either a success text or a failure code and text.
struct Answer {
  bool success = false;
  int code = 0;
  std::string text;
};

// Records every answer, thread-safe, and lets a test wait for the n-th one.
class RecordingCallback : public QueryCallback {
 public:
  void Success(const std::string& response) override { Add({true, 0, response}); }
  void Failure(int code, const std::string& message) override { Add({false, code, message}); }

  std::vector<Answer> answers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }
  size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_.size();
  }
  // Waits until at least |n| answers arrived; false on time-out.
  bool WaitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return answers_.size() >= n; });
  }

 private:
  void Add(Answer answer) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      answers_.push_back(std::move(answer));
    }
    cv_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Answer> answers_;
};

}  // namespace engine::testing
