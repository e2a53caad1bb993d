// A second process for the cache test: serves the lifecycle channel of its own instance
// (named by its bootstrap file, which also names the Redis server) on a real broker, reads
// a cached record every 20 ms, and writes to a file:
//   READY           the lifecycle channel runs and the broker hook is subscribed
//   VALUE <n>       the value it read, each time it changes
// It stops once it has seen the value given as third argument, or after 30 seconds. The
// record (fourth argument, kModes below) is by default the general configuration (value:
// guard-timeout-con); "sib1": the SIB1 of cell 1 (p-max); "drb9": the bearer of QCI 9 (its
// logical-channel priority); "phy": the PHY defaults of cell 1 (beta-offset-ack-index);
// "meas": the measurement configuration of cell 1 (the A3 hysteresis).
//
//   records_cache_peer <broker url> <output file> <last value> [sib1|drb9|phy|meas]

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbSystemInfo.h"
#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "application/proxy/ProxyRPC.h"
#include "framework/system/schedule/Schedule.h"

namespace {

std::string outputPath;
std::atomic<bool> ready{false};

DatastoreGen::DDOrvantaEnbUeSpecificConfigBase& ue() {
  return *DatastoreGen::DDOrvantaEnbUeSpecificConfigInterface::get().getBase();
}

// The watched value of each record through its cache; -1 when it cannot be read.
struct Mode {
  const char* name;
  int (*read)();
};
const Mode kModes[] = {
    {"general",
     [] {
       GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig g{};
       return DatastoreGen::DDOrvantaEnbGeneralConfigInterface::get().getGeneralConfig(g, nullptr) ==
                      GBL::RESULT_SUCCESS
                  ? int{g.guardTimeoutCon}
                  : -1;
     }},
    {"sib1",
     [] {
       GBL::_DsOrvantaEnb_Sib1_Sib1Config s{};
       return DatastoreGen::DDOrvantaEnbSystemInfoInterface::get().getBase()->getSib1(s, 1, nullptr) ==
                      GBL::RESULT_SUCCESS
                  ? int{s.pMax}
                  : -1;
     }},
    {"drb9",
     [] {
       GBL::_DsOrvantaEnb_DrbQCI9Config_DrbQCI9 d{};
       return ue().getDrbQCI9Config(d, nullptr) == GBL::RESULT_SUCCESS ? int{d.drbLogicalChannelConfig.priority} : -1;
     }},
    {"phy",
     [] {
       GBL::_DsOrvantaEnb_PhyConfig_PhyConfig p{};
       return ue().getPhyConfig(p, 1, nullptr) == GBL::RESULT_SUCCESS ? int{p.pPuschConfigDedicated.betaOffsetAckIndex}
                                                                       : -1;
     }},
    {"meas",
     [] {
       GBL::_DsOrvantaEnb_MeasConfig_MeasConfig m{};
       return ue().getMeasConfig(m, 1, nullptr) == GBL::RESULT_SUCCESS ? int{m.measConfigHandoverA3.hysteresis} : -1;
     }},
};
const Mode* mode = &kModes[0];

const Mode* modeNamed(const std::string& name) {
  for (const auto& m : kModes)
    if (name == m.name) return &m;
  return nullptr;
}

void record(const std::string& line) {
  std::ofstream out(outputPath, std::ios::app);
  out << line << "\n";
}

void readyInit(GBL::ChannelId_e channelId) {
  LifecycleMgmt::lifecycleInit(channelId);
  static LifecycleMgmt::LifecycleServiceHook hook;
  record("READY");
  ready.store(true);
}

}  // namespace

int main(int argc, char** argv) {
  mode = argc == 5 ? modeNamed(argv[4]) : &kModes[0];
  if ((argc != 4 && argc != 5) || mode == nullptr) {
    std::fprintf(stderr, "usage: records_cache_peer <broker url> <output file> <last value> [sib1|drb9|phy|meas]\n");
    return 2;
  }
  outputPath = argv[2];
  const int last = std::atoi(argv[3]);
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(30));
    _exit(3);
  }).detach();
  static ProxyRPC::BrokerUrlFixed url(argv[1]);
  ProxyRPC::BrokerUrlInterface::get().setCurrent(&url);

  std::thread reader([last] {
    while (!ready.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int seen = -1;
    for (;;) {
      const int value = mode->read();
      if (value != -1 && value != seen) {
        seen = value;
        record("VALUE " + std::to_string(seen));
        if (seen == last) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    SysSchedule::ScheduleInterface::get().getBase()->systemShutdown();
  });
  GBL::SchChannelTable channels[] = {
      {GBL::ChannelId_lifecycleMgmt, readyInit, LifecycleMgmt::lifecycleCleanup, LifecycleMgmt::lifecycleMessageHandler},
      {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable reactors[] = {{GBL::ReactorId_3, channels, 0, 0, 1u << 20, 0},
                                     {GBL::ReactorId_end, nullptr, 0, 0, 0, 0}};
  SysSchedule::ScheduleInterface::get().getBase()->reactorInitAll(reactors);
  reader.join();
  return 0;
}
