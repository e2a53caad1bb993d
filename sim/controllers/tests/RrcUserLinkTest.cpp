// The cell goes on air end to end: a controller's CellSetupReq on the broker reaches the
// hook, one 0x3000 per sector crosses the real rings to the layer-2/PHY simulator (another
// process), its confirms come back through the ring router and channel 14 on a reactor, and
// the controller receives the reports (08 0F 10 00); then delete per sector, and paging by
// IMSI and of a system-information change over the broker through channel 15.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/proxy/ProxyRPC.h"
#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserHooks.h"
#include "application/stacks/generic/rrc/StackRrc.h"
#include "application/stacks/generic/rrc/StackRrcPeerHooks.h"
#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "rrcuserCellConfig.pb.h"
#include "rrcuserPeerMsg.pb.h"
#include "sim/controllers/ControllerLink.h"
#include "tests/support/Tshark.h"
#include "sim/l2phy/tests/SimProcess.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "sim/controllers/tests/UeCell.h"

namespace {

using namespace StackRrcUser;

// The report of a confirm without failure: channelId 15, status 0.
const std::string kReportOk("\x08\x0F\x10\x00", 4);

// Expects `n` reports on the subject, each a success.
void expectReports(SimCtrl::ControllerLink& controller, const std::string& subject, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    SimCtrl::Received report;
    ASSERT_TRUE(controller.next(report, std::chrono::seconds(10))) << subject << " " << i;
    EXPECT_EQ(report.subject, subject);
    EXPECT_EQ(report.body, kReportOk);
  }
}

class RrcUserLinkTest : public uetest::UeCellTest {
 protected:
  RrcUserLinkTest() : UeCellTest(uetest::CellRecords::cells) {}

  // The platform's sector count, in the datastore and in the link.
  void sectors(unsigned n) {
    ddtest::RawRedis raw(enbtest::sharedRedis().port());
    auto* dd = &DistributedData::DataDistributionInterface::get();
    DistributedData::DDconnection* conn = dd->openConnection();
    GBL::KeyValueSet set(1);
    (void)set.bindString("platform-type", "tarvok-eeprom-01");
    (void)set.bindString("number-of-sectors", std::to_string(n).c_str());
    static const char kNs[37] = "test";
    ASSERT_EQ(dd->storeObject(*conn, kNs, "/enb-internal/platform", set), GBL::RESULT_SUCCESS);
    (void)dd->releaseConnection(conn);
    platform.sectors = static_cast<std::uint8_t>(n);
  }

  void upAndDown(unsigned n);
};

// One platform per test: the link starts once per fixture.
void RrcUserLinkTest::upAndDown(unsigned n) {
  {
    sectors(n);
    ASSERT_EQ(Cavium::ShmMgrInterface::get().getBase()->init(GBL::ChannelId_stackManager), GBL::RESULT_SUCCESS);
    const std::string pcap = "/tmp/rrcuser-link-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".pcap";
    l2phytest::SimProcess sim({"--sectors", std::to_string(n), "--pcap", pcap});
    ASSERT_EQ("ok", sim.command("attach 5000"));
    GBL::SchChannelTable channels[] = {{GBL::ChannelId_stacksRrc, stackrrcInit, stackrrcCleanup, stackrrcHandler},
                                       {GBL::ChannelId_rrcLower, stackrrcLowerInit, stackrrcLowerCleanup, stackrrcLowerHandler},
                                       {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
    GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
    enbtest::SchedulerRun run(table);
    static StackRRCUserHandler::StackRRCUserServiceHook hook;  // subscribes the two requests, once per process (as in cellcore)
    static StackRRCUserPeerMsgService::StackRRCUserPeerMsgServiceHook peerHook;  // and the six peer requests

    SimCtrl::ControllerLink controller;
    ASSERT_TRUE(controller.connect(enbtest::sharedNats().url(), "test")) << controller.lastError();
    ASSERT_TRUE(controller.listen("CCC_RRC_CELL_SETUP_CONFIRM_RESP"));
    ASSERT_TRUE(controller.listen("CCC_RRC_CELL_DELETE_CONFIRM_RESP"));
    StackRrcUserPB::CellSetupReq setup;
    setup.set_channelid(12);
    ASSERT_TRUE(controller.publish("RRCUSER_CELLSETUP_REQUEST", setup.SerializeAsString()));
    expectReports(controller, "CCC_RRC_CELL_SETUP_CONFIRM_RESP.test", n);
    EXPECT_EQ(sim.command("count 3000"), "ok " + std::to_string(n));
    // The request the simulator holds begins with the header of the last sector.
    // The last request the simulator took: sector n - 1, PCI 101 = 3 x 33 + 2.
    const std::string s = std::to_string(n - 1);
    EXPECT_EQ(sim.command("last 3000").substr(0, 11), "ok " + s + " 0" + s + "2102");

    StackRrcUserPB::CellDeleteReq del;
    del.set_channelid(12);
    ASSERT_TRUE(controller.publish("RRCUSER_CELLDELETE_REQUEST", del.SerializeAsString()));
    expectReports(controller, "CCC_RRC_CELL_DELETE_CONFIRM_RESP.test", n);
    EXPECT_EQ(sim.command("count 3004"), "ok " + std::to_string(n));
    EXPECT_EQ(sim.command("last 3004"), "ok " + s + " 0" + s) << "the last deletion on its sector's ring";

    // Paging by IMSI over the broker: the hook queues it to channel 15, reactor 3 pages.
    StackRrcUserPB::StackRrcUser_paging paging;
    paging.set_channelid(7);
    paging.set_ueidentityindex(0x123);
    auto* record = paging.add_pagingrecord();
    record->set_cndomain(StackRrcUserPB::stackCnDomain_ps);
    record->mutable_pagingid()->set_choice(StackRrcUserPB::stackUePagingIdentityChoice_imsi);
    record->mutable_pagingid()->mutable_imsi()->set_len(6);
    record->mutable_pagingid()->mutable_imsi()->set_val(std::string("\x00\x01\x11", 3));
    ASSERT_TRUE(controller.publish("RRCUSER_PAGINGPAGEIND_REQUEST", paging.SerializeAsString()));
    EXPECT_EQ(sim.command("wait 3010 1 5000").substr(0, 2), "ok");
    EXPECT_EQ(sim.command("last 3010").substr(0, 29), "ok 0 010001000000000000000123");
    StackRrcUserPB::PagingSysMod sysMod;
    sysMod.set_channelid(7);
    ASSERT_TRUE(controller.publish("RRCUSER_PAGINGSYSMOD_REQUEST", sysMod.SerializeAsString()));
    EXPECT_EQ(sim.command("wait 3010 2 5000").substr(0, 2), "ok");
    EXPECT_EQ(sim.command("last 3010").substr(0, 29), "ok 0 010000010000000000000000");
    // Every RRC PDU the simulator took, as tshark reads its pcap: per sector the MIB, SIB1 and
    // the SI message, then both pagings; none malformed.
    int status = 0;
    const std::string decoded = enbtest::runShell(
        "tshark -r " + pcap + " -T fields -E separator=, -e _ws.malformed -e _ws.col.Info 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    std::string expected;
    for (unsigned sector = 0; sector < n; ++sector) {
      expected += ",MasterInformationBlock (SFN=0)\n,SystemInformationBlockType1\n,SystemInformation [ SIB2 SIB3 SIB5 ]\n";
    }
    expected += ",Paging (1 PagingRecord)\n,Paging (systemInfoModification)\n";
    EXPECT_EQ(decoded, expected);
    std::remove(pcap.c_str());
    run.stop();
  }
}

TEST_F(RrcUserLinkTest, ControllerBringsTheCellUpAndDownOnOneSector) { upAndDown(1); }
TEST_F(RrcUserLinkTest, ControllerBringsTheCellUpAndDownOnTwoSectors) { upAndDown(2); }

}  // namespace
