// The PHY controller exchange of platform type 4 across two processes: cellcore's side in this
// process (shared memory set up, DSP images read, the request written), the simulated PHY
// controller in l2phy_sim, which checks the request as the firmware reads it (lengths, every
// address inside its block) and answers with a good CRC, a bad one, a wrong first TLV, or
// not at all.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "application/stacks/cavium/cavium/phyc/PhyCUtils.h"
#include "application/stacks/cavium/cavium/phyc/tests/PhyCFakes.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "sim/l2phy/tests/SimProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace Cavium;
using namespace phyctest;

class PhyCWithSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_.ok());
    phyCForget();
    PhyCTiming quick;
    quick.pollMicroseconds = 1000;
    quick.maxPolls = 2000;
    setPhyCTiming(quick);
    platform_.platformType = 1;  // boot-memory named blocks
    rf_.rf.downlinkBandwidth = static_cast<GBL::DsOrvantaLteTypes_channel_bandwidth_rb_e>(4);
    auto& list = rf_.rf.sectorSpecificValuesList;
    list.count = 3;
    list.entries[0] = sector(true, 0, 1, 2);
    list.entries[1] = sector(true, 4, 5, 2);
    list.entries[2] = sector(true, 8, 9, 2);
    root_.writeFile("/dsp/dsp_load_config.txt",
                    "num_dsp_images 2\ndsp_download_type 1\ndsp_image_id 1\nmdab_mask 3\ndsp_image_id 2\nmdab_mask c\n");
    root_.writeFile("/dsp/DSP_IMAGES/DSP0/imem.dat", "1\n2\n");
    root_.writeFile("/dsp/DSP_IMAGES/DSP0/dmem.dat", "3\n4\n5\n");
    root_.writeFile("/dsp/DSP_IMAGES/DSP1/imem.dat", "6\n7\n8\n");
    root_.writeFile("/dsp/DSP_IMAGES/DSP1/dmem.dat", "9\n10\n");
  }
  void TearDown() override {
    phyCForget();
    setPhyCTiming(PhyCTiming{});
  }
  // Polls the response as the link's main task does, until a response was handled (a
  // status request or a failure) or `polls` passes went by.
  GBL::CmnResult pollResponse(int polls) {
    for (int i = 0; i < polls; ++i) {
      const GBL::CmnResult r = phyc().handlePhyInitRsp();
      if (r != GBL::RESULT_SUCCESS || !link_.statusFrom.empty()) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return GBL::RESULT_SUCCESS;
  }
  PhyCUtilsBase& phyc() { return *PhyCUtilsInterface::get().getBase(); }

  octeon::testing::ScopedArena arena_;
  enbtest::TempRoot root_;
  linktest::TestPlatformConfig platform_;
  GBL::ScopedOverride usePlatform_{PlatformConfigInterface::get(), platform_};
  ExchangeStandIns standIns_;
  RfConfig& rf_ = standIns_.rf;
  EnbState& state_ = standIns_.state;
  CellIds& cells_ = standIns_.cells;
  StatusLink& link_ = standIns_.link;
  enbtest::LogCapture log_;
};

TEST_F(PhyCWithSim, TheSimulatedControllerTakesTheRequestAndEachOfItsAnswersIsHandled) {
  l2phytest::SimProcess sim({});
  ASSERT_EQ(phyc().configShmem(), GBL::RESULT_SUCCESS) << log_.text();
  ASSERT_EQ(phyc().procDspReading("/dsp"), GBL::RESULT_SUCCESS) << log_.text();
  struct Case {
    const char* mode;
    GBL::CmnResult result;
    std::size_t statusRequests;
  } const cases[] = {
      {"good", GBL::RESULT_SUCCESS, 1},
      {"badcrc", GBL::RESULT_FAILURE, 0},
      {"wrongtype", GBL::RESULT_FAILURE, 0},
      {"never", GBL::RESULT_SUCCESS, 0},
  };
  unsigned requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    link_.statusFrom.clear();
    ASSERT_EQ(sim.command(std::string("phyc ") + c.mode), "ok");
    ASSERT_EQ(phyc().sendPhyInitReq(), GBL::RESULT_SUCCESS) << log_.text();
    ++requests;
    EXPECT_EQ(sim.command("phyc wait " + std::to_string(requests) + " 5000"),
              "ok " + std::to_string(requests) + " 14816 valid");
    EXPECT_EQ(pollResponse(c.result == GBL::RESULT_SUCCESS && c.statusRequests == 0 ? 20 : 1000), c.result);
    EXPECT_EQ(link_.statusFrom.size(), c.statusRequests);
  }
  EXPECT_TRUE(log_.contains("PHY-INT response CRC failed, crcRslt: 1"));
}

}  // namespace
