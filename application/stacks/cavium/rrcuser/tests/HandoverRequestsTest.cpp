// The handover's forwarding requests and answers: the SN status enquiry of a UE being handed
// out says what it asks of upcore (the UE and each bearer with whether its receive status is
// wanted, counted as the record counts them); an SN status answer upcore sent short is dropped
// with its line; a hand-in's resume the ring refused leaves the hand-in's guard waiting for one,
// so that the cell resumes it itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "application/stacks/cavium/rrcuser/RrcUserHandoverRecords.h"
#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"
#include "application/stacks/cavium/rrcuser/tests/RrcConnectionFixture.h"

namespace {

using namespace rrctest;

class HandoverRequestsTest : public RrcConnectionTest {};

TEST_F(HandoverRequestsTest, TheSnEnquiryLogsItsUeAndEachBearerItAsksFor) {
  rrcusertest::ueOnIndex(7, 0x4601, UeState::HandingOut);
  GBL::StackRrcUser_pdcpDataFwdSnReq enquiry{};
  enquiry.ueIdx = 7;
  enquiry.numBearers = 2;
  enquiry.bearer[0] = {5, 1};
  enquiry.bearer[1] = {6, 0};
  log_.clear();
  ASSERT_EQ(StackRrcUserLocalInterface::get().getBase()->pdcpDataFwdSnReq(GBL::ChannelId_stacksRrc, enquiry),
            GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u) << log_.text();
  EXPECT_EQ(link_.sent[0].payload, hex("0007 02 0501 0600"));
  for (const char* line : {"CPdcpDataFwdSnEnquiryS: u16UeId=7, u8NrOfRB=0",
                           "SnQueryInfo[0]: u8RbId=5, bRxStatusRequested=1 (u8NrOfRB=1)",
                           "SnQueryInfo[1]: u8RbId=6, bRxStatusRequested=0 (u8NrOfRB=2)"}) {
    EXPECT_EQ(log_.count(line), 1) << line << "\n" << log_.text();
  }
}

// An SN status answer without its header, or with fewer entries than it counts, is dropped
// with its line and reported to nobody.
TEST_F(HandoverRequestsTest, AnSnStatusAnswerShorterThanItsHeaderOrItsEntriesIsDroppedWithItsLine) {
  const Bytes oneCountedNoneHeld = hex("00 07 01");
  const struct Case {
    std::uint16_t length;
    const unsigned char* data;
    const char* line;
  } cases[] = {
      {0, nullptr, "SN status of 0 bytes: no header, dropped"},
      {2, oneCountedNoneHeld.data(), "SN status of 2 bytes: no header, dropped"},
      {3, oneCountedNoneHeld.data(), "SN status of 1 bearers beyond the payload of 3 bytes, dropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    log_.clear();
    EXPECT_EQ(pdcpDataFwdSnRsp(7, c.length, c.data), GBL::RESULT_FAILURE);
    EXPECT_EQ(log_.count(c.line), 1) << log_.text();
  }
}

// UE 4 handed in and came (its RRCConnectionReconfigurationComplete); its resume did not go (the
// ring refused it): its guard still waits for one, and a bound after its arrival the cell resumes
// it itself, once, with its line.
TEST_F(HandoverRequestsTest, AResumeTheRingRefusedLeavesTheHandInToBeResumedByTheCell) {
  loadFixture();
  std::string error;
  ASSERT_TRUE(dsfixture::storeObjects({{"/enb-internal/timers", {{"guard-timeout-con", "1"}}}}, nsBoot_.ns.c_str(), &error))
      << error;
  auto* local = StackRrcUserLocalInterface::get().getBase();
  GBL::StackRrcUser_rlcMacPhyHoSetupReq lower{};
  lower.ueIdx = 4;
  ASSERT_EQ(local->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, lower), GBL::RESULT_SUCCESS);
  GBL::StackRrcUser_pdcpHoSetupReq pdcp{};
  pdcp.ueIdx = 4;
  pdcp.crnti = 0x4604;
  ASSERT_EQ(local->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, pdcp), GBL::RESULT_SUCCESS);
  ueSetUpStep(4, SetUpStep::ReconfigurationComplete);
  ueEvent(4, UeEvent::ReconfigurationComplete);
  link_.full = true;
  EXPECT_EQ(local->pdcpDataFwdResumeInd(GBL::ChannelId_stacksRrc, {4}), GBL::RESULT_FAILURE);
  link_.full = false;
  link_.sent.clear();
  const auto resumes = [&] {
    return std::count_if(link_.sent.begin(), link_.sent.end(), [](const Sent& s) {
      return s.sig == 0x302du && s.payload == hex("00 04");
    });
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (resumes() == 0 && std::chrono::steady_clock::now() < deadline) {
    EXPECT_EQ(checkUeSetUpGuards(), 0u) << "the UE came: it is resumed, not released";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(resumes(), 1) << log_.text();
  EXPECT_EQ(log_.count("UE 4 (C-RNTI 17924) came (its RRCConnectionReconfigurationComplete) but was not resumed within 1 s: "
                       "resumed by the cell (no forwarding resume)"),
            1)
      << log_.text();
  EXPECT_EQ(checkUeSetUpGuards(), 0u);
  EXPECT_EQ(resumes(), 1) << "resumed once";
}

}  // namespace
