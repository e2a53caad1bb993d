#pragma once
// A joinable thread whose start the system may refuse (out of threads, or out of memory for
// the thread's stack): the start answers the system's reason and throws nothing, so that its
// caller says so and goes on without what the thread would have done. A std::thread throws
// there, and an exception nobody catches ends the program.

#include <pthread.h>

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

namespace GBL {

class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // A thread still running is joined first (a std::thread would end the program).
  ~Thread() { join(); }

  // Runs `body` (a callable taking nothing) on a new thread: 0, or the system's error number
  // when no thread could be made (ENOMEM when not even the body's copy could), nothing run
  // then. A running thread is joined first.
  template <typename Body>
  int start(Body body) {
    join();
    auto* held = new (std::nothrow) Body(std::move(body));
    if (held == nullptr) return ENOMEM;
    const int refused = startRaw(&run<Body>, held);
    if (refused != 0) delete held;
    return refused;
  }
  bool joinable() const { return running_; }
  void join();
  // Lets the thread run on alone: nothing joins it.
  void detach();

 private:
  template <typename Body>
  static void* run(void* held) {
    std::unique_ptr<Body> body(static_cast<Body*>(held));
    (*body)();
    return nullptr;
  }
  int startRaw(void* (*entry)(void*), void* argument);

  pthread_t handle_{};
  bool running_ = false;
};

}  // namespace GBL
