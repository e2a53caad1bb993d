// Orderly stop on SIGTERM and SIGINT, at any point of the start-up and after it.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "application/main/CellcoreMain.h"
#include "framework/common/LoggingUtils.h"
#include "framework/common/StopSignals.h"

namespace {

// Where the program is: starting (the static objects, waiting for the broker among them, and
// what main does before appmain), in appmain (its steps, then the scheduler), or stopped
// before appmain.
enum class Phase { kStarting, kInAppmain, kStoppedStarting };
std::atomic<Phase> gPhase{Phase::kStarting};

void stopCellcore(int signalNumber) {
  Phase expected = Phase::kStarting;
  if (gPhase.compare_exchange_strong(expected, Phase::kStoppedStarting)) {
    // Nothing runs yet that a stop must wait for: no module is started, and what the start
    // holds (its datastore and broker connections) goes with the process. The main thread may
    // be inside a static constructor, so the exit's destructors are not run under it.
    ENB_LOG_NOTICE(LoggingUtils::LOG_APPL_MAIN, "signal %u: cellcore stops during its start-up, no module was started",
                   static_cast<unsigned>(signalNumber));
    std::fprintf(stderr, "cellcore: signal %u during the start-up: stopped\n", static_cast<unsigned>(signalNumber));
    std::fflush(nullptr);
    std::_Exit(0);
  }
  // In appmain: the shutdown waits on the main reactor's queue (made by the first channel
  // announced), so a scheduler not started yet starts and stops at once.
  ENB_LOG_NOTICE(LoggingUtils::LOG_APPL_MAIN, "signal %u: shutting cellcore down", static_cast<unsigned>(signalNumber));
  SysSchedule::ScheduleInterface::get().getBase()->systemShutdown();
}

}  // namespace

void installShutdownSignals() {
  static std::once_flag installed;
  std::call_once(installed, [] { GBL::installStopSignals(stopCellcore); });
}

void enterAppmain() {
  Phase expected = Phase::kStarting;
  if (gPhase.compare_exchange_strong(expected, Phase::kInAppmain)) return;
  // A signal's stop has taken the start-up: it ends the process.
  for (;;) ::pause();
}
