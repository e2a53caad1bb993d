#include "framework/common/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace GBL {
namespace {

int gWakePipe[2] = {-1, -1};

// Async-signal-safe: one byte names the signal.
void onSignal(int signalNumber) {
  unsigned char byte = static_cast<unsigned char>(signalNumber);
  ssize_t written = ::write(gWakePipe[1], &byte, 1);
  (void)written;
}

}  // namespace

void installStopSignals(std::function<void(int signalNumber)> stop) {
  if (::pipe2(gWakePipe, O_CLOEXEC) != 0) return;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  std::thread([stop = std::move(stop)] {
    unsigned char byte = 0;
    while (::read(gWakePipe[0], &byte, 1) != 1) {
    }
    stop(byte);
  }).detach();
}

}  // namespace GBL
