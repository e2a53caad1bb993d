// mgmtagent: the NETCONF server of the base station. Takes no options; its settings come from
// the environment (NcServer.h) and the datastore, found through the bootstrap file.

#include <pthread.h>
#include <signal.h>

#include "application/datastoreApplication/ddGenOrvantaEnbInternalLogging.h"
#include "application/proxy/ProxyRPC.h"
#include "application/remoteManagement/netconf/NcEditors.h"
#include "application/remoteManagement/netconf/NcModule.h"
#include "framework/common/LoggingUtils.h"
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

}  // namespace

int main() {
  // A write to a closed connection must fail with EPIPE, not end the process.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ENB_LOG_ENTER(LoggingUtils::LOG_APPL_NETCONF, "void");
  ENB_LOG_INFO(LoggingUtils::LOG_APPL_NETCONF, "STARTING Netconf Server");
  ProxyRPC::setBrokerUser("mgmtagent");
  DatastoreGen::registerLoggerListLevelSource();
  LoggingUtils::LoggingUtilsInterface::get().getBase()->loadLogLevels();
  SysSchedule::ScheduleInterface::get().getBase()->reactorInitAll(gModules);
  ENB_LOG_INFO(LoggingUtils::LOG_APPL_NETCONF, "Netconf Server -  end");
  ENB_LOG_EXIT(LoggingUtils::LOG_APPL_NETCONF, "0");
  return 0;
}
