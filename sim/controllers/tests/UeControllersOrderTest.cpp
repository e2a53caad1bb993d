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
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"
#include "rrcuserPeerMsg.pb.h"
#include "sim/controllers/ControllerLink.h"
#include "sim/controllers/UeControllers.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithNats);
constexpr auto kBound = 30s;
const std::string kMsg3("\x50\x10\x20\x30\x40\x56", 6);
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
      lastBody_ = r.body;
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
  // The UE's message 3, as the cell reports it with its connection or re-establishment request.
  template <class Msg3>
  static void setMsg3(Msg3& msg3) {
    msg3.set_len(static_cast<std::uint32_t>(kMsg3.size()));
    msg3.set_data(kMsg3);
  }
  bool connectionRequest(std::uint32_t crnti) {
    DscRRCPB::RRConnReq request;
    request.set_channelid(15);
    request.set_wsueid(0);
    request.set_tempcrnti(crnti);
    request.mutable_initialueid()->set_choice(DscRRCPB::stackRrcInitialUeIdentityChoice_randomval);
    request.mutable_initialueid()->set_randomval(0x0102030405ull + crnti);
    request.set_cause(DscRRCPB::sessionEstablishmentCauseType_moSignalling);
    setMsg3(*request.mutable_msg3());
    return report("DSC_RRC_CONNECTION_REQUEST", request.SerializeAsString());
  }

  bool setupComplete(std::uint32_t ueIdx) {
    StackCfgCtrlLowerPB::RrcConnSetupCmpl setup;
    setup.set_channelid(14);
    setup.set_ueidx(ueIdx);
    setup.set_transactionid(1);
    setup.set_selectedplmnid(1);
    setup.mutable_nasmsg()->set_len(0);
    setup.mutable_nasmsg()->set_data("");
    setup.set_result(NETWORKBUFFER::RESULT_SUCCESS);
    return report("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", setup.SerializeAsString());
  }
  bool securityModeComplete(std::uint32_t ueIdx) {
    StackCfgCtrlLowerPB::StackRrcUser_secModeCmpl complete;
    complete.set_channelid(14);
    complete.set_ueidx(ueIdx);
    complete.set_transactionid(2);
    return report("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", complete.SerializeAsString());
  }
  bool reestablishmentRequest(std::uint32_t oldCrnti, std::uint32_t newCrnti) {
    DscRRCPB::StackRrcUser_connReestReq request;
    request.set_channelid(15);
    request.set_wsueid(0);
    request.set_tempcrnti(newCrnti);
    request.mutable_reestueid()->set_crnti(oldCrnti);
    request.mutable_reestueid()->set_cellid(301);
    request.mutable_reestueid()->set_shortmacivalid(true);
    request.set_reestabcause(DscRRCPB::sessionReestablishmentCauseType_otherFail);
    setMsg3(*request.mutable_msg3());
    return report("DSC_RRC_CONNECTION_REESTABLISHMENT_REQUEST", request.SerializeAsString());
  }
  // A UE set up by the rules on `ueIdx` (its set-up requests read).
  void connect(std::uint32_t crnti, std::uint32_t ueIdx) {
    controllers_.setFirstUeIndex(ueIdx);
    ASSERT_TRUE(connectionRequest(crnti));
    ASSERT_EQ(requestsUntil("RRCUSER_CONNECTION_SETUP_REQ"),
              (std::vector<std::string>{"RRCUSER_LOCAL_RLC_MAC_PHY_SETUP_REQ", "RRCUSER_LOCAL_PDCP_SETUP_REQ",
                                        "RRCUSER_CONNECTION_SETUP_REQ"}));
  }
  // The set-up complete of the UE on `ueIdx` and, with the fixture's plan, its security started:
  // the first keys (EEA0) and the security mode command.
  void secure(std::uint32_t ueIdx) {
    ASSERT_TRUE(setupComplete(ueIdx));
    ASSERT_EQ(requestsUntil("RRCUSER_CONNECTION_SECURITY_MODE_COMMAND"),
              (std::vector<std::string>{"RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ", "RRCUSER_CONNECTION_SECURITY_MODE_COMMAND"}));
  }
  // The UE's security mode complete: the ciphering keys go.
  void ciphering(std::uint32_t ueIdx) {
    ASSERT_TRUE(securityModeComplete(ueIdx));
    ASSERT_EQ(requestsUntil("RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ"),
              std::vector<std::string>{"RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ"});
  }
  // `n` of the user plane's confirms for `ueIdx`, each taken by the rules before the next: a
  // confirm for an index of no UE after it, on the same subject, has been heard.
  void confirms(std::uint32_t ueIdx, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      ASSERT_TRUE(pdcpReconfigConfirm(ueIdx));
      ASSERT_TRUE(pdcpReconfigConfirm(kNoUe));
      confirmsSent_ += 2;
      ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", confirmsSent_, kBound));
    }
  }
  // The requests the rules send before the echo of an uplink NAS message of the UE on `ueIdx`,
  // the echo's last: what the reports taken so far made them send. `echoCrnti` gets the C-RNTI
  // the echo names.
  std::vector<std::string> requestsBeforeTheEcho(std::uint32_t ueIdx, std::uint32_t crnti,
                                                 std::uint32_t* echoCrnti = nullptr) {
    DscRRCPB::StackRrcUser_ulInfoTx up;
    up.set_channelid(15);
    up.mutable_ueid()->set_idtype(DscRRCPB::stackRrcMsgType_ueIdx);
    up.mutable_ueid()->set_ueidx(ueIdx);
    up.mutable_ueid()->set_crnti(crnti);
    up.mutable_nasmsg()->set_len(2);
    up.mutable_nasmsg()->set_data(std::string("\x07\x41", 2));
    if (!report("DSC_RRC_UL_INFORMATION_TRANSFER", up.SerializeAsString())) return {};
    std::vector<std::string> out;
    SimCtrl::Received r;
    while (cell_.next(r, kBound)) {
      const std::string bare = r.subject.substr(0, r.subject.rfind('.'));
      if (bare.rfind("RRCUSER_", 0) != 0) continue;
      out.push_back(bare);
      if (bare != "RRCUSER_DLINFORMATIONTRANSFER_REQUEST") continue;
      StackRrcUserPB::StackRrcUser_dlInfoTx echo;
      if (echoCrnti != nullptr && echo.ParseFromString(r.body)) *echoCrnti = echo.crnti();
      return out;
    }
    return {};
  }

  static constexpr std::uint32_t kUe = 9;
  static constexpr std::uint32_t kNoUe = 200;  // an index the rules set up no UE on
  std::size_t confirmsSent_ = 0;
  std::string lastBody_;  // the body of the last request requestsUntil read
  SimCtrl::ControllerLink link_;
  SimCtrl::UeControllers controllers_{link_};
  SimCtrl::ControllerLink cell_;
};

TEST_F(UeControllersOrderTest, TheFirstBearerWaitsForTheCipheringKeysConfirmWhenTheFirstKeysConfirmComesLate) {
  ASSERT_TRUE(connectionRequest(4000));
  ASSERT_FALSE(requestsUntil("RRCUSER_CONNECTION_SETUP_REQ").empty());

  ASSERT_TRUE(setupComplete(kUe));
  EXPECT_EQ(requestsUntil("RRCUSER_CONNECTION_SECURITY_MODE_COMMAND"),
            (std::vector<std::string>{"RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ", "RRCUSER_CONNECTION_SECURITY_MODE_COMMAND"}));

  // The UE's complete first: the ciphering keys go.
  ASSERT_TRUE(securityModeComplete(kUe));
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
  ASSERT_TRUE(setupComplete(kUe));
  StackRrcUserPB::StackRrcUser_rlcMacPhyReconfReq reconf;
  ASSERT_TRUE(reconf.ParseFromString(nextRequest("RRCUSER_LOCAL_RLC_MAC_PHY_RECONFIG_REQ")));
  EXPECT_EQ(reconf.ueidx(), kUe);
  EXPECT_EQ(reconf.crnti(), 4001u);
  EXPECT_EQ(controllers_.failures(), 0u);
}

// ---- the rules' record of the UE on an index ----

const std::vector<std::string> kEchoOnly = {"RRCUSER_DLINFORMATIONTRANSFER_REQUEST"};
const std::vector<std::string> kBearer = {"RRCUSER_LOCAL_RLC_MAC_PHY_RECONFIG_REQ", "RRCUSER_LOCAL_PDCP_RECONF_REQ",
                                          "RRCUSER_CONNECTION_RECONFIGURE_REQ"};
const std::vector<std::string> kBearerThenEcho = {"RRCUSER_LOCAL_RLC_MAC_PHY_RECONFIG_REQ", "RRCUSER_LOCAL_PDCP_RECONF_REQ",
                                                  "RRCUSER_CONNECTION_RECONFIGURE_REQ",
                                                  "RRCUSER_DLINFORMATIONTRANSFER_REQUEST"};
const std::vector<std::string> kUnsecuredReestablishment = {
    "RRCUSER_LOCAL_RLC_MAC_REESTABLISHMENT_REQ", "RRCUSER_LOCAL_PDCP_RE_ESTABLISH_REQ",
    "RRCUSER_CONNECTION_REESTABLISH_REQ"};

// A new UE given the index of another (the cell gave it again; the rules heard neither the first
// UE's release nor its loss) has a record of its own: named by its own C-RNTI, with none of the
// first UE's security or bearers. Kept, its re-establishment was re-keyed from the first UE's
// KeNB (refused here, no serving cell being set), and its release released the first UE's bearers.
TEST_F(UeControllersOrderTest, ANewUeOnAnIndexHasARecordOfItsOwn) {
  controllers_.setBearerAfterSecurity(false);
  connect(4000, kUe);
  secure(kUe);
  ASSERT_TRUE(controllers_.publishBearerSetup(4000, kUe));
  ASSERT_EQ(requestsUntil("RRCUSER_CONNECTION_RECONFIGURE_REQ"), kBearer);
  ASSERT_FALSE(controllers_.currentKey(kUe).empty());

  connect(4001, kUe);
  std::uint32_t ueIdx = 0, crnti = 0;
  EXPECT_FALSE(controllers_.ueIndexOf(4000, ueIdx)) << "the first UE is no longer on the index";
  ASSERT_TRUE(controllers_.ueIndexOf(4001, ueIdx));
  EXPECT_EQ(ueIdx, kUe);
  ASSERT_TRUE(controllers_.crntiOf(kUe, crnti));
  EXPECT_EQ(crnti, 4001u);
  EXPECT_EQ(controllers_.currentKey(kUe), "") << "the new UE has no security yet";

  ASSERT_TRUE(reestablishmentRequest(4001, 4002));
  EXPECT_EQ(requestsUntil("RRCUSER_CONNECTION_REESTABLISH_REQ"), kUnsecuredReestablishment);
  ASSERT_TRUE(controllers_.publishRelease(4002, kUe));
  ASSERT_EQ(requestsUntil("RRCUSER_CONNECTION_RELEASE_REQ"), std::vector<std::string>{"RRCUSER_CONNECTION_RELEASE_REQ"});
  StackCfgCtrlLowerPB::StackRrcUser_connReleaseCmpl released;
  released.set_channelid(14);
  released.set_ueidx(kUe);
  released.set_result(NETWORKBUFFER::RESULT_SUCCESS);
  ASSERT_TRUE(report("STCK_CFG_CTRL_RRC_CONNECTION_RELEASE_COMPLETE", released.SerializeAsString()));
  StackRrcUserPB::StackRrcUser_rlcMacPhyReleaseReq lower;
  ASSERT_TRUE(lower.ParseFromString(nextRequest("RRCUSER_LOCAL_RLC_MAC_PHY_RELEASE_REQ")));
  EXPECT_EQ(lower.crnti(), 4002u);
  EXPECT_EQ(lower.drbreleaselist().numconfigs(), 0u) << "the new UE had no data bearer";
  EXPECT_EQ(controllers_.failures(), 0u);
}

// The same UE set up again on its index keeps its record (its keys) but nothing of its last
// set-up waits on: its reconfigurations are counted afresh, so that what waits for a confirm of
// this set-up waits for that confirm, and no step its last set-up left waiting follows a confirm
// of this one. One row a step left waiting, each on an index of its own; the confirms the row
// sends after the set-up again, and what the rules send for the last of them.
TEST_F(UeControllersOrderTest, AUeSetUpAgainCountsItsReconfigurationsAfreshAndNothingOfItsLastSetUpWaits) {
  controllers_.setServingCell(301, 1575);
  // How far the UE's last set-up went, each step after those before it.
  enum class Left { kFirstKeys, kBearerWaitingForTheCipheringKeys, kReestablishmentWaitingForItsKeys };
  const struct Row {
    const char* name;
    std::uint32_t crnti;
    Left left;
    bool secureAgain;  // the set-up complete again, and the security mode complete
    unsigned confirms;
    const std::vector<std::string>* afterTheLast;  // before the echo, after the row's last confirm
  } rows[] = {
      {"the first keys sent, their confirm not heard", 4100, Left::kFirstKeys, true, 2, &kBearerThenEcho},
      {"the bearer waiting for the ciphering keys' confirm", 4200, Left::kBearerWaitingForTheCipheringKeys, false, 2,
       &kEchoOnly},
      {"a re-establishment waiting for its keys' confirms", 4300, Left::kReestablishmentWaitingForItsKeys, false, 5,
       &kEchoOnly},
  };
  // The UE's last set-up on `ueIdx` as far as `left`; its C-RNTI at the end.
  const auto leave = [this](Left left, std::uint32_t crnti, std::uint32_t ueIdx) {
    secure(ueIdx);
    if (left == Left::kFirstKeys) return crnti;
    ciphering(ueIdx);
    if (left == Left::kBearerWaitingForTheCipheringKeys) return crnti;
    confirms(ueIdx, 2);
    EXPECT_EQ(requestsUntil("RRCUSER_CONNECTION_RECONFIGURE_REQ"), kBearer);
    EXPECT_TRUE(reestablishmentRequest(crnti, crnti + 1));
    EXPECT_EQ(requestsUntil("RRCUSER_LOCAL_PDCP_RE_ESTABLISH_REQ"),
              (std::vector<std::string>{"RRCUSER_LOCAL_RLC_MAC_REESTABLISHMENT_REQ",
                                        "RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ", "RRCUSER_LOCAL_PDCP_RE_ESTABLISH_REQ"}));
    EXPECT_EQ(requestsUntil("RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ"),
              std::vector<std::string>{"RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ"});
    return crnti + 1;
  };
  std::uint32_t ueIdx = kUe;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ++ueIdx;
    connect(row.crnti, ueIdx);
    const std::uint32_t crnti = leave(row.left, row.crnti, ueIdx);
    const std::string key = controllers_.currentKey(ueIdx);
    ASSERT_FALSE(key.empty());
    connect(crnti, ueIdx);
    EXPECT_EQ(controllers_.currentKey(ueIdx), key) << "the same UE keeps its record";
    if (row.secureAgain) {
      secure(ueIdx);
      ciphering(ueIdx);
    }
    confirms(ueIdx, row.confirms - 1);
    EXPECT_EQ(requestsBeforeTheEcho(ueIdx, crnti), kEchoOnly) << "nothing before the last confirm";
    confirms(ueIdx, 1);
    EXPECT_EQ(requestsBeforeTheEcho(ueIdx, crnti), *row.afterTheLast);
  }
  EXPECT_EQ(controllers_.failures(), 0u);
}

// A re-established UE goes on under its new C-RNTI: the index is its, the requests that name a
// C-RNTI name the new one, and its next re-establishment (naming the new one) is answered.
TEST_F(UeControllersOrderTest, AReestablishedUeGoesOnUnderItsNewCrnti) {
  controllers_.clearSecurity();
  connect(4000, kUe);
  ASSERT_TRUE(reestablishmentRequest(4000, 4010));
  StackRrcUserPB::StackRrcUser_rlcMacReEstReq lower;
  ASSERT_TRUE(lower.ParseFromString(nextRequest("RRCUSER_LOCAL_RLC_MAC_REESTABLISHMENT_REQ")));
  EXPECT_EQ(lower.oldcrnti(), 4000u);
  EXPECT_EQ(lower.newcrnti(), 4010u);
  EXPECT_EQ(requestsUntil("RRCUSER_CONNECTION_REESTABLISH_REQ"),
            (std::vector<std::string>{"RRCUSER_LOCAL_PDCP_RE_ESTABLISH_REQ", "RRCUSER_CONNECTION_REESTABLISH_REQ"}));
  // Without security: no algorithms, a key of 32 zero bytes; the UE's message 3 echoed.
  StackRrcUserPB::StackRrcUser_connReest reest;
  ASSERT_TRUE(reest.ParseFromString(lastBody_));
  EXPECT_EQ(reest.newcrnti(), 4010u);
  EXPECT_EQ(reest.uesecurityinfo().encryptionalgo(), StackRrcUserPB::ueEncryptionAlgorithm_onlyEEA0);
  EXPECT_EQ(reest.uesecurityinfo().integrityprotectalgo(), StackRrcUserPB::ueIntegrityProtectionAlgorithm_onlyEIA0);
  EXPECT_EQ(reest.uesecurityinfo().securitykey(), std::string(32, '\0'));
  EXPECT_EQ(reest.msg3().data(), kMsg3);
  std::uint32_t ueIdx = 0, crnti = 0;
  EXPECT_FALSE(controllers_.ueIndexOf(4000, ueIdx));
  ASSERT_TRUE(controllers_.ueIndexOf(4010, ueIdx));
  EXPECT_EQ(ueIdx, kUe);
  EXPECT_EQ(requestsBeforeTheEcho(kUe, 4010, &crnti), kEchoOnly);
  EXPECT_EQ(crnti, 4010u);

  ASSERT_TRUE(reestablishmentRequest(4010, 4020));
  ASSERT_TRUE(lower.ParseFromString(nextRequest("RRCUSER_LOCAL_RLC_MAC_REESTABLISHMENT_REQ")));
  EXPECT_EQ(lower.oldcrnti(), 4010u);
  EXPECT_EQ(lower.newcrnti(), 4020u);
  EXPECT_EQ(lower.ueidx(), kUe);
  EXPECT_EQ(controllers_.failures(), 0u);
}

// A secured UE's re-establishment is re-keyed: new keys, the PDCP re-establishment, the same keys
// again, and the RRC re-establishment only once the user plane has confirmed the second of them,
// counted among all the confirms of the UE's reconfigurations (the ciphering keys' confirm, heard
// late, is not the re-establishment's). A refused confirm of its keys turns it into a reject.
TEST_F(UeControllersOrderTest, AReestablishmentFollowsTheConfirmOfItsSecondKeys) {
  controllers_.setBearerAfterSecurity(false);
  controllers_.setServingCell(301, 1575);
  const struct Row {
    const char* name;
    std::uint32_t crnti;
    bool refuseTheFirst;  // the user plane refuses the re-establishment's first keys
    const char* answer;
  } rows[] = {
      {"both keys confirmed", 4400, false, "RRCUSER_CONNECTION_REESTABLISH_REQ"},
      {"the first keys refused", 4500, true, "RRCUSER_CONNREESTREJECT_REQUEST"},
  };
  std::uint32_t ueIdx = kUe;
  unsigned failures = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ++ueIdx;
    connect(row.crnti, ueIdx);
    secure(ueIdx);
    ciphering(ueIdx);
    confirms(ueIdx, 1);  // the first keys'; the ciphering keys' is heard after the re-establishment's keys went
    const std::string key = controllers_.currentKey(ueIdx);
    ASSERT_TRUE(reestablishmentRequest(row.crnti, row.crnti + 1));
    EXPECT_EQ(requestsUntil("RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ"),
              (std::vector<std::string>{"RRCUSER_LOCAL_RLC_MAC_REESTABLISHMENT_REQ", "RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ"}));
    EXPECT_EQ(requestsUntil("RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ"),
              (std::vector<std::string>{"RRCUSER_LOCAL_PDCP_RE_ESTABLISH_REQ", "RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ"}));
    EXPECT_NE(controllers_.currentKey(ueIdx), key) << "re-keyed: KeNB* of the serving cell";
    confirms(ueIdx, 1);  // the ciphering keys'
    if (row.refuseTheFirst) {
      StackCfgCtrlLowerPB::StackRrcUser_pdcpReconfCnf refused;
      refused.set_channelid(14);
      refused.set_ueidx(ueIdx);
      refused.set_result(NETWORKBUFFER::RESULT_FAILURE);
      ASSERT_TRUE(report("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", refused.SerializeAsString()));
      ++confirmsSent_;
      ++failures;
    } else {
      confirms(ueIdx, 1);
      EXPECT_EQ(requestsBeforeTheEcho(ueIdx, row.crnti + 1), kEchoOnly) << "nothing on the first keys' confirm";
      confirms(ueIdx, 1);
    }
    EXPECT_EQ(requestsUntil(row.answer), std::vector<std::string>{row.answer});
    if (row.refuseTheFirst) continue;
    StackRrcUserPB::StackRrcUser_connReest reest;
    ASSERT_TRUE(reest.ParseFromString(lastBody_));
    EXPECT_EQ(reest.oldcrnti(), row.crnti);
    EXPECT_EQ(reest.newcrnti(), row.crnti + 1);
    EXPECT_EQ(reest.ueidx(), ueIdx);
    EXPECT_EQ(reest.uesecurityinfo().securitykey(), controllers_.currentKey(ueIdx));
    confirms(ueIdx, 1);  // a later reconfiguration's: the re-establishment went once
    EXPECT_EQ(requestsBeforeTheEcho(ueIdx, row.crnti + 1), kEchoOnly);
  }
  EXPECT_EQ(controllers_.failures(), failures);
}

// A re-establishment is answered for a UE of the rules only: one naming a C-RNTI they did not
// set up gets nothing; a secured UE's, with no serving cell to re-key it for, gets the reject
// (naming its new C-RNTI, echoing its message 3), counted as a failure, and the UE stays under
// its C-RNTI.
TEST_F(UeControllersOrderTest, AReestablishmentTheRulesCannotAnswerIsRefusedOrLeftUnanswered) {
  controllers_.setBearerAfterSecurity(false);
  connect(4600, kUe);
  secure(kUe);
  ASSERT_TRUE(reestablishmentRequest(4999, 4998));  // no UE of the rules
  ASSERT_TRUE(reestablishmentRequest(4600, 4601));
  StackRrcUserPB::StackRrcUser_connReestReject reject;
  ASSERT_EQ(requestsUntil("RRCUSER_CONNREESTREJECT_REQUEST"), std::vector<std::string>{"RRCUSER_CONNREESTREJECT_REQUEST"});
  ASSERT_TRUE(reject.ParseFromString(lastBody_));
  EXPECT_EQ(reject.crnti(), 4601u);
  EXPECT_EQ(reject.transactionid(), 0u);
  EXPECT_EQ(reject.msg3().len(), kMsg3.size());
  EXPECT_EQ(reject.msg3().data(), kMsg3);
  std::uint32_t crnti = 0;
  EXPECT_EQ(requestsBeforeTheEcho(kUe, 4600, &crnti), kEchoOnly);
  EXPECT_EQ(crnti, 4600u);
  EXPECT_EQ(controllers_.failures(), 1u);
}

// A report the rules cannot read is counted as a failure, one each, and answered by nothing.
TEST_F(UeControllersOrderTest, AReportTheRulesCannotReadIsCountedAsAFailure) {
  const char* const topics[] = {"STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", "DSC_RRC_CONNECTION_REESTABLISHMENT_REQUEST",
                                "STCK_CFG_CTRL_PDCP_RECONFIG_CNF", "DSC_RRC_CONNECTION_REQUEST"};
  unsigned failures = 0;
  for (const char* topic : topics) {
    SCOPED_TRACE(topic);
    ASSERT_TRUE(report(topic, std::string("\xff", 1)));  // no field's tag
    ++failures;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (controllers_.failures() < failures && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(controllers_.failures(), failures);
  }
  EXPECT_EQ(requestsBeforeTheEcho(kUe, 4000), kEchoOnly);
}

}  // namespace
