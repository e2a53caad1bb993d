// Bytes of log per second with the cell on air: 64 UEs attached by the controllers' rules
// (set-up, security, capability, data bearer), FAPI logging on and the firmware simulator
// emitting its FAPI events at 1000 TTIs a second, the log written by zlog to a file. Two runs
// of the same cell: the built-in levels (what a cell without a logger list writes) and every
// identifier at debug. Each iteration is one second of the cell left alone; "log_bytes_per_s"
// is the growth of the file over the run.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "sim/controllers/UeControllers.h"
#include "sim/controllers/tests/StandaloneCell.h"
#include "tests/support/BenchIterations.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Tshark.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned kUes = 64;
constexpr unsigned kFirstCrnti = 2000;
const std::string kKenb(32, '\x5a');

std::int32_t gBuiltInLevels[LoggingUtils::LOG_MAX];
std::string gLogPath;

void setLevels(bool debug) {
  auto* log = LoggingUtils::LoggingUtilsInterface::get().getBase();
  for (int id = 0; id < LoggingUtils::LOG_MAX; ++id) log->setLogLevel(id, debug ? LoggingUtils::LEVEL_DEBUG : gBuiltInLevels[id]);
}

long long logBytes() {
  struct stat st {};
  return ::stat(gLogPath.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// The cell on air with its UEs, set up once for the run.
struct OnAir {
  uetest::StandaloneCell cell;
  std::string error;

  bool start() {
    if (!cell.start({"--uplane"})) return fail(cell.error);
    SimCtrl::UeControllers::SecurityPlan plan;
    plan.kenb = kKenb;
    cell.controllers.setSecurity(plan);
    cell.controllers.setCapabilityAfterSecurity(true);
    cell.controllers.setBearerAfterCapability(true);
    cell.controllers.setFirstUeIndex(0);  // the user plane holds UE indexes 0..63
    const std::string kenb = enbtest::hexOf(std::vector<std::uint8_t>(kKenb.begin(), kKenb.end()));
    if (cell.sim->command("ue many " + std::to_string(kFirstCrnti) + " " + std::to_string(kUes) + " 8 key=" + kenb) !=
        "ok " + std::to_string(kUes)) {
      return fail("the UEs were not started");
    }
    if (!cell.controllers.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", kUes, 60s)) {
      return fail("not every UE reached its data bearer");
    }
    unsigned char on = 1;
    if (Cavium::ShmMgrInterface::get().getBase()->sendFapiConfigReq(GBL::ChannelId_stacksRrc, 1, &on) !=
            GBL::RESULT_SUCCESS ||
        cell.sim->command("fapi 1000") != "ok") {
      return fail("FAPI logging could not be switched on");
    }
    return true;
  }
  bool fail(std::string what) {
    error = std::move(what);
    return false;
  }
};

OnAir* gOnAir = nullptr;

void BM_LogBytesPerSecond(benchmark::State& state) {
  if (!gOnAir->error.empty()) {
    state.SkipWithError(gOnAir->error.c_str());
    return;
  }
  const bool debug = state.range(0) != 0;
  setLevels(debug);
  std::this_thread::sleep_for(200ms);  // lines of the level change's moment are not counted
  const long long before = logBytes();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::this_thread::sleep_for(1s);
    state.SetIterationTime(1.0);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["log_bytes_per_s"] = static_cast<double>(logBytes() - before) / seconds;
  setLevels(false);
}

BENCHMARK(BM_LogBytesPerSecond)->ArgName("debug")->Arg(0)->Arg(1)->UseManualTime()->Iterations(enbbench::fixedIterations(5))->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The log goes to a file of the run's own folder (set before the first line initialises zlog).
  enbtest::TempRoot root;
  gLogPath = root.pathOf("/var/log/cellcore.log");
  root.makeDir("/var/log");
  root.writeFile("/etc/zlog.conf", "[formats]\nplain = \"%m%n\"\n[rules]\nuser.* \"" + gLogPath + "\"; plain\n");
  ::setenv("ZLOG_CONF_PATH", root.pathOf("/etc/zlog.conf").c_str(), 1);
  for (int id = 0; id < LoggingUtils::LOG_MAX; ++id) {
    gBuiltInLevels[id] = LoggingUtils::LoggingUtilsInterface::get().getBase()->getLogLevel(id);
  }
  gOnAir = new OnAir();
  if (!gOnAir->start()) std::fprintf(stderr, "log volume bench: %s\n", gOnAir->error.c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gOnAir->cell.stop();
  delete gOnAir;  // its arena, servers and folders go with it
  return 0;
}
