// mgmtagent: the NETCONF server of the base station. Takes no options but --help (its
// usage); its settings come from the environment (NcServer.h) and the datastore, found
// through the bootstrap file.

#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "application/datastoreApplication/ddGenOrvantaEnbInternalLogging.h"
#include "application/proxy/ProxyRPC.h"
#include "application/remoteManagement/netconf/NcEditors.h"
#include "application/remoteManagement/netconf/NcModule.h"
#include "application/remoteManagement/netconf/NcServer.h"
#include "framework/bootstrap/Bootstrap.h"
#include "framework/common/LoggingUtils.h"
#include "framework/common/StopSignals.h"
#include "framework/system/schedule/Schedule.h"
#include "platform/usage/Usage.h"

ENB_PROGRAM_USAGE(
    "usage: mgmtagent [--help]\n"
    "The base station's NETCONF server over SSH (port 830; NETCONF_PORT), on the datastore that\n"
    "the bootstrap file ($BOOTSTRAP_FILENAME, else $ENB_ROOT/mnt/common/bootstrap.txt) names.\n"
    "It takes no arguments; its settings come from the environment: NETCONF_MODEL_PATH (the\n"
    "YANG modules), NETCONF_HOST_KEY_PATH, NETCONF_USERS, NETCONF_PASSWORD_FILE,\n"
    "NETCONF_AUTHORIZED_KEYS, NETCONF_ADDRESS, NETCONF_PLAIN_SOCKETS=true (plain TCP on the\n"
    "loopback address) and the limits described in application/remoteManagement/netconf\n"
    "(NcServer.h, README.md). Runs until SIGTERM or SIGINT; when it cannot serve (its port\n"
    "taken, its host key unreadable) it ends at once with status 1 and the reason on stderr.\n")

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
  // Without the datastore's address nothing is served; the log may go nowhere the user looks.
  char host[255] = {};
  if (Bootstrap::BootstrapInterface::get().getBase()->getString(Bootstrap::DDS_PROPERTY_HOSTNAME, host, sizeof host) !=
      0) {
    std::fprintf(stderr, "mgmtagent: %s: the datastore cannot be found, and NETCONF is not served without it\n",
                 Bootstrap::whyNoDatastoreHost().c_str());
  }
  ENB_LOG_ENTER(LoggingUtils::LOG_APPL_NETCONF, "void");
  ENB_LOG_INFO(LoggingUtils::LOG_APPL_NETCONF, "STARTING Netconf Server");
  ProxyRPC::setBrokerUser("mgmtagent");
  DatastoreGen::registerLoggerListLevelSource();
  LoggingUtils::LoggingUtilsInterface::get().getBase()->loadLogLevels();
  SysSchedule::ScheduleInterface::get().getBase()->reactorInitAll(gModules);
  // A module that could not start (its port taken, its host key unreadable) stopped the
  // scheduler: the program ends with its reason on standard error, as cellcore's start does.
  const std::string failed = NetConf::startFailure();
  const int status = failed.empty() ? 0 : 1;
  if (!failed.empty()) {
    NetConf::stopNetconfModule();
    ENB_LOG_CRIT(kLog, "mgmtagent start-up failed: %s", failed.c_str());
    std::fprintf(stderr, "mgmtagent start-up failed: %s\n", failed.c_str());  // the log may go nowhere a user looks
  }
  ENB_LOG_INFO(LoggingUtils::LOG_APPL_NETCONF, "Netconf Server -  end");
  ENB_LOG_EXIT(LoggingUtils::LOG_APPL_NETCONF, "%d", status);
  if (NetConf::noticeSenderLeftBehind()) {
    // A sender still waiting inside the broker library must not see that library's globals
    // (its TLS state among them) torn down under it by the exit's destructors: the process
    // ends without running them, its output flushed.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
