#pragma once
// Test helper: collects upcore's printed lines for the lifetime of the object.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "upcore/main/Log.h"

namespace upcoretest {

class Lines {
 public:
  Lines() {
    upcore::resetRateLimits();  // every test sees the first lines of each kind
    upcore::setLineSink([this](const std::string& l) {
      std::lock_guard<std::mutex> hold(lock_);
      lines_.push_back(l);
    });
  }
  ~Lines() { upcore::setLineSink(nullptr); }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  std::vector<std::string> all() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  // How many lines are exactly `text`.
  std::size_t count(const std::string& text) const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), text));
  }
  bool has(const std::string& text) const { return count(text) > 0; }
  void clear() {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace upcoretest
