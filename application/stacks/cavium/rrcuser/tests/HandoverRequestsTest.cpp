// The SN status enquiry of a UE being handed out says what it asks of upcore: the UE and each
// bearer with whether its receive status is wanted, counted as the record counts them.

#include <gtest/gtest.h>

#include <string>

#include "application/stacks/cavium/rrcuser/RrcUserHandoverRecords.h"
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

}  // namespace
