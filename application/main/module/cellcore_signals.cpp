// Orderly shutdown on SIGTERM and SIGINT.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "application/main/CellcoreMain.h"
#include "framework/common/LoggingUtils.h"

namespace {

int wakePipe[2] = {-1, -1};

// Async-signal-safe: one byte names the signal.
void onSignal(int signalNumber) {
  unsigned char byte = static_cast<unsigned char>(signalNumber);
  ssize_t written = ::write(wakePipe[1], &byte, 1);
  (void)written;
}

void watch() {
  unsigned char byte = 0;
  while (::read(wakePipe[0], &byte, 1) != 1) {
  }
  ENB_LOG_NOTICE(LoggingUtils::LOG_APPL_MAIN, "signal %u: shutting cellcore down", static_cast<unsigned>(byte));
  SysSchedule::ScheduleInterface::get().getBase()->systemShutdown();
}

}  // namespace

void installShutdownSignals() {
  if (::pipe2(wakePipe, O_CLOEXEC) != 0) return;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  std::thread(watch).detach();
}
