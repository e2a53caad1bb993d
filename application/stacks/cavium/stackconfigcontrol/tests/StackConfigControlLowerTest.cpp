// The stack configuration control's lower link: topics and bytes against the schema's own
// examples; a NAS length beyond its record is not published.

#include <gtest/gtest.h>

#include <google/protobuf/message.h>

#include <string>
#include <vector>

#include "application/networkbuffer/Networkbuffer.h"
#include "application/networkbuffer/tests/LogCapture.h"
#include "application/networkbuffer/tests/RecordingSender.h"
#include "application/stacks/cavium/stackconfigcontrol/StackConfigControlLower.h"
#include "cfgctrlLower.pb.h"

namespace {

using nbtest::bytes;
using nbtest::RecordingSender;

class StackCfgLowerTest : public ::testing::Test {
 protected:
  RecordingSender sender_;
  GBL::ScopedOverride use_{Networkbuffer::NetworkbufferInterface::get(),
                           static_cast<Networkbuffer::NetworkbufferBase&>(sender_)};
  StackConfigControl::StackConfigControlLowerBase* lower() {
    return StackConfigControl::StackConfigControlLowerInterface::get().getBase();
  }
};

TEST_F(StackCfgLowerTest, ReportsAreTheSchemasExamples) {
  GBL::RrcConnSetupCmpl cmpl{};
  cmpl.ueIdx = 1;
  cmpl.transactionId = 2;
  cmpl.selectedPlmnId = 1;
  cmpl.nasMsg.len = 2;
  cmpl.nasMsg.data[0] = 1;
  cmpl.nasMsg.data[1] = 2;
  ASSERT_EQ(lower()->rrcConnectionSetupComplete(GBL::ChannelId_stacksRrc, cmpl), GBL::RESULT_SUCCESS);
  ASSERT_EQ(lower()->radioLinkFailureInd(GBL::ChannelId_stacksRrc, {3}), GBL::RESULT_SUCCESS);
  ASSERT_EQ(lower()->rrcRlcMacPhySetupCnf(static_cast<GBL::ChannelId_e>(0), {0, 0, GBL::RESULT_SUCCESS}),
            GBL::RESULT_SUCCESS);
  ASSERT_EQ(lower()->rrcPdcpSetupCnf(GBL::ChannelId_stacksRrc, {255, GBL::RESULT_SUCCESS}), GBL::RESULT_SUCCESS);
  EXPECT_EQ(sender_.topics, (std::vector<std::string>{"STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE",
                                                      "STCK_CFG_CTRL_RADIOLINK_FAILURE_IND",
                                                      "STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF",
                                                      "STCK_CFG_CTRL_PDCP_SETUP_CNF"}));
  EXPECT_EQ(sender_.payloads[0], bytes({0x08, 0x0F, 0x10, 0x01, 0x18, 0x02, 0x20, 0x01, 0x2A, 0x06, 0x08, 0x02, 0x12,
                                        0x02, 0x01, 0x02, 0x30, 0x00}));
  EXPECT_EQ(sender_.payloads[1], bytes({0x08, 0x0F, 0x10, 0x03}));
  EXPECT_EQ(sender_.payloads[2], bytes({0x08, 0x00, 0x10, 0x00, 0x18, 0x00, 0x20, 0x00}));
  EXPECT_EQ(sender_.payloads[3], bytes({0x08, 0x0F, 0x10, 0xFF, 0x01, 0x18, 0x00}));
}

TEST_F(StackCfgLowerTest, NasBeyondItsRecordIsNotPublished) {
  GBL::RrcConnSetupCmpl cmpl{};
  cmpl.nasMsg.len = 1025;
  nbtest::LogCapture log;
  EXPECT_EQ(lower()->rrcConnectionSetupComplete(GBL::ChannelId_stacksRrc, cmpl), GBL::RESULT_FAILURE);
  EXPECT_TRUE(sender_.topics.empty());
  EXPECT_EQ(log.count("|rrcConnectionSetupComplete|NAS length 1025 above 1024, not reported"), 1) << log.text();
}

// The SN status with its whole HFNs and one 512-byte bitmap per bearer; a count beyond the
// record's 8 entries is not published.
TEST_F(StackCfgLowerTest, SnStatusReportCarriesEveryBearer) {
  GBL::StackRrcUser_pdcpDataFwdSnRsp r{};
  r.ueIdx = 4;
  r.numBearers = 2;
  r.bearer[0] = {5, 1, 0x12345, 2, 0xFFFFFFFF, 4096, {}};
  r.bearer[0].pdu[511] = 0xAB;
  r.bearer[1].bearerId = 6;
  ASSERT_EQ(lower()->rrcPdcpDataFwdSnRsp(GBL::ChannelId_stacksRrc, r), GBL::RESULT_SUCCESS);
  ASSERT_EQ(sender_.topics, std::vector<std::string>{"STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP"});
  StackCfgCtrlLowerPB::StackRrcUser_pdcpDataFwdSnRsp m;
  ASSERT_TRUE(m.ParseFromString(sender_.payloads[0]));
  EXPECT_EQ(m.channelid(), 15u);
  EXPECT_EQ(m.ueidx(), 4u);
  ASSERT_EQ(m.bearersn().numbearers(), 2u);
  ASSERT_EQ(m.bearersn().bearer_size(), 2);
  const auto& sn = m.bearersn().bearer(0).sninfo();
  EXPECT_EQ(m.bearersn().bearer(0).bearerid(), 5u);
  EXPECT_EQ(sn.ulsn(), 1u);
  EXPECT_EQ(sn.ulhfn(), 0x12345u);
  EXPECT_EQ(sn.dlsn(), 2u);
  EXPECT_EQ(sn.dlhfn(), 0xFFFFFFFFu);
  EXPECT_EQ(sn.pdulen(), 4096u);
  ASSERT_EQ(sn.pdu().size(), 512u);
  EXPECT_EQ(static_cast<unsigned char>(sn.pdu()[511]), 0xAB);
  EXPECT_EQ(m.bearersn().bearer(1).sninfo().pdu(), std::string(512, '\0'));

  r.numBearers = 9;
  nbtest::LogCapture log;
  EXPECT_EQ(lower()->rrcPdcpDataFwdSnRsp(GBL::ChannelId_stacksRrc, r), GBL::RESULT_FAILURE);
  EXPECT_EQ(sender_.topics.size(), 1u);
  EXPECT_EQ(log.count("|rrcPdcpDataFwdSnRsp|SN status of 9 bearers above 8, not reported"), 1) << log.text();
}

// The operations the RRC user module reaches by their names: the security-mode answers and
// the context deletion each on its own topic, a result beyond the declared values sent as
// RESULT_FAILURE.
TEST_F(StackCfgLowerTest, SecurityAnswersAndContextDeletionOnTheirTopics) {
  ASSERT_EQ(lower()->sendSecurityModeComplete(GBL::ChannelId_stacksRrc, {1, 2}), GBL::RESULT_SUCCESS);
  ASSERT_EQ(lower()->sendSecurityModeFailure(GBL::ChannelId_stacksRrc, {3, 0}), GBL::RESULT_SUCCESS);
  ASSERT_EQ(lower()->rrcDeleteContextComplete(GBL::ChannelId_stacksRrc, {0xFFFF, static_cast<GBL::CmnResult>(9)}),
            GBL::RESULT_SUCCESS);
  EXPECT_EQ(sender_.topics, (std::vector<std::string>{"STCK_CFG_CTRL_SECURITY_MODE_COMPLETE",
                                                      "STCK_CFG_CTRL_SECURITY_MODE_FAILURE",
                                                      "STCK_CFG_CTRL_RRC_DELETE_CONTEXT_COMPLETE"}));
  EXPECT_EQ(sender_.payloads[0], bytes({0x08, 0x0F, 0x10, 0x01, 0x18, 0x02}));
  EXPECT_EQ(sender_.payloads[1], bytes({0x08, 0x0F, 0x10, 0x03, 0x18, 0x00}));
  EXPECT_EQ(sender_.payloads[2], bytes({0x08, 0x0F, 0x10, 0xFF, 0xFF, 0x03, 0x18, 0x01}));
}

}  // namespace
