// upcore against the real cellcore link: the link's own start lays out the rings, cellcore's
// senders (ShmMgr) post the requests, and the link's core-1 router, with recording adapters
// on the RRC-lower and relay-lower facades, reads what upcore answers. Both sides agree on
// the ring format, the chunking of long messages and the confirms.
#include <gtest/gtest.h>

#include "../../../application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRouters.h"
#include "platform/octeon/Cvmx.h"
#include "tests/support/TestSupport.h"
#include "upcore/app/Ring.h"
#include "upcore/app/Tasks.h"
#include "upcore/gtpu/Gtpu.h"
#include "upcore/gtpu/Tunnels.h"
#include "upcore/main/BufPool.h"
#include "upcore/pdcp/PdcpDb.h"
#include "upcore/testing/GtpPayloads.h"
#include "upcore/testing/Lines.h"
#include "upcore/testing/PdcpPayloads.h"

namespace {

using upcoretest::Bytes;
namespace Ring = Cavium::Ring;

class CellcoreLinkTest : public linktest::LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    setUpRings();
    ASSERT_TRUE(root_.ok());
    ASSERT_TRUE(root_.writeScript("/bin/fprintenv", upcoretest::bootEnvironmentScript(upcoretest::testAddress(220))));
    upcore::poolCounts() = {400, 100, 400};
    upcore::gtp_main();
    upcore::pdcp_init_shm_C0_C1();
    upcore::pdcp_main();
    upcore::resetRingJoin();
    upcore::setCellcorePort(&upcore::ringCellcorePort());
    Cavium::shmMgrCore1RouterReset();
  }
  void TearDown() override {
    upcore::setCellcorePort(nullptr);
    ::close(upcore::gs32GtpUdpSockFd);
    upcore::gs32GtpUdpSockFd = -1;
    upcore::poolCounts() = upcore::PoolCounts{};
  }
  // What core 0's ring thread does: every slot of "shmem_c1_c0" through the core-1 router.
  void core0Drains() {
    constexpr Ring::Geometry g{2052, 96};
    unsigned char* slot = nullptr;
    while (Ring::rxTake(upcore::gptrShm_C1_C0, g, &slot) == Ring::RxStatus::Taken) Cavium::shmMgrCore1Router(slot);
  }
  enbtest::TempRoot root_;
  upcoretest::Lines lines_;
};

TEST_F(CellcoreLinkTest, RequestsFromShmMgrAreConfirmedThroughTheCore1Router) {
  EXPECT_TRUE(lines_.has("SHM Open Successful : shmem_c0_c1 "));  // the link laid the rings out
  auto* mgr = Cavium::ShmMgrInterface::get().getBase();
  upcoretest::TunnelItem t;
  t.rab = 5;
  t.rb = 3;
  t.enbTeid = 0x100;
  t.sgwAddr = upcoretest::testAddress(221);
  t.sgwTeid = 0x900;
  Bytes gtp = upcoretest::gtpSetupReq(4, {t});
  ASSERT_EQ(mgr->sendGtpSetupReq(GBL::ChannelId_stacksCommon, static_cast<unsigned short>(gtp.size()), gtp.data()),
            GBL::RESULT_SUCCESS);
  Bytes pdcp = upcoretest::setupReq(4, {upcoretest::setupEntry(0, 1, 0)});
  ASSERT_EQ(mgr->sendPdcpSetupReq(GBL::ChannelId_stacksCommon, static_cast<unsigned short>(pdcp.size()), pdcp.data()),
            GBL::RESULT_SUCCESS);
  upcore::MainTask task;
  task.turn(0);
  core0Drains();
  auto relay = peers.calls("gtpSetupCnf");
  ASSERT_EQ(relay.size(), 1u);
  EXPECT_EQ(relay[0].body, (Bytes{0, 4, 1, 5, 3, 0}));
  auto rrc = peers.calls("shmDataInd");
  ASSERT_EQ(rrc.size(), 1u);
  EXPECT_EQ(rrc[0].sigId, 0x3016u);
  EXPECT_EQ(rrc[0].body.size(), 27u);
}

TEST_F(CellcoreLinkTest, LongIndicationsAreJoinedByTheRouterAndGtpIndicationsAreDropped) {
  Bytes ind(4096);
  for (std::size_t i = 0; i < ind.size(); ++i) ind[i] = static_cast<std::uint8_t>(i * 3);
  ASSERT_EQ(upcore::fn_put_data_to_Core0_Shm(ind.data(), 0x4000, ind.size()), 1);  // 2,048/2,048/0
  // GtpErrorInd and GtpPathFailureInd: their layout is upcore's (UE index 16-bit, eNB TEID
  // 32-bit: 6 bytes). The router traces them with that length and drops them (no consumer).
  std::uint8_t six[6] = {0, 4, 0, 0, 1, 0};
  ASSERT_EQ(upcore::fn_put_data_to_Core0_Shm(six, 0x4002, 6), 1);
  ASSERT_EQ(upcore::fn_put_data_to_Core0_Shm(six, 0x5000, 6), 1);
  core0Drains();
  auto rrc = peers.calls("shmDataInd");
  ASSERT_EQ(rrc.size(), 1u);
  EXPECT_EQ(rrc[0].sigId, 0x4000u);
  EXPECT_EQ(rrc[0].body, ind);
  EXPECT_TRUE(peers.calls("gtpSetupCnf").empty());
  auto traced = peers.calls("trace");
  ASSERT_EQ(traced.size(), 3u);
  EXPECT_EQ(traced[1].sigId, 0x4002u);
  EXPECT_EQ(traced[2].sigId, 0x5000u);
  EXPECT_EQ(traced[1].body, Bytes(six, six + 6));
  EXPECT_EQ(traced[2].body, Bytes(six, six + 6));
}

}  // namespace
