// The simulator as a library, in this process with the link: which confirm answers which
// request, and the SON hand-over rules from the firmware's side.

#include <gtest/gtest.h>

#include <functional>

#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "application/stacks/cavium/stats/StatsBlocks.h"
#include "platform/octeon/Arena.h"
#include "platform/octeon/Cvmx.h"
#include "sim/l2phy/Firmware.h"

namespace {

using namespace Cavium;

class FirmwareTest : public linktest::LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().init(GBL::ChannelId_stackManager));
    ASSERT_TRUE(firmware.attach(1000));
    firmware.start();
  }
  void TearDown() override { firmware.stop(); }
  ShmMgrBase& mgr() { return *ShmMgrInterface::get().getBase(); }
  L2Phy::Firmware firmware{L2Phy::Options{}};
};

struct AnswerCase {
  const char* name;
  std::function<GBL::CmnResult(ShmMgrBase&, unsigned char*)> send;
  std::uint16_t confirm;
  std::size_t confirmLength;
};

TEST_F(FirmwareTest, AnswersEachRequestWithItsConfirmCarryingTheUeId) {
  const AnswerCase cases[] = {
      {"cell setup", [](ShmMgrBase& m, unsigned char* r) { return m.sendCellSetupReq(GBL::ChannelId_stacksRrc, 20, r, 0); }, 0x3001, 5},
      {"cell delete", [](ShmMgrBase& m, unsigned char* r) { return m.sendCellDeleteReq(GBL::ChannelId_stacksRrc, 1, r); }, 0x3005, 5},
      {"ue setup", [](ShmMgrBase& m, unsigned char* r) { return m.sendRlcMacPhySetupReq(GBL::ChannelId_stacksRrc, 20, r); }, 0x3007, 5},
      {"ue ho setup", [](ShmMgrBase& m, unsigned char* r) { return m.sendRlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, 20, r); }, 0x3031, 5},
      {"ue reconf", [](ShmMgrBase& m, unsigned char* r) { return m.sendRlcMacPhyReconfReq(GBL::ChannelId_stacksRrc, 20, r); }, 0x3009, 5},
      {"ue release", [](ShmMgrBase& m, unsigned char* r) { return m.sendRlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, 4, r); }, 0x300b, 2},
      {"re-establishment", [](ShmMgrBase& m, unsigned char* r) { return m.sendRlcMacReEstReq(GBL::ChannelId_stacksRrc, 8, r); }, 0x3058, 5},
  };
  unsigned char record[20] = {0x01, 0x02};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peers.clear();
    ASSERT_EQ(GBL::RESULT_SUCCESS, c.send(mgr(), record));
    ASSERT_TRUE(peers.waitFor("shmDataInd", 1));
    auto ind = peers.calls("shmDataInd");
    EXPECT_EQ(c.confirm, ind[0].sigId);
    ASSERT_EQ(c.confirmLength, ind[0].body.size());
    if (c.confirm != 0x3001 && c.confirm != 0x3005) {
      EXPECT_EQ(0x01, ind[0].body[0]);
      EXPECT_EQ(0x02, ind[0].body[1]);
    }
  }
  peers.clear();
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().sendSnifferReq(GBL::ChannelId_stacksRrc, 1, record));
  EXPECT_TRUE(peers.waitFor("snifferRsp", 1));
  // Requests the firmware does not answer are still recorded.
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().sendRlcReEstReq(GBL::ChannelId_stacksRrc, 2, record));
  EXPECT_TRUE(firmware.waitReceived(0x3026, 1, 2000));
}

TEST_F(FirmwareTest, RewritesACqiEntryOnlyAfterTheLinkTookItAndReadsOnlyACompleteMask) {
  ASSERT_TRUE(firmware.writeCqi(0, 5, 0, 7, 2, {3, 4}));
  EXPECT_FALSE(firmware.writeCqi(0, 6, 0, 7, 2, {3, 4}));
  GBL::StackRrcUser_cqiReportValues values{};
  (void)mgr().getCqiReportValues(GBL::ChannelId_stacksRrc, values);
  ASSERT_EQ(1, values.numUes);
  EXPECT_TRUE(firmware.writeCqi(0, 6, 0, 7, 2, {3, 4}));
  std::uint32_t bitmap = 0, count = 0;
  std::uint8_t last = 0;
  EXPECT_FALSE(firmware.readMask(bitmap, count, last));  // never written: update flag 0
  GBL::StackRrcUser_subBandMask mask{};
  mask.numSubBands = 9;
  mask.numBands = 9;
  (void)mgr().setSubBandMask(GBL::ChannelId_stacksRrc, mask);
  ASSERT_TRUE(firmware.readMask(bitmap, count, last));
  EXPECT_EQ(0x1FFFFu, bitmap);
  EXPECT_EQ(16u, count);
  EXPECT_EQ(1, last);
}

}  // namespace

namespace {

// The statistics blocks from the firmware's side: its answers to the state words and the
// UE figures it writes before the second step's answer.
class FirmwareStatsTest : public FirmwareTest {
 protected:
  static std::uint32_t word(unsigned char* block, std::size_t offset) { return octeon::loadBe32Acquire(block + offset); }
  // Writes `request` and waits (without a time limit that matters) for `answer`.
  static bool answered(unsigned char* block, std::size_t offset, std::uint32_t request, std::uint32_t answer) {
    octeon::storeBe32Release(block + offset, request);
    for (int i = 0; i < 5000; ++i) {
      if (word(block, offset) == answer) return true;
      usleep(1000);
    }
    return false;
  }
};

TEST_F(FirmwareStatsTest, AnswersBothStateWordsAndWritesTheUeFiguresBeforeTheSecondAnswer) {
  namespace B = L2Stats::Blocks;
  ASSERT_TRUE(firmware.keepStats(true, true));
  ASSERT_TRUE(firmware.setUeStats(7, 0x1234, 111, 222, 0.5f, 0.25f));
  EXPECT_FALSE(firmware.setUeStats(64, 1, 0, 0, 0, 0));
  auto const* d = cvmx_bootmem_find_named_block(B::kStatsName);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(B::kStatsBytes, octeon::namedBlockSize(d->bytes));
  ASSERT_NE(nullptr, cvmx_bootmem_find_named_block(B::kPerfName));
  auto* block = static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::namedBlockBase(d->bytes)));
  EXPECT_TRUE(answered(block, B::kCore1State, B::kCollect, B::kCollected));
  EXPECT_TRUE(answered(block, B::kCore1State, B::kReset, B::kIdle));
  EXPECT_TRUE(answered(block, B::kCore2State, B::kCollect, B::kCollected));
  EXPECT_EQ(0, octeon::loadBe16(block + B::ulUe(7) + B::kUlUeCrnti));  // not before the second step
  EXPECT_TRUE(answered(block, B::kCore2State, B::kCollectSecond, B::kCollectedSecond));
  EXPECT_EQ(0x1234, octeon::loadBe16(block + B::ulUe(7) + B::kUlUeCrnti));
  EXPECT_EQ(111u, octeon::loadBe32(block + B::dlUe(7) + B::kDlUeThroughput));
  EXPECT_EQ(222u, octeon::loadBe32(block + B::ulUe(7) + B::kUlUeThroughput));
  EXPECT_EQ(0.5f, B::loadFloatBe(block + B::dlUe(7) + B::kDlUeBler));
  EXPECT_EQ(0.25f, B::loadFloatBe(block + B::ulUe(7) + B::kUlUeBler));
  EXPECT_TRUE(answered(block, B::kCore2State, B::kReset, B::kIdle));
  EXPECT_EQ(1u, firmware.statsCollections());
  EXPECT_EQ(1u, firmware.statsResets());
  // Without the core-1 stand-in the user plane's word is left to upcore.
  ASSERT_TRUE(firmware.keepStats(true, false));
  octeon::storeBe32Release(block + B::kCore1State, B::kCollect);
  // Two round trips on the core-2 word: whole passes have run since the core-1 request.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(answered(block, B::kCore2State, B::kCollect, B::kCollected));
    EXPECT_TRUE(answered(block, B::kCore2State, B::kReset, B::kIdle));
  }
  EXPECT_EQ(B::kCollect, word(block, B::kCore1State));
}

// On the answers' own clock (no real time): an answer comes `statsdelay` after the request it
// answers was first seen; a request withdrawn (the word seen idle) and made again waits its
// whole delay afresh.
TEST_F(FirmwareStatsTest, ADelayCountsFromTheRequestItAnswers) {
  namespace B = L2Stats::Blocks;
  ASSERT_TRUE(firmware.keepStats(true, true));
  firmware.setStatsDelay(30);
  firmware.advanceStatsClock(0);
  auto const* d = cvmx_bootmem_find_named_block(B::kStatsName);
  ASSERT_NE(nullptr, d);
  auto* block = static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::namedBlockBase(d->bytes)));
  auto request = [block](std::uint32_t value) { octeon::storeBe32Release(block + B::kCore1State, value); };
  request(B::kCollect);
  firmware.advanceStatsClock(20000);
  request(B::kIdle);
  firmware.advanceStatsClock(1000);
  request(B::kCollect);
  firmware.advanceStatsClock(29000);
  EXPECT_EQ(B::kCollect, word(block, B::kCore1State));  // 50 ms after the first, 29 after this one
  firmware.advanceStatsClock(1000);
  EXPECT_EQ(B::kCollected, word(block, B::kCore1State));
}

}  // namespace
