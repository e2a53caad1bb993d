// mgmtagent: the NETCONF server of the base station. Takes no options; its settings come from
// the environment (NcServer.h) and the datastore, found through the bootstrap file.

#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "application/datastoreApplication/ddGenOrvantaEnbInternalLogging.h"
#include "application/proxy/ProxyRPC.h"
#include "application/remoteManagement/netconf/NcEditors.h"
#include "application/remoteManagement/netconf/NcModule.h"
#include "application/remoteManagement/netconf/NcServer.h"
#include "framework/common/LoggingUtils.h"
#include "framework/common/StopSignals.h"
#include "framework/system/schedule/Schedule.h"

namespace {

// The editors of both models are registered before main: the eNB model first.
struct RegisterEditors {
  RegisterEditors() {
    DsGenCRUDOrvantaEnb::OrvantaEnbModel{}.registerPathHandlers();
    DsGenCRUDOrvantaEnbInternal::OrvantaEnbInternalModel{}.registerPathHandlers();
  }
} gRegisterEditors;

GBL::SchChannelTable gChannels[] = {
    {GBL::ChannelId_netConf, NetConf::netConfInit, nullptr, NetConf::netConfHandler},
    {GBL::ChannelId_end, nullptr, nullptr, nullptr},
};

GBL::SchReactorTable gModules[] = {
    {GBL::ReactorId_4, gChannels, 20, 1, 4194304, 0},
    {GBL::ReactorId_end, nullptr, 0, 0, 0, 0},
};

constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;
// The orderly stop, in order: no new session, every session closed (the network thread
// ends), the change notices still waiting counted, then the scheduler.
void stopOnSignal(int signalNumber) {
  ENB_LOG_NOTICE(kLog, "signal %u: stopping mgmtagent", static_cast<unsigned>(signalNumber));
  std::uint64_t lostBefore = NetConf::noticesLost();
  NetConf::stopNetconfModule();
  ENB_LOG_NOTICE(kLog, "mgmtagent stopped: %llu change notice(s) still waiting were not published",
                 static_cast<unsigned long long>(NetConf::noticesLost() - lostBefore));
  SysSchedule::ScheduleInterface::get().getBase()->systemShutdown();
}

}  // namespace

int main() {
  // A write to a closed connection must fail with EPIPE, not end the process.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  GBL::installStopSignals(stopOnSignal);
  ENB_LOG_ENTER(LoggingUtils::LOG_APPL_NETCONF, "void");
  ENB_LOG_INFO(LoggingUtils::LOG_APPL_NETCONF, "STARTING Netconf Server");
  ProxyRPC::setBrokerUser("mgmtagent");
  DatastoreGen::registerLoggerListLevelSource();
  LoggingUtils::LoggingUtilsInterface::get().getBase()->loadLogLevels();
  SysSchedule::ScheduleInterface::get().getBase()->reactorInitAll(gModules);
  ENB_LOG_INFO(LoggingUtils::LOG_APPL_NETCONF, "Netconf Server -  end");
  ENB_LOG_EXIT(LoggingUtils::LOG_APPL_NETCONF, "0");
  if (NetConf::noticeSenderLeftBehind()) {
    // A sender still waiting inside the broker library must not see that library's globals
    // (its TLS state among them) torn down under it by the exit's destructors: the process
    // ends without running them, its output flushed.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
