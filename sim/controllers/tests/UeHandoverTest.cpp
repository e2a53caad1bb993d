// A UE's handover in its lower layers, end to end: after the UE attached, the controller's
// MAC handover preparation and PDCP data forwarding requests cross the broker, the hooks and
// the rings to the simulator (its user-plane role), the target's SN status and resume for a UE
// handed in, never for the connected UE's index; the SN enquiry's answer comes back over
// several ring slots, is joined by the link and reaches the controller whole. A UE handed in
// has its RLC, MAC and PHY and its PDCP entities with its security set up (the simulator
// confirms both, the controller hears it).

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "application/stacks/cavium/rrcuser/tests/HandoverMessages.h"
#include "cfgctrlLower.pb.h"
#include "rrcuserLocal.pb.h"
#include "sim/controllers/tests/UeCell.h"
#include "tests/support/Tshark.h"

namespace {

using namespace std::chrono_literals;

class UeHandoverTest : public uetest::UeCellTest {};

// The attached UE the source's handover requests name, and the UE handed in that the
// target's SN status and resume name (it holds no live context).
constexpr unsigned kUe = 7;
constexpr unsigned kCrnti = 17921;
constexpr unsigned kHandedIn = 12;

// The UE attaches and is secured: the cell prepares a handover only for a UE past its security.
void attach(uetest::Cell& cell) {
  const std::string kenb(32, '\x3c');
  SimCtrl::UeControllers::SecurityPlan plan;
  plan.kenb = kenb;
  cell.controllers.setSecurity(plan);
  cell.controllers.setFirstUeIndex(kUe);
  ASSERT_EQ("ok", cell.sim.command("ue add 17921 random 0102030405 mo-Signalling 40"));
  ASSERT_EQ("ok", cell.sim.command("ue key 17921 " + enbtest::hexOf(std::vector<std::uint8_t>(kenb.begin(), kenb.end()))));
  ASSERT_EQ("ok", cell.sim.command("ue start 17921"));
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 1, 10s));
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", 1, 10s)) << cell.sim.command("ue security 17921");
}

std::string snEnquiry(std::initializer_list<std::pair<unsigned, bool>> bearers) {
  StackRrcUserPB::StackRrcUser_pdcpDataFwdSnReq m;
  m.set_channelid(7);
  m.set_ueidx(kUe);
  m.set_numbearers(static_cast<unsigned>(bearers.size()));
  for (const auto& b : bearers) {
    auto* item = m.add_bearer();
    item->set_bearerid(b.first);
    item->set_sninforequired(b.second);
  }
  return m.SerializeAsString();
}

std::string snStatus(unsigned bearers, unsigned ue = kHandedIn) {
  StackRrcUserPB::StackRrcUser_pdcpDataFwdSnInd m;
  m.set_channelid(7);
  m.set_ueidx(ue);
  m.mutable_bearersn()->set_numbearers(bearers);
  for (unsigned i = 0; i < bearers; ++i) {
    auto* b = m.mutable_bearersn()->add_bearer();
    b->set_bearerid(5 + i);
    auto* sn = b->mutable_sninfo();
    sn->set_ulsn(0x101);
    sn->set_ulhfn(0x10005);
    sn->set_dlsn(0x202);
    sn->set_dlhfn(0x20005);
    sn->set_pdulen(4096);
    sn->set_pdu(std::string(512, '\x05'));
    b->mutable_actinfo()->set_ulact(true);
    b->mutable_actinfo()->set_dlact(true);
  }
  return m.SerializeAsString();
}

std::string prepareFor(unsigned ue, unsigned crnti) {
  StackRrcUserPB::StackRrcUser_rlcMacPhyHoPrepareReq prepare;
  prepare.set_channelid(7);
  prepare.set_ueidx(ue);
  prepare.set_crnti(crnti);
  return prepare.SerializeAsString();
}

TEST_F(UeHandoverTest, ForwardingRequestsReachUpcoreAndItsSnStatusComesBackWhole) {
  uetest::Cell cell;
  auto& sim = cell.sim;
  auto& link = cell.link;
  attach(cell);

  ASSERT_TRUE(link.publish("RRCUSER_LOCAL_RLC_MAC_PHY_HO_PREPARE_REQ", prepareFor(kUe, kCrnti)));
  ASSERT_EQ(sim.command("wait 3036 1 5000"), "ok");
  EXPECT_EQ(sim.command("last 3036"), "ok 0 0007004601");

  // Four bearers: the answer (3 + 4 x 526 = 2107 bytes) takes two slots of the return ring.
  ASSERT_TRUE(link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_SN_REQ", snEnquiry({{5, true}, {6, false}, {7, true}, {8, false}})));
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP", 1, 10s));
  EXPECT_EQ(sim.command("last 3029"), "ok 99 0007040501060007010800");
  StackCfgCtrlLowerPB::StackRrcUser_pdcpDataFwdSnRsp rsp;
  ASSERT_TRUE(rsp.ParseFromString(cell.controllers.reports("STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP").at(0)));
  EXPECT_EQ(rsp.channelid(), 15u);
  EXPECT_EQ(rsp.ueidx(), kUe);
  ASSERT_EQ(rsp.bearersn().numbearers(), 4u);
  ASSERT_EQ(rsp.bearersn().bearer_size(), 4);
  for (int k = 0; k < 4; ++k) {
    const unsigned b = 5 + k;
    const auto& item = rsp.bearersn().bearer(k);
    EXPECT_EQ(item.bearerid(), b);
    EXPECT_EQ(item.sninfo().ulsn(), 0x100 + b);
    EXPECT_EQ(item.sninfo().ulhfn(), 0x10000 + b);  // beyond 16 bits, carried whole
    EXPECT_EQ(item.sninfo().dlsn(), 0x200 + b);
    EXPECT_EQ(item.sninfo().dlhfn(), 0x20000 + b);
    const bool bitmap = k % 2 == 0;
    EXPECT_EQ(item.sninfo().pdulen(), bitmap ? 4096u : 0u);
    EXPECT_EQ(item.sninfo().pdu(), std::string(512, bitmap ? static_cast<char>(b) : '\0'));
  }

  // SN status of 3 bearers fits one slot; 4 would not (2115 bytes) and are refused. One for
  // the connected UE's index is refused too (it would reach that UE, in no handover).
  ASSERT_TRUE(link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_SN_IND", snStatus(1, kUe)));
  ASSERT_TRUE(link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_SN_IND", snStatus(3)));
  ASSERT_EQ(sim.command("wait 302c 1 5000"), "ok");
  const std::string ind = sim.command("last 302c");
  ASSERT_EQ(ind.size(), 6u + 2 * 1587);
  EXPECT_EQ(ind.substr(0, 6 + 2 * 18), "ok 99 " "000c03" "05" "0101" "00010005" "0202" "00020005" "01" "05");
  ASSERT_TRUE(link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_SN_IND", snStatus(4)));

  StackRrcUserPB::StackRrcUser_pdcpDataFwdInd fwd;
  fwd.set_channelid(7);
  fwd.set_ueidx(kUe);
  fwd.mutable_actlist()->set_numbearers(1);
  auto* act = fwd.mutable_actlist()->add_bearer();
  act->set_bearerid(5);
  act->mutable_actinfo()->set_ulact(true);
  act->mutable_actinfo()->set_dlact(false);
  ASSERT_TRUE(link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_IND", fwd.SerializeAsString()));
  StackRrcUserPB::StackRrcUser_pdcpDataFwdResumeInd resume;
  resume.set_channelid(7);
  resume.set_ueidx(kUe);  // the connected UE's: refused
  ASSERT_TRUE(link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_RESUME_IND", resume.SerializeAsString()));
  resume.set_ueidx(kHandedIn);
  ASSERT_TRUE(link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_RESUME_IND", resume.SerializeAsString()));
  ASSERT_EQ(sim.command("wait 302d 1 5000"), "ok");
  EXPECT_EQ(sim.command("last 302b"), "ok 99 000700010000000000000000050001" "0000000000000000");
  EXPECT_EQ(sim.command("last 302d"), "ok 99 000c");
  // The refused requests never reached the ring (they are taken in order).
  EXPECT_EQ(sim.command("count 302c"), "ok 1");
  EXPECT_EQ(sim.command("count 302d"), "ok 1");
  EXPECT_EQ(cell.controllers.failures(), 0u);
  cell.run.stop();
}

TEST_F(UeHandoverTest, LowerLayersOfAUeHandedInAreSetUpAndConfirmed) {
  uetest::Cell cell;
  ASSERT_TRUE(cell.link.publish("RRCUSER_LOCAL_RLC_MAC_PHY_HO_SETUP_REQ", rrcusertest::hoSetupMessage(12, 2, 2)));
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF", 1, 10s));
  StackCfgCtrlLowerPB::RlcMacPhyHoSetupCnf cnf;
  ASSERT_TRUE(cnf.ParseFromString(cell.controllers.reports("STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF").at(0)));
  EXPECT_EQ(cnf.channelid(), 15u);
  EXPECT_EQ(cnf.ueidx(), 12u);
  EXPECT_EQ(cnf.crnti(), 0u);
  EXPECT_EQ(cnf.result(), NETWORKBUFFER::RESULT_SUCCESS);
  // 836 + 2 AM bearers: header {UE 12, 0, C-RNTI 0, RLC 73, 498, 231, 34, 17, UE 12}.
  const std::string sent = cell.sim.command("last 3030");
  ASSERT_EQ(sent.size(), 5u + 2 * 870);
  EXPECT_EQ(sent.substr(0, 5 + 2 * 22), "ok 0 " "000c" "00" "0000" "0049" "01f2" "00e7" "0022" "0011" "000c" "000c000c04");

  // Its PDCP entities with its security: SRB1, SRB2 and two bearers, keys derived.
  ASSERT_TRUE(cell.link.publish("RRCUSER_LOCAL_PDCP_HO_SETUP_REQ", rrcusertest::pdcpHoSetupMessage(12, 2, 2, 32)));
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF", 1, 10s));
  StackCfgCtrlLowerPB::StackRrcUser_pdcpHoSetupCnf pdcpCnf;
  ASSERT_TRUE(pdcpCnf.ParseFromString(cell.controllers.reports("STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF").at(0)));
  EXPECT_EQ(pdcpCnf.ueidx(), 12u);
  EXPECT_EQ(pdcpCnf.result(), NETWORKBUFFER::RESULT_SUCCESS);
  const std::string pdcp = cell.sim.command("last 3027");
  ASSERT_EQ(pdcp.size(), 6u + 2 * 209);  // 77 + 4 x 33
  EXPECT_EQ(pdcp.substr(0, 6 + 2 * 10), "ok 99 " "000c000c00" "0100000002");  // integrity 128-EIA2
  EXPECT_EQ(pdcp.substr(6 + 2 * 63, 2), "04");                             // four entities
  // A KeNB of 31 bytes is refused by the hook: nothing more reaches the user-plane core.
  ASSERT_TRUE(cell.link.publish("RRCUSER_LOCAL_PDCP_HO_SETUP_REQ", rrcusertest::pdcpHoSetupMessage(12, 0, 0, 31)));
  ASSERT_TRUE(cell.link.publish("RRCUSER_LOCAL_RLC_MAC_PHY_HO_PREPARE_REQ", prepareFor(12, 0x4601)));
  ASSERT_EQ(cell.sim.command("wait 3036 1 5000"), "ok");
  EXPECT_EQ(cell.sim.command("count 3027"), "ok 1");
  cell.run.stop();
}

}  // namespace
