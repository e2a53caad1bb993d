// SN status transfer at the handover source: the enquiry marks the bearers, the response
// reports each marked DRB's uplink FMS/HFN, downlink SN/HFN and receive bitmap, and a
// response of ten DRBs (5,263 bytes) leaves on the ring as 2,048/2,048/1,167.
#include <gtest/gtest.h>

#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "upcore/pdcp/Handover.h"
#include "upcore/app/Ring.h"
#include "upcore/main/BufPool.h"
#include "upcore/pdcp/PdcpDb.h"
#include "upcore/pdcp/SduQueue.h"
#include "upcore/testing/CellcoreRecorder.h"
#include "upcore/testing/Lines.h"

namespace {

using upcoretest::Bytes;

class HandoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_.ok());
    upcore::poolCounts() = {400, 100, 400};
    upcore::pdcp_main();
    upcore::setCellcorePort(&cellcore_);
    ue_ = &upcore::pstShmPdcp[2];
    ue_->inUse = true;
    ue_->ueIndex = 2;
  }
  void TearDown() override {
    upcore::fn_ReleaseCallResource(2);
    upcore::setCellcorePort(nullptr);
    upcore::poolCounts() = upcore::PoolCounts{};
  }
  upcore::PdcpDrbDbInfo& drb(std::uint8_t rb, std::uint16_t lastSubmitted, std::uint32_t hfn) {
    upcore::PdcpDrbDbInfo& d = ue_->drb[rb - 1];
    d.inUse = true;
    d.ueIndex = 2;
    d.rbId = rb;
    d.rlcMode = 0;
    d.snSizeCode = 1;
    upcore::applySnParameters(d, false);
    d.Last_Submitted_PDCP_RX_SN = lastSubmitted;
    d.lastSubmittedHfn = hfn;
    return d;
  }
  octeon::testing::ScopedArena arena_;
  upcoretest::Lines lines_;
  upcoretest::CellcoreRecorder cellcore_;
  upcore::PdcpUeDbInfo* ue_ = nullptr;
};

TEST_F(HandoverTest, EnquiryReportsTheMarkedBearers) {
  upcore::PdcpDrbDbInfo& a = drb(3, 99, 5);
  a.sn.Next_PDCP_TX_SN = 40;
  a.sn.TX_HFN = 2;
  std::uint8_t x = 7;
  upcore::fn_StoreRlcRxQue(a, 1, &x, 101, 5);  // FMS 100: k = 1, bit 7 of octet 0
  upcore::fn_StoreRlcRxQue(a, 1, &x, 108, 5);  // k = 8, bit 0 of octet 0
  drb(4, 4095, 9);                             // the maximum SN: FMS wraps to 0 with HFN + 1
  drb(5, 10, 0);                               // not enquired: not reported
  Bytes enquiry{0, 2, 4, 3, 1, 4, 0, 9, 0, 5};
  enquiry[2] = 4;
  upcore::fn_pdcpDataFwdSNEnquiryProc(enquiry.data(), 9);  // the fifth half-entry is cut off
  EXPECT_TRUE(lines_.has("DRB DB Assigning Failure "));    // RB 9 has no DRB
  auto rsp = cellcore_.of(upcore::PdcpDataFwdSNResponse);
  ASSERT_EQ(rsp.size(), 1u);
  const Bytes& p = rsp[0].payload;
  ASSERT_EQ(p.size(), 3u + 2 * 526);
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 3), (Bytes{0, 2, 2}));
  EXPECT_EQ(Bytes(p.begin() + 3, p.begin() + 3 + 16), (Bytes{3, 0, 100, 0, 0, 0, 5, 0, 40, 0, 0, 0, 2, 1, 0x81, 0}));
  EXPECT_EQ(Bytes(p.begin() + 529, p.begin() + 529 + 15), (Bytes{4, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ue_->eHoStatus, 1u);
  EXPECT_FALSE(ue_->drb[2].dlForwarding);
  EXPECT_FALSE(ue_->drb[2].ulForwarding);
}

// The SN after the last of the top HFN is FMS 0 of HFN 0; one HFN below, FMS 0 of the top HFN.
TEST_F(HandoverTest, TheFirstMissingSnAfterTheTopHfnIsSn0OfHfn0) {
  drb(1, 4095, 0xFFFFF);
  drb(2, 4095, 0xFFFFE);
  Bytes enquiry{0, 2, 2, 1, 0, 2, 0};
  upcore::fn_pdcpDataFwdSNEnquiryProc(enquiry.data(), enquiry.size());
  auto rsp = cellcore_.of(upcore::PdcpDataFwdSNResponse);
  ASSERT_EQ(rsp.size(), 1u);
  const Bytes& p = rsp[0].payload;
  ASSERT_EQ(p.size(), 3u + 2 * 526);
  EXPECT_EQ(Bytes(p.begin() + 3, p.begin() + 3 + 7), (Bytes{1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(p.begin() + 529, p.begin() + 529 + 7), (Bytes{2, 0, 0, 0, 0x0F, 0xFF, 0xFF}));
}

TEST_F(HandoverTest, TenBearersLeaveTheRingAsThreeSlots) {
  upcore::pdcp_init_shm_C0_C1();
  upcore::setCellcorePort(&upcore::ringCellcorePort());
  Bytes enquiry{0, 2, 10};
  for (std::uint8_t rb = 1; rb <= 10; ++rb) {
    drb(rb, 0, 0);
    enquiry.push_back(rb);
    enquiry.push_back(1);
  }
  upcore::fn_pdcpDataFwdSNEnquiryProc(enquiry.data(), enquiry.size());
  constexpr Cavium::Ring::Geometry g{2052, 96};
  std::vector<std::uint16_t> lengths;
  unsigned char* slot = nullptr;
  while (Cavium::Ring::rxTake(upcore::gptrShm_C1_C0, g, &slot) == Cavium::Ring::RxStatus::Taken) {
    EXPECT_EQ(Cavium::Ring::slotSignal(slot), 0x302a);
    lengths.push_back(Cavium::Ring::slotLength(slot));
  }
  EXPECT_EQ(lengths, (std::vector<std::uint16_t>{2048, 2048, 1167}));  // 5,263 bytes
}

}  // namespace
