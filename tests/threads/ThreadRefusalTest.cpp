// The threads our programs start, each started while the system makes no thread (EAGAIN: out
// of threads, as pthread_create answers then). This program's own pthread_create stands before
// the C library's: it refuses the calls of a thread that asked for it and passes the others on.
// Every start must come back (no exception), say why, and leave its caller as the row says.
// The stop signals' pipe is refused the same way (pipe2, EMFILE: out of descriptors).

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "application/datastoreApplication/ddGenOrvantaEnbInternalWireshark.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/environment/Environment.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/stackmanager/StackManager.h"
#include "application/stacks/cavium/wtrace/module/Wtrace.h"
#include "application/stacks/cavium/wtrace/tests/WiresharkSettings.h"
#include "framework/common/StopSignals.h"
#include "radio/RfSeams.h"
#include "radio/TempComp.h"
#include "tests/support/LogCapture.h"
#include "tests/support/UdpTshark.h"

namespace {

// Set on the thread whose thread starts are refused; the refusals made.
thread_local bool tRefused = false;
thread_local int tRefusals = 0;
// Set on the thread whose pipes are refused (EMFILE: out of descriptors).
thread_local bool tNoDescriptors = false;

}  // namespace

extern "C" int pipe2(int fds[2], int flags) {
  using Pipe = int (*)(int*, int);
  static const Pipe next = reinterpret_cast<Pipe>(dlsym(RTLD_NEXT, "pipe2"));
  if (tNoDescriptors) {
    errno = EMFILE;
    return -1;
  }
  return next(fds, flags);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (tRefused) {
    ++tRefusals;
    return EAGAIN;
  }
  return next(thread, attributes, start, argument);
}

namespace {

// The stack manager's link and environment: the status requests and the reports it sends.
class HandshakePeers final : public Cavium::ShmMgrProd, public Environment::EnvironmentStackMessageBase {
 public:
  GBL::CmnResult sendStatusReq(GBL::ChannelId_e) override {
    ++statusRequests;
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult sendStackInitResult(GBL::ChannelId_e, GBL::CmnResult) override {
    ++reports;
    return GBL::RESULT_SUCCESS;
  }
  int statusRequests = 0;
  int reports = 0;
};

// No cell to read: the trace's platform code stays unknown (its line aside), nothing asked of
// a datastore.
struct NoCells : DatastoreGen::DDOrvantaEnbS1ConfigProd {
  GBL::CmnResult getAvailableCellIds(GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList&, char const*) override {
    return GBL::RESULT_FAILURE;
  }
};

std::vector<std::string>& systemLog() {
  static std::vector<std::string> lines;
  return lines;
}

// The descriptors this process holds open.
int openDescriptors() {
  int n = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++n;
    ::closedir(dir);
  }
  return n;
}

bool inSystemLog(const std::string& text) {
  for (const std::string& line : systemLog())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class ThreadRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    for (unsigned id : {LoggingUtils::LOG_FRM_CMN, LoggingUtils::LOG_STCK_SM, LoggingUtils::LOG_STCK_RRC})
      log_.enable(id, LoggingUtils::LEVEL_ERROR);
    radio::installSyslog([](const char* identity, const std::string& line) {
      systemLog().push_back(std::string(identity) + ": " + line);
    });
    systemLog().clear();
  }
  void TearDown() override { radio::installSyslog(nullptr); }

  // Runs `start` on this thread with every thread start it makes refused; false (the test's
  // failure said) when it threw or made no start.
  static bool refusingThreads(const std::function<void()>& start) {
    tRefusals = 0;
    tRefused = true;
    bool threw = false;
    try {
      start();
    } catch (const std::exception& e) {
      threw = true;
      ADD_FAILURE() << "the start threw: " << e.what();
    }
    tRefused = false;
    EXPECT_GT(tRefusals, 0) << "no thread was asked of the system";
    return !threw && tRefusals > 0;
  }

  enbtest::LogCapture log_;
};

struct Case {
  const char* name;
  // Starts the thread while none can be made; true when the caller went on as it should.
  std::function<bool()> run;
  // The line that says why, in the log (or in the RF driver's system log).
  const char* line;
};

// The stop signals' pipe the system cannot make (out of descriptors): said, the signals keep
// their default action.
TEST_F(ThreadRefusal, StopSignalsWithoutADescriptorForTheirPipeAreSaid) {
  tNoDescriptors = true;
  const bool installed = GBL::installStopSignals([](int) {});
  tNoDescriptors = false;
  EXPECT_FALSE(installed);
  struct sigaction term {};
  ::sigaction(SIGTERM, nullptr, &term);
  EXPECT_EQ(SIG_DFL, term.sa_handler);
  EXPECT_EQ(1, enbtest::countLogLines(log_.text(), "error", "installStopSignals",
                                      "stop signals: no pipe for them (Too many open files): SIGTERM and SIGINT end the "
                                      "program without its orderly stop"))
      << log_.text();
  EXPECT_TRUE(log_.contains("|FRM_CMN ")) << "said under the framework's common module: " << log_.text();
}

// The stop signals' pipe is closed again when their thread is refused, descriptor 0 too when the
// pipe took it (a program that closed its standard input).
TEST_F(ThreadRefusal, StopSignalsRefusedTheirThreadCloseAPipeOnDescriptorZero) {
  const int input = ::dup(0);
  ASSERT_GE(input, 0);
  ::close(0);
  bool installed = true;
  EXPECT_TRUE(refusingThreads([&] { installed = GBL::installStopSignals([](int) {}); }));
  EXPECT_FALSE(installed);
  EXPECT_EQ(::fcntl(0, F_GETFD), -1) << "descriptor 0 kept open";
  ::dup2(input, 0);
  ::close(input);
}

TEST_F(ThreadRefusal, AStartTheSystemRefusesIsSaidAndItsCallerGoesOn) {
  const std::vector<Case> cases = {
      {"stop signals",
       [] {
         bool installed = true;
         const int descriptors = openDescriptors();
         if (!refusingThreads([&] { installed = GBL::installStopSignals([](int) {}); })) return false;
         struct sigaction term {};
         ::sigaction(SIGTERM, nullptr, &term);
         // Not installed: a SIGTERM still ends the program (no handler writes to a pipe nobody
         // reads), and the pipe made for it is closed again.
         EXPECT_EQ(openDescriptors(), descriptors);
         return !installed && term.sa_handler == SIG_DFL;
       },
       "stop signals: no thread to wait for them (Resource temporarily unavailable): SIGTERM and SIGINT end the "
       "program without its orderly stop"},
      {"stack manager's paced status requests",
       [] {
         HandshakePeers peers;
         GBL::ScopedOverride link{Cavium::ShmMgrInterface::get(), static_cast<Cavium::ShmMgrBase&>(peers)};
         GBL::ScopedOverride environment{Environment::EnvironmentStackMessageInterface::get(),
                                         static_cast<Environment::EnvironmentStackMessageBase&>(peers)};
         StackManager::resetForTest();
         const unsigned char notReady[2] = {1, 0};
         GBL::CmnResult result = GBL::RESULT_FAILURE;
         bool ok = refusingThreads([&] {
           result = StackManager::StackmanagerLowerInterface::get().getBase()->statusCnf(
               GBL::ChannelId_stacksCommon, 2, notReady);
         });
         StackManager::resetForTest();
         // The status is asked again at once, as the firmware expects it asked while not ready.
         return ok && result == GBL::RESULT_SUCCESS && peers.statusRequests == 1 && peers.reports == 0;
       },
       "no thread for the paced status requests (Resource temporarily unavailable): the status is asked again at "
       "once"},
      {"Wireshark trace's sender",
       [] {
         enbtest::UdpReceiver peer;
         wtracetest::WiresharkSettings settings;
         std::snprintf(settings.record.traceIpAddress, sizeof settings.record.traceIpAddress, "127.0.0.1");
         settings.record.rrcLoggingEnabled = true;
         settings.record.rrcLoggingPort = peer.port();
         NoCells cells;
         GBL::ScopedOverride s1{DatastoreGen::DDOrvantaEnbInternalWiresharkInterface::get(), settings};
         GBL::ScopedOverride s2{DatastoreGen::DDOrvantaEnbS1ConfigInterface::get(), cells};
         Cavium::wtraceResetForTest();
         bool ok = refusingThreads([] { Cavium::wtrace_init(); });
         // Off: nothing traced, nothing queued for a sender that is not there.
         bool off = !Cavium::wtraceActive() && !Cavium::wtrace_StatusReq(nullptr, 0);
         Cavium::wtraceResetForTest();
         return ok && off;
       },
       "no thread to send the trace (Resource temporarily unavailable): tracing stays off"},
      {"RF driver's temperature monitor",
       [] {
         bool started = true;
         if (!refusingThreads([&] { started = radio::Monitor_TempComp_Condition(25); })) return false;
         return !started && inSystemLog("Temperature Check: [ERROR] Temperature monitor not started (Resource "
                                        "temporarily unavailable) , no temperature compensation nor PA protect "
                                        "mechanism");
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    EXPECT_TRUE(c.run());
    if (c.line != nullptr) {
      EXPECT_EQ(log_.count(c.line), 1) << log_.text();
    }
  }
}

}  // namespace
