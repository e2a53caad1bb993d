// Orderly shutdown on SIGTERM and SIGINT.

#include "application/main/CellcoreMain.h"
#include "framework/common/LoggingUtils.h"
#include "framework/common/StopSignals.h"

void installShutdownSignals() {
  GBL::installStopSignals([](int signalNumber) {
    ENB_LOG_NOTICE(LoggingUtils::LOG_APPL_MAIN, "signal %u: shutting cellcore down", static_cast<unsigned>(signalNumber));
    SysSchedule::ScheduleInterface::get().getBase()->systemShutdown();
  });
}
