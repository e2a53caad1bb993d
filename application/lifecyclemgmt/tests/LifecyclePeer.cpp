// A second process for the lifecycle tests: serves the lifecycle channel of its own
// instance (named by its bootstrap file) on a real broker and writes what happens, one line
// per event, to a file:
//   READY                      the lifecycle channel runs and the broker hook is subscribed
//   SUBSCRIBED                 the second reconfiguration handler was registered
//   RECONF <path>              a reconfiguration handler was called
//   REBOOT                     the platform reboot was asked for (recorded, not carried out)
// It stops after the reboot request, or after 30 seconds in any case.
//
//   lifecycle_peer <broker url> <output file>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "application/proxy/ProxyRPC.h"
#include "framework/system/schedule/Schedule.h"

namespace {

std::string outputPath;
std::mutex outputLock;

void record(std::string const& line) {
  std::lock_guard<std::mutex> guard(outputLock);
  std::ofstream out(outputPath, std::ios::app);
  out << line << "\n";
}

class Recorder : public LifecycleMgmt::ReconfigurationHandler {
 public:
  GBL::CmnResult handle(LifecycleMgmt::_ReconfiguratonRequest const& request) override {
    record(std::string("RECONF ") + request.xPath);
    return GBL::RESULT_SUCCESS;
  }
};

class RecordingReboot : public LifecycleMgmt::RebootBase {
 public:
  GBL::CmnResult reboot() override {
    record("REBOOT");
    SysSchedule::ScheduleInterface::get().getBase()->systemShutdown();
    return GBL::RESULT_SUCCESS;
  }
};

void readyInit(GBL::ChannelId_e channelId) {
  LifecycleMgmt::lifecycleInit(channelId);
  static LifecycleMgmt::LifecycleServiceHook hook;
  record("READY");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lifecycle_peer <broker url> <output file>\n");
    return 2;
  }
  outputPath = argv[2];
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(30));
    _exit(3);
  }).detach();

  static ProxyRPC::BrokerUrlFixed url(argv[1]);
  ProxyRPC::BrokerUrlInterface::get().setCurrent(&url);
  static RecordingReboot reboot;
  LifecycleMgmt::RebootInterface::get().setCurrent(&reboot);
  static Recorder first;
  static Recorder second;
  // Registered before the lifecycle channel runs: must not be lost.
  (void)LifecycleMgmt::LifecycleMgmtInterface::get().subscribeToReconfigurationEvent(&first);

  GBL::SchChannelTable channels[] = {
      {GBL::ChannelId_lifecycleMgmt, readyInit, LifecycleMgmt::lifecycleCleanup, LifecycleMgmt::lifecycleMessageHandler},
      {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable reactors[] = {{GBL::ReactorId_3, channels, 0, 0, 1u << 20, 0},
                                     {GBL::ReactorId_end, nullptr, 0, 0, 0, 0}};
  std::thread lateSubscriber([] {
    // Registered through the running channel.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)LifecycleMgmt::LifecycleMgmtInterface::get().subscribeToReconfigurationEvent(&second);
    record("SUBSCRIBED");
  });
  SysSchedule::ScheduleInterface::get().getBase()->reactorInitAll(reactors);
  lateSubscriber.join();
  return 0;
}
