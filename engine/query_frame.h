// The frame that sent a query, as the web process described it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/browser.h"

namespace engine {

class QueryFrame : public Frame {
 public:
  QueryFrame(int64_t id, std::string url, bool is_main)
      : id_(id), url_(std::move(url)), is_main_(is_main) {}
  std::string GetURL() const override { return url_; }
  bool IsMain() const override { return is_main_; }
  int64_t id() const { return id_; }

 private:
  int64_t id_;
  std::string url_;
  bool is_main_;
};

}  // namespace engine
