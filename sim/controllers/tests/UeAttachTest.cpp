// A UE connects, end to end: Redis with the default cells and the UE-specific fixture, NATS,
// the real link on a private arena, the layer-2/PHY simulator (another process, with its
// user-plane role and the scripted UEs), channel 14 on a reactor, the cell's request hooks,
// and the data session / stack configuration controllers with their rules. The UE's
// message 3 becomes a connection request report, the rules answer with the lower-layer and
// PDCP setup and the connection setup, the UE answers the setup it recognises as its own,
// and the controllers receive the setup complete and both confirms.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "cfgctrlLower.pb.h"
#include "dscPsRelay.pb.h"
#include "dscRrc.pb.h"
#include "tests/support/Tshark.h"
#include "sim/controllers/tests/UeCell.h"
#include "sim/ue/UplinkMessages.h"

namespace {

using namespace std::chrono_literals;

using uetest::Cell;
using uetest::fromHex;
class UeAttachTest : public uetest::UeCellTest {};

TEST_F(UeAttachTest, ScriptedUeAttachesThroughTheControllersRules) {
  Cell cell;
  auto& sim = cell.sim;
  auto& controllers = cell.controllers;
  controllers.setFirstUeIndex(7);

  // Message 3 is the analysis's golden request: random value 01 02 03 04 05, mo-Signalling.
  ASSERT_EQ("ok", sim.command("ue add 17921 random 0102030405 mo-Signalling 40"));
  ASSERT_EQ("ok", sim.command("ue start 17921"));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 1, 10s)) << sim.command("ue state 17921");
  EXPECT_EQ(sim.command("ue state 17921"), "ok connected 7 rrcConnectionSetup");
  EXPECT_EQ(sim.command("ue errors"), "ok 0");
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF", 1, 10s));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_PDCP_SETUP_CNF", 1, 10s));

  DscRRCPB::RRConnReq request;
  ASSERT_TRUE(request.ParseFromString(controllers.reports("DSC_RRC_CONNECTION_REQUEST").at(0)));
  EXPECT_EQ(request.channelid(), 15u);
  EXPECT_EQ(request.tempcrnti(), 17921u);
  EXPECT_EQ(request.initialueid().choice(), DscRRCPB::stackRrcInitialUeIdentityChoice_randomval);
  EXPECT_EQ(request.initialueid().randomval(), 0x0102030405ull);
  EXPECT_EQ(request.cause(), DscRRCPB::sessionEstablishmentCauseType_moSignalling);
  EXPECT_EQ(request.msg3().data(), std::string("\x50\x10\x20\x30\x40\x56", 6));

  StackCfgCtrlLowerPB::RrcConnSetupCmpl complete;
  ASSERT_TRUE(complete.ParseFromString(controllers.reports("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE").at(0)));
  EXPECT_EQ(complete.ueidx(), 7u);
  EXPECT_EQ(complete.transactionid(), 3u);  // the rules' transaction identifier for UE 7
  EXPECT_EQ(complete.nasmsg().len(), 40u);
  EXPECT_EQ(complete.result(), NETWORKBUFFER::RESULT_SUCCESS);
  StackCfgCtrlLowerPB::RlcMacPhySetupCnf lowerCnf;
  ASSERT_TRUE(lowerCnf.ParseFromString(controllers.reports("STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF").at(0)));
  EXPECT_EQ(lowerCnf.ueidx(), 7u);
  EXPECT_EQ(lowerCnf.crnti(), 17921u);

  // What crossed the rings: the 819-byte lower-layer setup, the 18-byte PDCP setup, and the
  // Msg4 whose header carries the UE's own message 3, its PDU decoded by tshark.
  EXPECT_EQ(sim.command("last 3006").substr(0, 39), "ok 0 00070046010016" "01f200e7002200110007");
  EXPECT_EQ(sim.command("last 3015"), "ok 99 000700070100000100000000010000000700");
  const std::string msg4 = sim.command("last 300f");
  // {0, temporary C-RNTI, UE index, the UE's message 3, not a reject, PDU length}.
  ASSERT_EQ(msg4.substr(0, 29), "ok 0 00" "4601" "0007" "501020304056" "00");
  const auto pdu = fromHex(msg4.substr(33));
  EXPECT_EQ(std::stoul(msg4.substr(29, 4), nullptr, 16), pdu.size());
  auto rows = enbtest::tsharkDissect("lte_rrc.dl_ccch", {pdu}, {"lte-rrc.rrc_TransactionIdentifier", "lte-rrc.srb_Identity"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0][1].empty()) << "malformed";
  EXPECT_EQ(rows[0][3], "3");
  EXPECT_EQ(rows[0][4], "1");

  // Re-establishment from C-RNTI 17922: reported (cause otherFailure, short MAC-I not
  // verified), answered by the rules, completed by the UE.
  ASSERT_EQ("ok", sim.command("ue reest 17921 17922 301"));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_REEST_COMPLETE", 1, 10s)) << sim.command("ue state 17922");
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_MAC_REEST_CNF", 1, 10s));
  EXPECT_EQ(sim.command("ue state 17922"), "ok reestablished 7 rrcConnectionSetup,rrcConnectionReestablishment");
  DscRRCPB::StackRrcUser_connReestReq reestReq;
  ASSERT_TRUE(reestReq.ParseFromString(controllers.reports("DSC_RRC_CONNECTION_REESTABLISHMENT_REQUEST").at(0)));
  EXPECT_EQ(reestReq.tempcrnti(), 17922u);
  EXPECT_EQ(reestReq.reestueid().crnti(), 17921u);
  EXPECT_EQ(reestReq.reestueid().cellid(), 301u);
  EXPECT_FALSE(reestReq.reestueid().shortmacivalid());
  EXPECT_EQ(reestReq.reestabcause(), DscRRCPB::sessionReestablishmentCauseType_otherFail);
  EXPECT_EQ(sim.command("last 300c"), "ok 0 0007460146020007");
  EXPECT_EQ(sim.command("last 301b"), "ok 99 0007000000000000");
  const std::string reestMsg4 = sim.command("last 300f");
  ASSERT_EQ(reestMsg4.substr(0, 15), "ok 0 0046020007");
  rows = enbtest::tsharkDissect("lte_rrc.dl_ccch", {fromHex(reestMsg4.substr(33))}, {"lte-rrc.nextHopChainingCount"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0][1].empty()) << "malformed";
  EXPECT_EQ(rows[0][3], "0");

  // Release: RRCConnectionRelease on SRB1 to the UE, its lower layers and PDCP released, each
  // reported.
  ASSERT_TRUE(controllers.publishRelease(17922, 7));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RELEASE_COMPLETE", 1, 10s));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", 1, 10s));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", 1, 10s));
  EXPECT_EQ(sim.command("ue wait released 1 5000"), "ok");
  // 47 bytes: header {UE 7, 0, C-RNTI, lengths 13, 14, 3, 2, UE 7}, RLC release {7, 7, two
  // entries: SRB1, SRB2}, scheduler logical channels {C-RNTI, 2, LC 1, LC 2, zeros}, scheduler
  // UE {C-RNTI, 0}, PHY UE {C-RNTI}.
  EXPECT_EQ(sim.command("last 300a"), "ok 0 0007" "00" "4602" "000d000e00030002" "0007"
                                      "0007000702" "00000101" "00000202"
                                      "4602" "02" "0102" "000000000000000000"
                                      "460200" "4602");
  const std::string release = sim.command("last 3014");
  ASSERT_EQ(release.substr(0, 11), "ok 99 00070");
  rows = enbtest::tsharkDissect("lte_rrc.dl_dcch", {fromHex(release.substr(16))}, {"lte-rrc.releaseCause"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0][1].empty()) << "malformed";
  EXPECT_EQ(rows[0][3], "1");  // other
  EXPECT_EQ(controllers.failures(), 0u);
  cell.run.stop();
}

// A data bearer, driven by the rules: on the UE's setup complete the controllers add SRB2 and
// a QCI 9 bearer in RLC/MAC/PHY and PDCP and send the reconfiguration with a NAS message and
// an A3 measurement; the UE answers it. Every stack record against its golden layout, the
// DL-DCCH field by field against the request and the datastore (QCI 9 of the fixture). Then
// the requests that must put nothing on a ring, and the lower layers' indications.
TEST_F(UeAttachTest, DataBearerIsAddedThroughTheControllersRules) {
  Cell cell;
  auto& sim = cell.sim;
  auto& controllers = cell.controllers;
  controllers.setFirstUeIndex(9);
  controllers.setBearerOnConnect(true);
  ASSERT_EQ("ok", sim.command("ue add 17931 random 0a0b0c0d0e mo-Data 40"));
  ASSERT_EQ("ok", sim.command("ue start 17931"));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", 1, 10s))
      << sim.command("ue state 17931");
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF", 1, 10s));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", 1, 10s));
  EXPECT_EQ(sim.command("ue state 17931"), "ok connected 9 rrcConnectionSetup,rrcConnectionReconfiguration");
  EXPECT_EQ(sim.command("ue errors"), "ok 0");
  StackCfgCtrlLowerPB::StackRrcUser_connReconfCmpl complete;
  ASSERT_TRUE(complete.ParseFromString(controllers.reports("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE").at(0)));
  EXPECT_EQ(complete.channelid(), 15u);
  EXPECT_EQ(complete.ueidx(), 9u);
  EXPECT_EQ(complete.transactionid(), 1u);
  EXPECT_EQ(complete.result(), NETWORKBUFFER::RESULT_SUCCESS);
  StackCfgCtrlLowerPB::RlcMacPhyReconfCnf lowerCnf;
  ASSERT_TRUE(lowerCnf.ParseFromString(controllers.reports("STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF").at(0)));
  EXPECT_EQ(lowerCnf.ueidx(), 9u);

  // RlcMacPhyReconfReq, 789 bytes: header {UE 9, 0, C-RNTI, RLC 5 + 2 x 17 + 2, logical
  // channels 498, no release, scheduler UE 231, UE 9}; RLC {9, 9, two entries: SRB2 AM, the
  // bearer AM from the fixture's QCI 9 (ms40 p32 kB1000 t16 ms60 ms60, MBR 2000)}, then the
  // scheduler's logical channels 2 and 3 and its UE reconfiguration.
  const std::string lower = sim.command("last 3008");
  ASSERT_EQ(lower.size(), 5 + 2 * 789u) << lower;
  EXPECT_EQ(lower.substr(5, 2 * 29), "0009" "00" "460b" "0029" "01f2" "0000" "00e7" "0000" "0000" "0009"
                                     "0009000902" "0000020201");
  EXPECT_EQ(lower.substr(5 + 2 * 41, 2 * 17), "000105030100" "0007d0" "07030906" "0c0c" "0009");
  EXPECT_EQ(lower.substr(5 + 2 * 58, 4), "0000");  // trailer: nothing released
  EXPECT_EQ(lower.substr(5 + 2 * 60, 10), "460b000202");  // two logical channels, SRB2 first
  EXPECT_EQ(lower.substr(5 + 2 * (60 + 498), 6), "460b01");  // the scheduler's UE reconfiguration

  // PdcpReconfReq, 133 bytes: UE 9, no security, the MME 127.0.0.1, SRB2 and the bearer
  // (5, AM, SN code 1, discard 300 ms, status report, QCI 9, stack-specific 14, TEID 0x1000).
  const std::string pdcp = sim.command("last 3017");
  ASSERT_EQ(pdcp.size(), 6 + 2 * 133u) << pdcp;
  EXPECT_EQ(pdcp.substr(6, 6), "000900");
  EXPECT_EQ(pdcp.substr(6 + 2 * 64, 10), "7f00000102");
  EXPECT_EQ(pdcp.substr(6 + 2 * 69, 26), "00020000000001000000070000");
  EXPECT_EQ(pdcp.substr(6 + 2 * 100, 26), "01050000000001000000030100");
  EXPECT_EQ(pdcp.substr(6 + 2 * 124, 14), "00090e00001000");
  EXPECT_EQ(pdcp.substr(6 + 2 * 131), "0000");

  // The DL-DCCH to UE 9 on SRB1, decoded by tshark, against the request and the datastore.
  const std::string reconf = sim.command("last 3014");
  ASSERT_EQ(reconf.substr(0, 12), "ok 99 000901");
  const auto pdu = fromHex(reconf.substr(16));
  auto rows = enbtest::tsharkDissect("lte_rrc.dl_dcch", {pdu},
                                {"lte-rrc.rrc_TransactionIdentifier", "lte-rrc.DedicatedInfoNAS", "lte-rrc.srb_Identity",
                                 "lte-rrc.eps_BearerIdentity", "lte-rrc.drb_Identity", "lte-rrc.logicalChannelIdentity",
                                 "lte-rrc.discardTimer", "lte-rrc.statusReportRequired", "lte-rrc.t_PollRetransmit",
                                 "lte-rrc.priority", "lte-rrc.logicalChannelGroup", "lte-rrc.measId", "lte-rrc.carrierFreq",
                                 "lte-rrc.a3_Offset", "lte-rrc.timeToTrigger", "lte-rrc.s_Measure"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0][1].empty()) << "malformed";
  const std::vector<std::string> expected = {"1", "0761", "2", "5", "5", "3",
                                             "3" /* ms300 */, "1", "7" /* ms40 */, "15", "1", "7", "1575", "3",
                                             "11" /* ms640 */, "97"};
  EXPECT_EQ(std::vector<std::string>(rows[0].begin() + 3, rows[0].end()), expected);

  // Requests that must put nothing on a ring, each followed by nothing; the last good one
  // (NAS of 1023 bytes) shows that all before it were handled.
  const struct {
    const char* name;
    SimCtrl::BearerSetup setup;
  } refused[] = {{"QCI 0", {0, 1, 2, true}},             {"QCI 10", {10, 1, 2, true}},
                 {"nine bearers", {9, 9, 2, true}},   {"NAS of 1024 bytes", {9, 1, 1024, true}},
                 {"NAS of 1025 bytes", {9, 1, 1025, true}}};
  for (const auto& r : refused) ASSERT_TRUE(controllers.publishBearerSetup(17931, 9, r.setup)) << r.name;
  ASSERT_TRUE(controllers.publishBearerSetup(17931, 9, {9, 1, 1023, false}));
  // Every request that went out is confirmed: the lower-layer ones of the two NAS rows too.
  // Those repeat the first bearer's lower-layer reconfigurations (the NAS is the RRC message's
  // alone): each is answered as the first was and reaches the lower layers once.
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", 2, 10s));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF", 4, 10s));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", 4, 10s));
  EXPECT_EQ(sim.command("count 3014"), "ok 2");
  EXPECT_EQ(sim.command("count 3008"), "ok 1");
  EXPECT_EQ(sim.command("count 3017"), "ok 1");
  EXPECT_EQ(sim.command("ue errors"), "ok 0");

  // Release: the lower layers release SRB1, SRB2 and the bearer (5 on logical channel 3).
  ASSERT_TRUE(controllers.publishRelease(17931, 9));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", 1, 10s));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", 1, 10s));
  EXPECT_EQ(sim.command("last 300a"), "ok 0 0009" "00" "460b" "0011000e00030002" "0009"
                                      "0009000903" "00000101" "00000202" "00010503"
                                      "460b" "03" "010203" "0000000000000000"
                                      "460b00" "460b");

  // The lower layers' indications (after the release: the controllers forget a UE reported lost,
  // its bearers with it): the scheduling request is only logged, a radio-link failure reported
  // once, an RLC status twice, the long-DRX expiry as UE inactivity.
  ASSERT_EQ("ok", sim.command("send 0 306d 460b"));
  ASSERT_EQ("ok", sim.command("send 0 7017 0009"));
  ASSERT_EQ("ok", sim.command("send 0 7000 0009"));
  ASSERT_EQ("ok", sim.command("send 0 7002 0009"));
  ASSERT_TRUE(controllers.waitFor("DSC_PSRELAY_UE_INACTIVITY_INDICATION", 1, 10s));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", 3, 10s));
  DscPsRelayPB::UeInactivityInd inactive;
  ASSERT_TRUE(inactive.ParseFromString(controllers.reports("DSC_PSRELAY_UE_INACTIVITY_INDICATION").at(0)));
  EXPECT_EQ(inactive.channelid(), 15u);
  EXPECT_EQ(inactive.ueidx(), 9u);
  for (const std::string& body : controllers.reports("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND")) {
    StackCfgCtrlLowerPB::StackRrcUser_radioLinkfailureInd rlf;
    ASSERT_TRUE(rlf.ParseFromString(body));
    EXPECT_EQ(rlf.ueidx(), 9u);
  }

  EXPECT_EQ(controllers.failures(), 0u);
  cell.run.stop();
}

// 64 UEs attach at once while 16 others are rejected from another thread (as reactor 3 does
// for the controller's rejects): no slot of one ring is interleaved with another, and every
// Msg4 carries the message 3 of the UE it answers (the UEs check both).
TEST_F(UeAttachTest, SixtyFourUesAttachWhileRejectsRun) {
  serveUes(64);
  Cell cell;
  cell.controllers.setFirstUeIndex(0);  // the user plane holds UE indexes 0..63
  auto& sim = cell.sim;
  ASSERT_EQ(sim.command("ue many 3000 16 8 waiting"), "ok 16");
  std::thread rejects([] {
    for (std::uint16_t crnti = 3000; crnti < 3016; ++crnti) {
      simue::Bytes msg3;
      std::string err;
      ASSERT_TRUE(simue::encode(simue::rrcConnectionRequestRandom(crnti, "mo-Signalling"), msg3, err)) << err;
      GBL::StackRrcUser_connReject reject{crnti, 0, {6, {}}};
      std::copy(msg3.begin(), msg3.begin() + 6, reject.msg3.data);
      EXPECT_EQ(StackRrcUser::rrcConnectionRejectCavium(GBL::ChannelId_stacksRrc, reject), GBL::RESULT_SUCCESS);
    }
  });
  ASSERT_EQ(sim.command("ue many 1000 64 40"), "ok 64");
  rejects.join();
  EXPECT_EQ(sim.command("ue wait connected 64 20000"), "ok");
  EXPECT_EQ(sim.command("ue wait rejected 16 20000"), "ok");
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 64, 20s));
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF", 64, 20s));
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_PDCP_SETUP_CNF", 64, 20s));
  EXPECT_EQ(sim.command("ue errors"), "ok 0");
  EXPECT_EQ(sim.command("count 3006"), "ok 64");
  EXPECT_EQ(sim.command("count 300f"), "ok 80");
  EXPECT_EQ(cell.controllers.failures(), 0u);
  cell.run.stop();
}

}  // namespace

namespace {

// A UE index already in use is not set up again: the controllers' rule gives a second UE the
// index of a connected one; its RLC/MAC/PHY and PDCP set-ups are refused through their
// confirms (failure), nothing of it reaches the firmware, and the first UE keeps its context.
// Once that UE is released, its index serves a new UE.
TEST_F(UeAttachTest, ASetUpForAUeIndexInUseIsRefusedThroughItsConfirms) {
  Cell cell;
  auto& sim = cell.sim;
  auto& controllers = cell.controllers;
  // A UE that the rules give index 1.
  auto startOnIndex1 = [&](const std::string& crnti, const std::string& random) {
    controllers.setFirstUeIndex(1);
    return sim.command("ue add " + crnti + " random " + random + " mo-Data 40") == "ok" &&
           sim.command("ue start " + crnti) == "ok";
  };
  ASSERT_TRUE(startOnIndex1("17941", "0102030401"));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 1, 10s)) << sim.command("ue state 17941");
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF", 1, 10s));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_PDCP_SETUP_CNF", 1, 10s));

  ASSERT_TRUE(startOnIndex1("17942", "0102030402"));  // the rule wrapped round onto a connected UE's index
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF", 2, 10s));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_PDCP_SETUP_CNF", 2, 10s));
  StackCfgCtrlLowerPB::RlcMacPhySetupCnf lowerCnf;
  ASSERT_TRUE(lowerCnf.ParseFromString(controllers.reports("STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF").at(1)));
  EXPECT_EQ(lowerCnf.crnti(), 17942u);
  EXPECT_EQ(lowerCnf.ueidx(), 1u);
  EXPECT_EQ(lowerCnf.result(), NETWORKBUFFER::RESULT_FAILURE);
  StackCfgCtrlLowerPB::PdcpSetupCnf pdcpCnf;
  ASSERT_TRUE(pdcpCnf.ParseFromString(controllers.reports("STCK_CFG_CTRL_PDCP_SETUP_CNF").at(1)));
  EXPECT_EQ(pdcpCnf.ueidx(), 1u);
  EXPECT_EQ(pdcpCnf.result(), NETWORKBUFFER::RESULT_FAILURE);
  // Only the first UE's set-ups and Msg4 crossed the rings.
  EXPECT_EQ(sim.command("count 3006"), "ok 1");
  EXPECT_EQ(sim.command("count 3015"), "ok 1");
  EXPECT_EQ(sim.command("count 300f"), "ok 1");
  EXPECT_EQ(sim.command("ue state 17941"), "ok connected 1 rrcConnectionSetup");
  EXPECT_EQ(sim.command("ue state 17942").rfind("ok connected", 0), std::string::npos) << sim.command("ue state 17942");

  // Released, the index is free again.
  ASSERT_TRUE(controllers.publishRelease(17941, 1));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", 1, 10s));
  ASSERT_TRUE(startOnIndex1("17943", "0102030403"));
  ASSERT_TRUE(controllers.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 2, 10s)) << sim.command("ue state 17943");
  EXPECT_EQ(sim.command("ue state 17943"), "ok connected 1 rrcConnectionSetup");
  EXPECT_EQ(sim.command("count 3006"), "ok 2");
  cell.run.stop();
}

}  // namespace
