// The controllers' rules against a cell that this test plays on a real NATS: the cell's
// reports on different subjects reach the rules in any order, and a step that waits for the
// user plane's confirm of some keys waits for that confirm, not for an earlier one heard late.
//
// With the ciphering after the security mode complete, the UE's first data bearer follows the
// confirm of the second (ciphering) keys. When the first keys' confirm is heard only after the
// complete, the bearer still waits for the second: sent on the first, its reconfiguration
// reached upcore before the ciphering keys and went out unciphered to a UE that deciphered it
// (its MAC-I failed, the set-up never completed: one UE in a few hundred under load, seen after
// many fast firmware restarts in a row).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cfgctrlLower.pb.h"
#include "dscRrc.pb.h"
#include "rrcuserLocal.pb.h"
#include "sim/controllers/ControllerLink.h"
#include "sim/controllers/UeControllers.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithNats);
constexpr auto kBound = 30s;
const char* const kInstance = "order";

class UeControllersOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link_.connect(enbtest::sharedNats().url(), kInstance)) << link_.lastError();
    ASSERT_TRUE(controllers_.start());
    SimCtrl::UeControllers::SecurityPlan plan;
    plan.kenb = std::string(32, '\x3c');
    plan.cipherOnComplete = true;
    controllers_.setSecurity(plan);
    controllers_.setBearerAfterSecurity(true);
    controllers_.setNasEcho(true);
    controllers_.setFirstUeIndex(kUe);
    // One subscription for every request of the instance: they arrive in the order sent.
    ASSERT_TRUE(cell_.connect(enbtest::sharedNats().url(), kInstance)) << cell_.lastError();
    ASSERT_TRUE(cell_.listen(std::string("*.") + kInstance, true)) << cell_.lastError();
  }

  bool report(std::string const& topic, std::string const& body) { return cell_.publish(topic, body); }
  bool pdcpReconfigConfirm(std::uint32_t ueIdx) {
    StackCfgCtrlLowerPB::StackRrcUser_pdcpReconfCnf confirm;
    confirm.set_channelid(14);
    confirm.set_ueidx(ueIdx);
    confirm.set_result(NETWORKBUFFER::RESULT_SUCCESS);
    return report("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", confirm.SerializeAsString());
  }
  // The requests the rules send until the one on `topic` (the bare topics, in order; the
  // cell's own reports skipped); empty when it does not come.
  std::vector<std::string> requestsUntil(std::string const& topic) {
    std::vector<std::string> out;
    SimCtrl::Received r;
    while (cell_.next(r, kBound)) {
      const std::string bare = r.subject.substr(0, r.subject.rfind('.'));
      if (bare.rfind("RRCUSER_", 0) != 0) continue;
      out.push_back(bare);
      if (bare == topic) return out;
    }
    return {};
  }

  // The body of the next request on `topic` the rules send (the bare topic); empty when none comes.
  std::string nextRequest(std::string const& topic) {
    SimCtrl::Received r;
    while (cell_.next(r, kBound)) {
      if (r.subject.substr(0, r.subject.rfind('.')) == topic) return r.body;
    }
    return {};
  }
  bool connectionRequest(std::uint32_t crnti) {
    DscRRCPB::RRConnReq request;
    request.set_channelid(15);
    request.set_wsueid(0);
    request.set_tempcrnti(crnti);
    request.mutable_initialueid()->set_choice(DscRRCPB::stackRrcInitialUeIdentityChoice_randomval);
    request.mutable_initialueid()->set_randomval(0x0102030405ull + crnti);
    request.set_cause(DscRRCPB::sessionEstablishmentCauseType_moSignalling);
    request.mutable_msg3()->set_len(6);
    request.mutable_msg3()->set_data(std::string("\x50\x10\x20\x30\x40\x56", 6));
    return report("DSC_RRC_CONNECTION_REQUEST", request.SerializeAsString());
  }

  static constexpr std::uint32_t kUe = 9;
  SimCtrl::ControllerLink link_;
  SimCtrl::UeControllers controllers_{link_};
  SimCtrl::ControllerLink cell_;
};

TEST_F(UeControllersOrderTest, TheFirstBearerWaitsForTheCipheringKeysConfirmWhenTheFirstKeysConfirmComesLate) {
  DscRRCPB::RRConnReq request;
  request.set_channelid(15);
  request.set_wsueid(0);
  request.set_tempcrnti(4000);
  request.mutable_initialueid()->set_choice(DscRRCPB::stackRrcInitialUeIdentityChoice_randomval);
  request.mutable_initialueid()->set_randomval(0x0102030405ull);
  request.set_cause(DscRRCPB::sessionEstablishmentCauseType_moSignalling);
  request.mutable_msg3()->set_len(6);
  request.mutable_msg3()->set_data(std::string("\x50\x10\x20\x30\x40\x56", 6));
  ASSERT_TRUE(report("DSC_RRC_CONNECTION_REQUEST", request.SerializeAsString()));
  ASSERT_FALSE(requestsUntil("RRCUSER_CONNECTION_SETUP_REQ").empty());

  StackCfgCtrlLowerPB::RrcConnSetupCmpl setup;
  setup.set_channelid(14);
  setup.set_ueidx(kUe);
  setup.set_transactionid(1);
  setup.set_selectedplmnid(1);
  setup.mutable_nasmsg()->set_len(0);
  setup.mutable_nasmsg()->set_data("");
  setup.set_result(NETWORKBUFFER::RESULT_SUCCESS);
  ASSERT_TRUE(report("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", setup.SerializeAsString()));
  EXPECT_EQ(requestsUntil("RRCUSER_CONNECTION_SECURITY_MODE_COMMAND"),
            (std::vector<std::string>{"RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ", "RRCUSER_CONNECTION_SECURITY_MODE_COMMAND"}));

  // The UE's complete first: the ciphering keys go.
  StackCfgCtrlLowerPB::StackRrcUser_secModeCmpl complete;
  complete.set_channelid(14);
  complete.set_ueidx(kUe);
  complete.set_transactionid(2);
  ASSERT_TRUE(report("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", complete.SerializeAsString()));
  EXPECT_EQ(requestsUntil("RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ"),
            std::vector<std::string>{"RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ"});

  ASSERT_EQ(controllers_.failures(), 0u);
  // Then the first keys' confirm, heard late: nothing follows it. An uplink NAS message of the
  // UE, echoed, tells where the rules are.
  ASSERT_TRUE(pdcpReconfigConfirm(kUe));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", 1, kBound));
  ASSERT_TRUE(pdcpReconfigConfirm(kUe + 1));  // another UE's, on the same subject: the first one's rule has run
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", 2, kBound));
  DscRRCPB::StackRrcUser_ulInfoTx up;
  up.set_channelid(15);
  up.mutable_ueid()->set_idtype(DscRRCPB::stackRrcMsgType_ueIdx);
  up.mutable_ueid()->set_ueidx(kUe);
  up.mutable_ueid()->set_crnti(4000);
  up.mutable_nasmsg()->set_len(2);
  up.mutable_nasmsg()->set_data(std::string("\x07\x41", 2));
  ASSERT_TRUE(report("DSC_RRC_UL_INFORMATION_TRANSFER", up.SerializeAsString()));
  EXPECT_EQ(requestsUntil("RRCUSER_DLINFORMATIONTRANSFER_REQUEST"),
            std::vector<std::string>{"RRCUSER_DLINFORMATIONTRANSFER_REQUEST"});

  // The ciphering keys' confirm: now the bearer.
  ASSERT_TRUE(pdcpReconfigConfirm(kUe));
  EXPECT_EQ(requestsUntil("RRCUSER_CONNECTION_RECONFIGURE_REQ"),
            (std::vector<std::string>{"RRCUSER_LOCAL_RLC_MAC_PHY_RECONFIG_REQ", "RRCUSER_LOCAL_PDCP_RECONF_REQ",
                                      "RRCUSER_CONNECTION_RECONFIGURE_REQ"}));
  EXPECT_EQ(controllers_.failures(), 0u);
}

// A UE the cell reports lost (its set-up guard released it, or it went with a lost core) is
// forgotten whole: its C-RNTI names no index, and the next UE given its index is named by its
// own C-RNTI in the requests that name one (its first data bearer's lower-layer
// reconfiguration). Kept, the lost UE's C-RNTI named the index before the new UE's, and the cell
// refused that reconfiguration for the index's holder.
TEST_F(UeControllersOrderTest, AUeReportedLostIsForgottenAndTheNextUeOnItsIndexHasItsOwnCrnti) {
  controllers_.clearSecurity();
  controllers_.setBearerOnConnect(true);
  ASSERT_TRUE(connectionRequest(4000));
  ASSERT_FALSE(nextRequest("RRCUSER_CONNECTION_SETUP_REQ").empty());
  StackCfgCtrlLowerPB::StackRrcUser_radioLinkfailureInd lost;
  lost.set_channelid(14);
  lost.set_ueidx(kUe);
  ASSERT_TRUE(report("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", lost.SerializeAsString()));
  // The report and the next UE's request come on subjects of their own: the next UE is let in
  // once the report was taken, as the cell gives the index again only after its loss.
  std::uint32_t lostIdx = 0;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (controllers_.ueIndexOf(4000, lostIdx) && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(controllers_.ueIndexOf(4000, lostIdx)) << "the loss report was not taken within 60 s";

  controllers_.setFirstUeIndex(kUe);  // the lost UE's index again
  ASSERT_TRUE(connectionRequest(4001));
  ASSERT_FALSE(nextRequest("RRCUSER_CONNECTION_SETUP_REQ").empty());
  std::uint32_t ueIdx = 0;
  EXPECT_FALSE(controllers_.ueIndexOf(4000, ueIdx)) << "the lost UE is forgotten";
  ASSERT_TRUE(controllers_.ueIndexOf(4001, ueIdx));
  EXPECT_EQ(ueIdx, kUe);
  StackCfgCtrlLowerPB::RrcConnSetupCmpl setup;
  setup.set_channelid(14);
  setup.set_ueidx(kUe);
  setup.set_transactionid(1);
  setup.set_selectedplmnid(1);
  setup.mutable_nasmsg()->set_len(0);
  setup.mutable_nasmsg()->set_data("");
  setup.set_result(NETWORKBUFFER::RESULT_SUCCESS);
  ASSERT_TRUE(report("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", setup.SerializeAsString()));
  StackRrcUserPB::StackRrcUser_rlcMacPhyReconfReq reconf;
  ASSERT_TRUE(reconf.ParseFromString(nextRequest("RRCUSER_LOCAL_RLC_MAC_PHY_RECONFIG_REQ")));
  EXPECT_EQ(reconf.ueidx(), kUe);
  EXPECT_EQ(reconf.crnti(), 4001u);
  EXPECT_EQ(controllers_.failures(), 0u);
}

}  // namespace
