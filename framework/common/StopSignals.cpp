/*
 * A self-pipe hands the first SIGTERM or SIGINT from its handler to a detached thread, where the
 * caller's callback may lock, allocate and log as ordinary code may.
 */
#include "framework/common/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "framework/common/LoggingUtils.h"
#include "framework/common/Thread.h"

namespace GBL {
namespace {

constexpr unsigned kLog = LoggingUtils::LOG_FRM_CMN;

int gWakePipe[2] = {-1, -1};

// Async-signal-safe: one byte names the signal.
void onSignal(int signalNumber) {
  // Both signal numbers fit a byte: SIGTERM, 15, reaches the callback as 15.
  unsigned char byte = static_cast<unsigned char>(signalNumber);
  ssize_t written = ::write(gWakePipe[1], &byte, 1);
  (void)written;
}

void closeWakePipe() {
  for (int& fd : gWakePipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

bool installStopSignals(std::function<void(int signalNumber)> stop) {
  if (::pipe2(gWakePipe, O_CLOEXEC) != 0) {
    ENB_LOG_ERROR(kLog, "stop signals: no pipe for them (%s): SIGTERM and SIGINT end the program without its orderly stop",
                  std::strerror(errno));
    return false;
  }
  Thread waiter;
  const int refused = waiter.start([stop = std::move(stop)] {
    unsigned char byte = 0;
    // A read that a signal interrupts returns -1 and is tried again.
    while (::read(gWakePipe[0], &byte, 1) != 1) {
    }
    stop(byte);
  });
  if (refused != 0) {
    ENB_LOG_ERROR(kLog,
                  "stop signals: no thread to wait for them (%s): SIGTERM and SIGINT end the program without its "
                  "orderly stop",
                  std::strerror(refused));
    closeWakePipe();
    return false;
  }
  // Left joinable, waiter would be joined by its destructor, holding this function back until a
  // signal came.
  waiter.detach();
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  return true;
}

}  // namespace GBL
