// The queries of one web process that wait for the browser process's answer:
// who asked (page and frame), whether the query stays open after an answer,
// and the page's two callbacks, held until the query is forgotten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

namespace renderer {

template <typename Callback>
class PendingQueries {
 public:
  struct Query {
    uint64_t page_id = 0;
    uint64_t frame_id = 0;
    bool persistent = false;
    Callback on_success;  // either may be empty
    Callback on_failure;
  };

  // Keeps |query| under a new request id (positive, never reused).
  int64_t Add(Query query) {
    const int64_t id = next_id_++;
    queries_.emplace(id, std::move(query));
    return id;
  }

  // The query |id| when |page_id| and |frame_id| asked it, or null.
  const Query* Find(int64_t id, uint64_t page_id, uint64_t frame_id) const {
    auto it = queries_.find(id);
    if (it == queries_.end() || it->second.page_id != page_id || it->second.frame_id != frame_id) {
      return nullptr;
    }
    return &it->second;
  }

  void Forget(int64_t id) { queries_.erase(id); }

  // Forgets every query of the frame; true when there was one.
  bool ForgetFrame(uint64_t page_id, uint64_t frame_id) {
    return ForgetWhere(
        [&](const Query& q) { return q.page_id == page_id && q.frame_id == frame_id; });
  }

  void ForgetPage(uint64_t page_id) {
    ForgetWhere([&](const Query& q) { return q.page_id == page_id; });
  }

  size_t size() const { return queries_.size(); }

 private:
  template <typename Match>
  bool ForgetWhere(const Match& match) {
    bool found = false;
    for (auto it = queries_.begin(); it != queries_.end();) {
      if (match(it->second)) {
        it = queries_.erase(it);
        found = true;
      } else {
        ++it;
      }
    }
    return found;
  }

  std::map<int64_t, Query> queries_;
  int64_t next_id_ = 1;
};

}  // namespace renderer
