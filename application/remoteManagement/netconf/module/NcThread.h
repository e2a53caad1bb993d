#pragma once
// A thread of mgmtagent's NETCONF parts that may fail to start (the system out of threads or
// memory): the start says so with the reason and throws nothing, so that the agent goes on and
// only what needed the thread is refused.

#include <pthread.h>

#include <functional>

namespace NetConf {

class NcThread {
 public:
  NcThread() = default;
  NcThread(NcThread const&) = delete;
  NcThread& operator=(NcThread const&) = delete;
  NcThread(NcThread&& other) noexcept : handle_(other.handle_), running_(other.running_) { other.running_ = false; }
  NcThread& operator=(NcThread&& other) noexcept {
    if (this != &other) {
      join();
      handle_ = other.handle_;
      running_ = other.running_;
      other.running_ = false;
    }
    return *this;
  }
  ~NcThread() { join(); }

  // Runs `body` on a new thread: 0, or the error number of the refused start (nothing runs).
  int start(std::function<void()> body);
  bool joinable() const { return running_; }
  void join();
  // Lets the thread run on alone (nothing joins it).
  void detach() {
    if (running_) (void)pthread_detach(handle_);
    running_ = false;
  }

 private:
  pthread_t handle_{};
  bool running_ = false;
};

// "Could not create thread !!!!" (error), then the alert "Failed to start <what>: <reason>".
void reportThreadRefused(const char* what, int error);

}  // namespace NetConf
