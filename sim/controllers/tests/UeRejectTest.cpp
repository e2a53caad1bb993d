// A controller's reject crosses the whole road, end to end: the UE's message 3 is reported
// to the data session control, whose rule answers "RRCUSER_CONNREJECT_REQUEST"; the peer
// message hook queues it on channel 15 (reactor 3, as in cellcore, first before channel 14),
// the generic RRC module hands it to the connection reject, and the RRCConnectionReject
// reaches the UE in a 0x300f whose header marks a reject and carries the UE's own message 3.
// The reject's outcome is reported back as a message status.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "application/stacks/generic/rrc/StackRrc.h"
#include "application/stacks/generic/rrc/StackRrcPeerHooks.h"
#include "dscRrc.pb.h"
#include "tests/support/Tshark.h"
#include "sim/controllers/tests/UeCell.h"

namespace {

using namespace std::chrono_literals;

class UeRejectTest : public uetest::UeCellTest {};

// The cell of the UE tests with channel 15 ahead of channel 14 on reactor 3 and the peer hook.
struct RejectingCell {
  RejectingCell() {
    EXPECT_EQ(Cavium::ShmMgrInterface::get().getBase()->init(GBL::ChannelId_stackManager), GBL::RESULT_SUCCESS);
    EXPECT_EQ("ok", sim.command("attach 5000"));
    static StackRRCUserPeerMsgService::StackRRCUserPeerMsgServiceHook peerHook;  // once per process, as in cellcore
    EXPECT_TRUE(link.connect(enbtest::sharedNats().url(), "test")) << link.lastError();
    controllers.setRejecting(true);
    EXPECT_TRUE(controllers.start());
  }
  l2phytest::SimProcess sim{{"--uplane"}};
  GBL::SchChannelTable channels[3] = {
      {GBL::ChannelId_stacksRrc, StackRrcUser::stackrrcInit, StackRrcUser::stackrrcCleanup, StackRrcUser::stackrrcHandler},
      {GBL::ChannelId_rrcLower, StackRrcUser::stackrrcLowerInit, StackRrcUser::stackrrcLowerCleanup,
       StackRrcUser::stackrrcLowerHandler},
      {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[2] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  enbtest::SchedulerRun run{table};
  SimCtrl::ControllerLink link;
  SimCtrl::UeControllers controllers{link};
};

TEST_F(UeRejectTest, TheControllersRejectReachesTheUeThroughChannel15) {
  RejectingCell cell;
  auto& sim = cell.sim;
  ASSERT_EQ("ok", sim.command("ue add 17930 random 0a0b0c0d0e mo-Data 40"));
  ASSERT_EQ("ok", sim.command("ue start 17930"));
  ASSERT_EQ(sim.command("ue wait rejected 1 10000"), "ok") << sim.command("ue state 17930");
  EXPECT_EQ(sim.command("ue errors"), "ok 0");
  ASSERT_TRUE(cell.controllers.waitFor("DSC_RRC_MESSAGE_STATUS", 1, 10s));

  // {0, C-RNTI, no UE index, the UE's message 3, a reject, PDU length}, then `40 40`:
  // RRCConnectionReject with wait time 3 s.
  DscRRCPB::RRConnReq request;
  ASSERT_TRUE(request.ParseFromString(cell.controllers.reports("DSC_RRC_CONNECTION_REQUEST").at(0)));
  std::string msg3Hex;
  for (unsigned char c : request.msg3().data()) {
    static const char kHex[] = "0123456789abcdef";
    msg3Hex += {kHex[c >> 4], kHex[c & 15]};
  }
  ASSERT_EQ(msg3Hex.size(), 12u);
  const std::string msg4 = sim.command("last 300f");
  ASSERT_EQ(msg4.substr(0, 29), "ok 0 00" "460a" "ffff" + msg3Hex + "01") << msg4;
  const auto pdu = uetest::fromHex(msg4.substr(33));
  EXPECT_EQ(std::stoul(msg4.substr(29, 4), nullptr, 16), pdu.size());
  EXPECT_EQ(pdu, (std::vector<std::uint8_t>{0x40, 0x40}));
  auto rows = enbtest::tsharkDissect("lte_rrc.dl_ccch", {pdu}, {"lte-rrc.waitTime"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0][1].empty()) << "malformed";
  EXPECT_EQ(rows[0][3], "3");
  EXPECT_EQ(sim.command("count 3006"), "ok 0") << "no lower-layer setup for a rejected UE";

  DscRRCPB::StackRrcMsgStatus status;
  ASSERT_TRUE(status.ParseFromString(cell.controllers.reports("DSC_RRC_MESSAGE_STATUS").at(0)));
  EXPECT_EQ(status.crnti(), 17930u);
  EXPECT_EQ(status.result(), NETWORKBUFFER::RESULT_SUCCESS);
  EXPECT_EQ(cell.controllers.failures(), 0u);
  cell.run.stop();
}

}  // namespace
