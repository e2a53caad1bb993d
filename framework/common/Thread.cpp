/*
 * Wraps a pthread whose running_ flag lets join and detach act once per successful start.
 */
#include "framework/common/Thread.h"

namespace GBL {

int Thread::startRaw(void* (*entry)(void*), void* argument) {
  // Default attributes, as a std::thread has them.
  const int refused = pthread_create(&handle_, nullptr, entry, argument);
  // After a refusal handle_ is indeterminate, so a false running_ keeps join off it.
  running_ = refused == 0;
  return refused;
}

void Thread::join() {
  if (!running_) return;
  (void)pthread_join(handle_, nullptr);
  running_ = false;
}

void Thread::detach() {
  if (!running_) return;
  (void)pthread_detach(handle_);
  running_ = false;
}

}  // namespace GBL
