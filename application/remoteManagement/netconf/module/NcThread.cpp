// Threads that may fail to start (see NcThread.h).
#include "NcThread.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "framework/common/LoggingUtils.h"

namespace NetConf {

namespace {

constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;

// Owns the heap copy of the body made by start and frees it once the body has returned.
void* runBody(void* body) {
  auto* f = static_cast<std::function<void()>*>(body);
  (*f)();
  delete f;
  return nullptr;
}

}  // namespace

int NcThread::start(std::function<void()> body) {
  // An earlier thread is waited for first, since its handle is about to be overwritten.
  join();
  auto* f = new (std::nothrow) std::function<void()>(std::move(body));
  if (f == nullptr) return ENOMEM;
  int failed = pthread_create(&handle_, nullptr, runBody, f);
  if (failed != 0) {
    // runBody never ran, so the copy is still owned here.
    delete f;
    return failed;
  }
  running_ = true;
  return 0;
}

void NcThread::join() {
  // Makes repeated joins harmless: a pthread handle may be joined only once.
  if (!running_) return;
  (void)pthread_join(handle_, nullptr);
  running_ = false;
}

void reportThreadRefused(const char* what, int error) {
  ENB_LOG_ERROR(kLog, "Could not create thread !!!!");
  ENB_LOG_ALERT(kLog, "Failed to start %s: %s", what, std::strerror(error));
}

}  // namespace NetConf
