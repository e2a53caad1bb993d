#include "application/stacks/cavium/dsploader/BuiltInTest.h"

#include <cstdio>
#include <memory>

#include "application/stacks/cavium/dsploader/DlDrvPlt.h"
#include "application/stacks/cavium/dsploader/DspLoading.h"
#include "application/stacks/cavium/dsploader/DspSeams.h"
#include "application/stacks/cavium/dsploader/UlDrvPlt.h"
#include "framework/common/RootPath.h"
#include "platform/octeon/BigEndian.h"

using DspLoader::conOut;

namespace {

constexpr const char* kRule = "======================================================================";
constexpr int kDownlinkCases[] = {42, 51};
constexpr unsigned kUplinkCases[] = {3, 31, 35, 1003, 1006, 2002, 2004, 3002, 4005};
constexpr unsigned kUplinkBandwidth = 10;
constexpr std::uint64_t kSecond = 1000000;

void out(const char* line) { std::fprintf(conOut(), "%s\n", line); }

// The internal test; true when it passed.
bool internalTest(unsigned char* cpuDspIf) {
  out("\nCAV_PLTD : Before while BIT_INT_TEST_DONE ");
  octeon::storeBe32Release(cpuDspIf + kBitControlOffset, 4);
  for (int poll = 0; poll < kPltWaitPolls; ++poll) {
    if (octeon::loadBe32Acquire(cpuDspIf + kBitControlOffset) == 5) {
      return octeon::loadBe32Acquire(cpuDspIf + kBitStatusOffset) != 2;
    }
    DspLoader::sleepMicros(kSecond);
  }
  out("CAV_PLTD : internal test not done in time");
  return false;
}

// The driver test; the number of failed cases (missing vectors count), or -1 when the block
// never appeared.
int driverTest(unsigned char* cpuDspIf) {
  out("\nCAV_PLTD : Before while getPltShmAddr ");
  octeon::storeBe32Release(cpuDspIf + kBitControlOffset, 6);
  bool found = false;
  for (int poll = 0; poll < kPltWaitPolls && !(found = getPltShmAddr()); ++poll) DspLoader::sleepMicros(kSecond);
  if (!found) return -1;
  out("\nCAV_PLTD : After while getPltShmAddr ");

  int failures = 0;
  // The unpacking's status is not looked at: a case without vectors says so when it is read.
  DspLoader::hostTools().run({"tar", "xzf", GBL::rootPath("/etc/tv.tgz")});
  // The drivers hold about 1.1 MiB: on the heap, for this run only.
  auto downlink = std::make_unique<PLTCLASS_DlDrvPlt>();
  auto uplink = std::make_unique<PLTCLASS_UlDrvPlt>();

  out("\nCAV_PLTD : Before for 1");
  for (int testCase : kDownlinkCases) {
    downlink->initialize(0, shmPtr, 0, 0, 0);
    if (downlink->readTV(testCase) == 0) {
      std::fprintf(conOut(), "CAV_PLTD : downlink case %d has no test vectors\n", testCase);
      ++failures;
      continue;
    }
    downlink->writeInputToCore2();
    if (!downlink->readOutputFromCore2(testCase, 0)) ++failures;
  }
  out("\nCAV_PLTD : after for 1");
  out("\nCAV_PLTD : Before for 2");
  for (unsigned testCase : kUplinkCases) {
    uplink->initialize(0, 0, 0, 0);
    if (uplink->readTV(testCase, kUplinkBandwidth) == 0) {
      std::fprintf(conOut(), "CAV_PLTD : uplink case %u has no test vectors\n", testCase);
      ++failures;
      continue;
    }
    bool ok = uplink->readDspSfDataTV(testCase, kUplinkBandwidth);
    if (ok) {
      uplink->setShmAddr(shmPtr);
      ok = uplink->readBaseBandSample(testCase, kUplinkBandwidth) && uplink->readOutputTV(testCase, kUplinkBandwidth);
    }
    if (!ok) ++failures;
  }
  out("\nCAV_PLTD : after for 2");
  pltRemoveTree("OUTPUT");
  pltRemoveTree("TV");
  return failures;
}

}  // namespace

unsigned procBit(unsigned mask) {
  out(kRule);
  out("                        Start Built-In Test !!!");
  out(kRule);
  unsigned char* cpuDspIf = getCpuDspIfAddr();
  if (cpuDspIf == nullptr) return mask & (kBitDriverTest | kBitInternalTest);
  unsigned result = 0;
  if ((mask & kBitInternalTest) != 0 && !internalTest(cpuDspIf)) result |= kBitInternalTest;
  if ((mask & kBitDriverTest) != 0 && driverTest(cpuDspIf) != 0) result |= kBitDriverTest;
  octeon::storeBe32Release(cpuDspIf + kBitControlOffset, 7);
  return result;
}

int procDspSignal(void*, unsigned signal) {
  switch (signal) {
    case 0x8000:
      return procDspDownloading(1, 0, nullptr, 2);
    case 0x8002:
      return static_cast<int>(procBit(kBitDriverTest | kBitInternalTest));
    default:
      std::fprintf(conOut(), "Unknown signal 0x%x\n", signal);
      return 0;
  }
}
