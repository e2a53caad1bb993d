// The UEs of one eNB (cellcore on the simulated board, the real upcore, l2phy_sim --core2, on
// the test program's Redis and NATS) through what the cell does not take and through the
// loss of a peer: the controllers' rules attach the UEs (set-up, security with the UE's KeNB,
// NAS echoed both ways); a peer is killed by its process id (SIGKILL, only servers this test
// program started) and started again. Afterwards every UE is either working both ways (an
// uplink NAS message answered on the downlink) or refused / reported lost and gone, and new
// UEs attach.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cfgctrlLower.pb.h"
#include "framework/distributeddata/tests/DatastoreTestSupport.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"
#include "application/stacks/cavium/cavium/keys/UeSecurityKeys.h"
#include "sim/controllers/ControllerLink.h"
#include "sim/controllers/DscRelayController.h"
#include "sim/controllers/HandoverStory.h"
#include "sim/controllers/UeControllers.h"
#include "sim/gtpu/GtpuPeer.h"
#include "sim/uplane_ctrl/Story.h"
#include "upcore/testing/GtpPayloads.h"
#include "tests/support/NatsProxy.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Tshark.h"
#include "PeerFaults.h"
#include "TwoEnbs.h"

namespace {

using namespace std::chrono_literals;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
constexpr auto kBound = 30s;

// The end of a log, for a failure's message: the text read once (a log read again meanwhile has
// grown, and an offset taken from the one would lie past the end of the other).
std::string lastOf(const std::string& text, std::size_t n) { return text.size() > n ? text.substr(text.size() - n) : text; }
const std::string kKenb(32, '\x3c');

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = kBound) {
  return e2etest::eventually(condition, limit);
}
using e2etest::killByPid;

class CellcoreUeLifecycleTest : public ::testing::Test {
 protected:
  // The eNB with `objects` stored over its default cell before it starts, and its controllers:
  // set-up, security (the ciphering algorithm after the complete, as upcore needs), NAS echo.
  // These rules secure a UE but never reconfigure it, so its set-up stays half done: a case
  // that keeps such UEs passes e2etest::kNoSetUpGuard, or the cell releases them once the
  // default guard's 7 s run out, which a busy machine reaches within one case.
  // With `throughProxy`, the controllers reach the broker through the test's proxy (proxy_).
  void startEnb(std::vector<dsfixture::FixtureObject> const& objects = {}, bool throughProxy = false) {
    ASSERT_TRUE(enb_.prepareBoard(objects)) << enb_.error;
    ASSERT_TRUE(enb_.start()) << enb_.error;
    std::string url = e2etest::EnbServers::shared().controllerUrl;
    if (throughProxy) {
      ASSERT_TRUE(proxy_.start("127.0.0.1", enbtest::sharedNats().port())) << proxy_.lastError();
      url = proxy_.url(url);
    }
    ASSERT_TRUE(link_.connect(url, enb_.instance)) << link_.lastError();
    ASSERT_TRUE(controllers_.start());
    SimCtrl::UeControllers::SecurityPlan plan;
    plan.kenb = kKenb;
    plan.cipherOnComplete = true;
    controllers_.setSecurity(plan);
    controllers_.setNasEcho(true);
  }
  void TearDown() override {
    enb_.stop();
    EXPECT_EQ(enb_.cellcoreStatus, 0) << enb_.logText().substr(0, 2000);
  }

  std::string fw(std::string const& line) { return enb_.sim->command(line); }
  // `count` UEs from C-RNTI `first`, each holding the KeNB.
  bool startUes(unsigned first, unsigned count) {
    const std::string key = enbtest::hexOf(std::vector<std::uint8_t>(kKenb.begin(), kKenb.end()));
    return fw("ue many " + std::to_string(first) + " " + std::to_string(count) + " 8 key=" + key) ==
           "ok " + std::to_string(count);
  }
  // One UE from C-RNTI `crnti` attached by the rules, its security run (the command, its
  // complete and upcore's second keys: `secured` completes in all) and working both ways.
  ::testing::AssertionResult attaches(unsigned crnti, std::size_t secured) {
    if (!startUes(crnti, 1)) return ::testing::AssertionFailure() << "UE " << crnti << " not started";
    if (!eventually([&] { return connected(crnti); })) {
      return ::testing::AssertionFailure() << "UE " << crnti << ": " << fw("ue state " + std::to_string(crnti)) << "\n"
                                           << lastOf(enb_.logText(), 3000);
    }
    if (!controllers_.waitFor("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", secured, kBound)) {
      return ::testing::AssertionFailure() << "UE " << crnti << ": no security mode complete; " << fw("ue security " + std::to_string(crnti));
    }
    if (!freshUeWorksBothWays(crnti)) {
      return ::testing::AssertionFailure() << "UE " << crnti << ": NAS not echoed";
    }
    return ::testing::AssertionSuccess();
  }
  bool connected(unsigned crnti) { return fw("ue state " + std::to_string(crnti)).rfind("ok connected", 0) == 0; }
  // The NAS messages the UE has received on the downlink.
  unsigned long downlinks(unsigned crnti) {
    const std::string answer = fw("ue dlnas " + std::to_string(crnti));  // "ok <count> ..."
    return answer.rfind("ok ", 0) == 0 ? std::stoul(answer.substr(3)) : 0ul;
  }
  bool sendNas(unsigned crnti) { return fw("ue nas " + std::to_string(crnti) + " 1 6") == "ok"; }
  // An uplink NAS message of the UE comes back on the downlink (the controllers echo it).
  bool worksBothWays(unsigned crnti, std::chrono::milliseconds bound = kBound) {
    const unsigned long before = downlinks(crnti);
    return sendNas(crnti) && eventually([&] { return downlinks(crnti) > before; }, bound);
  }
  // The same for a UE just secured: its message is sent again until one is echoed
  // (e2etest::sentUntilSeen).
  bool freshUeWorksBothWays(unsigned crnti) {
    unsigned long before = 0;
    return e2etest::sentUntilSeen(
        [&] {
          before = downlinks(crnti);
          return sendNas(crnti);
        },
        [&] { return downlinks(crnti) > before; }, 2s, kBound);
  }
  template <class Confirm>
  std::vector<Confirm> confirms(std::string const& topic) const {
    std::vector<Confirm> out;
    for (std::string const& body : controllers_.reports(topic)) {
      Confirm c;
      if (c.ParseFromString(body)) out.push_back(c);
    }
    return out;
  }
  std::string upcoreLog() const { return enbtest::readFile(enb_.root.pathOf("/var/log/upcore.log")); }
  // A PDCP set-up of the UE of `crnti` on `ueIdx`, as the data session control sends it.
  bool publishPdcpSetUp(unsigned crnti, unsigned ueIdx) {
    StackRrcUserPB::PdcpSetupReq setup;
    setup.set_channelid(7);
    setup.set_crnti(crnti);
    setup.set_ueidx(ueIdx);
    return link_.send("RRCUSER_LOCAL_PDCP_SETUP_REQ", setup.SerializeAsString());
  }
  // The lines of cellcore's log under `tag` at one of `levels`.
  std::string linesOf(std::string const& tag, std::vector<std::string> const& levels) const {
    std::istringstream all(enb_.logText());
    std::string out;
    for (std::string line; std::getline(all, line);) {
      if (line.find(tag) == std::string::npos) continue;
      for (std::string const& level : levels) {
        if (line.rfind(level, 0) == 0) out += line.substr(0, 300) + "\n";
      }
    }
    return out;
  }
  // The data PDUs core 2 took for UE `ueIdx` on its QCI 9 bearer, oldest first.
  std::vector<std::vector<std::uint8_t>> dataPdus(std::uint32_t ueIdx) {
    std::vector<std::vector<std::uint8_t>> out;
    const std::string count = fw("dldrb count");
    const unsigned long n = count.rfind("ok ", 0) == 0 ? std::stoul(count.substr(3)) : 0ul;
    const std::string prefix = "ok " + std::to_string(ueIdx) + " 9 ";
    for (unsigned long i = 1; i <= n; ++i) {
      const std::string answer = fw("dldrb " + std::to_string(i));
      if (answer.rfind(prefix, 0) != 0) continue;
      std::vector<std::uint8_t> pdu;
      for (std::size_t at = prefix.size(); at + 1 < answer.size(); at += 2) {
        pdu.push_back(static_cast<std::uint8_t>(std::stoul(answer.substr(at, 2), nullptr, 16)));
      }
      out.push_back(pdu);
    }
    return out;
  }
  // K_UPenc (128-EEA2) of the UEs' KeNB.
  static std::vector<std::uint8_t> userPlaneKey() {
    GBL::UeSecurityKey kenb{};
    std::copy(kKenb.begin(), kKenb.end(), kenb.key);
    std::vector<std::uint8_t> out(16);
    if (StackRrcUser::rrcUserCalculateKey(StackRrcUser::kAlgTypeUpEnc, out.data(), 2, kenb) != 0) return {};
    return out;
  }
  // The UE of `ueIdx` sends `ip` on its QCI 9 bearer (PDCP SN 0, under the UEs' K_UPenc): true
  // with the G-PDU the SGW model `sgw` took in `up`, false when none came within the bound.
  bool uplinkReaches(gtpusim::GtpuPeer& sgw, std::uint32_t ueIdx, std::vector<std::uint8_t> const& ip, gtpusim::Datagram& up) {
    const std::vector<std::uint8_t> upKey = userPlaneKey();
    if (upKey.size() != 16) return false;
    uplanectrl::Key key{};
    std::copy(upKey.begin(), upKey.end(), key.begin());
    if (fw("uldrb " + std::to_string(ueIdx) + " 9 " + enbtest::hexOf(uplanectrl::ueDrbPdu(0, 5, key, ip))) != "ok") return false;
    for (auto until = std::chrono::steady_clock::now() + kBound; std::chrono::steady_clock::now() < until;) {
      if (sgw.receive(up, 1000) && up.bytes.size() > 8 && up.bytes[1] == 0xff) return true;  // a G-PDU, not an echo
    }
    return false;
  }
  static std::uint32_t teidOf(gtpusim::Datagram const& up) {
    return static_cast<std::uint32_t>(up.bytes[4]) << 24 | static_cast<std::uint32_t>(up.bytes[5]) << 16 |
           static_cast<std::uint32_t>(up.bytes[6]) << 8 | up.bytes[7];
  }

  // Which UEs' security did not come through, for a failure's message: per C-RNTI its UE index,
  // its state and security in the simulator, the UE indexes whose SecurityModeComplete /
  // SecurityModeFailure / PDCP reconfiguration confirm came, and the cell's security lines and
  // its warnings and errors (refusals, releases, full rings, failed sends).
  std::string securityStory(std::vector<unsigned> const& crntis) {
    std::ostringstream out;
    auto indexes = [&](auto const& reports) {
      std::string list;
      for (auto const& c : reports) list += " " + std::to_string(c.ueidx());
      return list.empty() ? std::string(" none") : list;
    };
    out << "SecurityModeComplete from UE indexes"
        << indexes(confirms<StackCfgCtrlLowerPB::StackRrcUser_secModeCmpl>("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE"))
        << "; SecurityModeFailure from"
        << indexes(confirms<StackCfgCtrlLowerPB::StackRrcUser_secModeFail>("STCK_CFG_CTRL_SECURITY_MODE_FAILURE"))
        << "; PDCP reconfiguration confirms "
        << controllers_.reports("STCK_CFG_CTRL_PDCP_RECONFIG_CNF").size() << "\n";
    for (unsigned crnti : crntis) {
      std::uint32_t ueIdx = 0;
      const bool known = controllers_.ueIndexOf(crnti, ueIdx);
      out << "C-RNTI " << crnti << " (UE index " << (known ? std::to_string(ueIdx) : std::string("none")) << "): "
          << fw("ue state " + std::to_string(crnti)) << "; " << fw("ue security " + std::to_string(crnti)) << "\n";
    }
    std::istringstream all(enb_.logText());
    for (std::string line; std::getline(all, line);) {
      const bool warning = line.rfind("user.warn", 0) == 0 || line.rfind("user.err", 0) == 0 || line.rfind("user.crit", 0) == 0;
      const bool security = line.find("|securityModeCommand|") != std::string::npos ||
                            line.find("|pdcpReconfSecReq|") != std::string::npos ||
                            line.find("|securityModeComplete|") != std::string::npos;
      if (warning || (security && line.rfind("user.debug", 0) != 0)) out << line.substr(0, 300) << "\n";
    }
    return out.str();
  }

  // The result of each confirm on `topic` so far (1 success, 2 failure, as the schema numbers them).
  template <class Confirm>
  std::vector<int> results(std::string const& topic) const {
    std::vector<int> out;
    for (auto const& c : confirms<Confirm>(topic)) out.push_back(static_cast<int>(c.result()));
    return out;
  }
  // A lower-layer re-establishment of `ueIdx` from `oldCrnti` to `newCrnti`, as the data
  // session control sends it.
  bool publishLowerReestablishment(unsigned ueIdx, unsigned oldCrnti, unsigned newCrnti) {
    StackRrcUserPB::StackRrcUser_rlcMacReEstReq lower;
    lower.set_channelid(7);
    lower.set_ueidx(ueIdx);
    lower.set_oldcrnti(oldCrnti);
    lower.set_newcrnti(newCrnti);
    return link_.send("RRCUSER_LOCAL_RLC_MAC_REESTABLISHMENT_REQ", lower.SerializeAsString());
  }
  bool publishPdcpRelease(unsigned ueIdx) {
    StackRrcUserPB::StackRrcUser_pdcpReleaseReq pdcp;
    pdcp.set_channelid(7);
    pdcp.set_ueidx(ueIdx);
    return link_.send("RRCUSER_LOCAL_PDCP_RELEASE_REQ", pdcp.SerializeAsString());
  }

  enbtest::NatsProxy proxy_;
  e2etest::Enb enb_{"enb-ue-lifecycle", 101, 31};
  SimCtrl::ControllerLink link_;
  SimCtrl::UeControllers controllers_{link_};
};

// The controllers' rule hands out UE indexes 62, 63, 64, 65 and then 10, 11 to a cell that
// serves three UEs: 62, 63 and 10 attach and work both ways; 64 and 65 (beyond upcore's
// 0..63) and 11 (a fourth UE) are refused through their set-up confirms before anything of
// them reaches the firmware, upcore or the air. A PDCP set-up that upcore itself refuses (a
// second one for a UE it holds) reaches the controller as a failure. Once a UE is released, a
// new UE attaches.
TEST_F(CellcoreUeLifecycleTest, AUeTheCellCannotHoldIsRefusedBeforeAnythingIsSetUp) {
  ASSERT_NO_FATAL_FAILURE(startEnb(
      {e2etest::kNoSetUpGuard, {"/enb/cu-cell-list/cell[local-cell-id='1']/cell-access", {{"max-ues-served", "3"}}}}));
  controllers_.setFirstUeIndex(62);
  ASSERT_TRUE(startUes(4000, 4));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF", 4, kBound));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_PDCP_SETUP_CNF", 4, kBound));
  ASSERT_TRUE(eventually([&] { return connected(4000) && connected(4001); })) << fw("ue state 4000");
  controllers_.setFirstUeIndex(10);
  ASSERT_TRUE(startUes(4010, 2));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF", 6, kBound));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_PDCP_SETUP_CNF", 6, kBound));

  // Refused are exactly the UEs the user plane or the cell cannot take.
  std::map<unsigned, bool> lowerOk, pdcpOk;
  for (auto const& c : confirms<StackCfgCtrlLowerPB::RlcMacPhySetupCnf>("STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF")) {
    lowerOk[c.ueidx()] = c.result() == NETWORKBUFFER::RESULT_SUCCESS;
  }
  for (auto const& c : confirms<StackCfgCtrlLowerPB::PdcpSetupCnf>("STCK_CFG_CTRL_PDCP_SETUP_CNF")) {
    pdcpOk[c.ueidx()] = c.result() == NETWORKBUFFER::RESULT_SUCCESS;
  }
  const std::map<unsigned, bool> expected{{10, true}, {11, false}, {62, true}, {63, true}, {64, false}, {65, false}};
  EXPECT_EQ(lowerOk, expected);
  EXPECT_EQ(pdcpOk, expected);
  // Security ran for each (the command, its complete, upcore's second keys).
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", 3, kBound))
      << securityStory({4000, 4001, 4010});
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", 6, kBound)) << securityStory({4000, 4001, 4010});
  for (unsigned crnti : {4000u, 4001u, 4010u}) {
    EXPECT_TRUE(freshUeWorksBothWays(crnti)) << crnti << ": " << fw("ue state " + std::to_string(crnti));
  }
  // Nothing of a refused UE went out: three set-ups on the firmware's ring, three connection
  // set-ups on the air, three PDCP set-ups at upcore, which refused none.
  EXPECT_EQ(fw("count 3006"), "ok 3");
  EXPECT_EQ(fw("count 300f"), "ok 3");
  for (unsigned crnti : {4002u, 4003u, 4011u}) EXPECT_FALSE(connected(crnti)) << fw("ue state " + std::to_string(crnti));
  EXPECT_EQ(upcoreLog().find("Assigning Failure"), std::string::npos) << upcoreLog();

  // upcore's own refusal: a second PDCP set-up for UE 10, which it holds, is refused there
  // (and the UE's PDCP entity dropped): the controller hears a failure and releases the UE.
  ASSERT_TRUE(publishPdcpSetUp(4010, 10));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_PDCP_SETUP_CNF", 7, kBound));
  const auto pdcp = confirms<StackCfgCtrlLowerPB::PdcpSetupCnf>("STCK_CFG_CTRL_PDCP_SETUP_CNF");
  ASSERT_EQ(pdcp.size(), 7u);
  EXPECT_EQ(pdcp.back().ueidx(), 10u);
  EXPECT_EQ(pdcp.back().result(), NETWORKBUFFER::RESULT_FAILURE) << upcoreLog();
  ASSERT_TRUE(controllers_.publishRelease(4010, 10));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", 1, kBound));

  // Its place is free: a new UE attaches and works.
  controllers_.setFirstUeIndex(12);
  ASSERT_TRUE(startUes(4020, 1));
  ASSERT_TRUE(eventually([&] { return connected(4020); })) << fw("ue state 4020");
  EXPECT_TRUE(freshUeWorksBothWays(4020));
  EXPECT_EQ(controllers_.failures(), 0u);
}

// The datastore is killed while UEs are attached and a new UE attaches meanwhile: the values
// its set-up and security read that do not change per UE (the cell's defaults, the default
// MME's address) were read before and kept, so it attaches, is secured and works both ways,
// as do the UEs attached before; once the datastore is back, new UEs attach as before. A
// request the cell cannot carry out (a PDCP security reconfiguration with an integrity
// algorithm it refuses) is answered with its failure confirm, and that UE's security mode
// command does not go out.
TEST_F(CellcoreUeLifecycleTest, UesAttachWhileTheDatastoreIsDown) {
  ASSERT_NO_FATAL_FAILURE(startEnb({e2etest::kNoSetUpGuard}));
  controllers_.setFirstUeIndex(1);
  ASSERT_TRUE(attaches(5000, 1));

  enbtest::RedisServer& redis = enbtest::sharedRedis();
  ddtest::RawRedis(redis.port()).run({"SAVE"});  // what the restarted server will load
  ASSERT_TRUE(killByPid(redis));
  EXPECT_TRUE(attaches(5001, 2));
  EXPECT_TRUE(worksBothWays(5000));
  ASSERT_TRUE(redis.start()) << redis.lastError();
  EXPECT_TRUE(attaches(5002, 3));
  for (unsigned crnti : {5000u, 5001u}) EXPECT_TRUE(worksBothWays(crnti)) << crnti;

  // Keys the cell refuses: the failure confirm, and no command to the UE.
  controllers_.clearSecurity();
  ASSERT_TRUE(startUes(5003, 1));
  ASSERT_TRUE(eventually([&] { return connected(5003); })) << fw("ue state 5003");
  std::uint32_t ueIdx = 0;
  ASSERT_TRUE(controllers_.ueIndexOf(5003, ueIdx));
  const std::size_t confirmed = controllers_.reports("STCK_CFG_CTRL_PDCP_RECONFIG_CNF").size();
  auto security = [&](StackRrcUserPB::UeSecurityInfo& info, StackRrcUserPB::UeIntegrityProtectionAlgorithm_e integrity) {
    info.set_encryptionalgo(static_cast<StackRrcUserPB::UeEncryptionAlgorithm_e>(0));
    info.set_integrityprotectalgo(integrity);
    info.set_securitykey(kKenb);
  };
  StackRrcUserPB::StackRrcUser_pdcpReconfSecReq keys;  // integrity algorithm 3: refused
  keys.set_channelid(7);
  keys.set_ueidx(ueIdx);
  security(*keys.mutable_securityinfo(), static_cast<StackRrcUserPB::UeIntegrityProtectionAlgorithm_e>(3));
  StackRrcUserPB::StackRrcUser_secModeCmd command;  // a command the cell would send (128-EIA2)
  command.set_channelid(7);
  command.set_ueidx(ueIdx);
  command.set_transactionid(2);
  security(*command.mutable_uesecurityinfo(), static_cast<StackRrcUserPB::UeIntegrityProtectionAlgorithm_e>(2));
  ASSERT_TRUE(link_.send("RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ", keys.SerializeAsString()));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", confirmed + 1, kBound));
  const auto reconf = confirms<StackCfgCtrlLowerPB::StackRrcUser_pdcpReconfCnf>("STCK_CFG_CTRL_PDCP_RECONFIG_CNF");
  EXPECT_EQ(reconf.back().ueidx(), ueIdx);
  EXPECT_EQ(reconf.back().result(), NETWORKBUFFER::RESULT_FAILURE);
  ASSERT_TRUE(link_.send("RRCUSER_CONNECTION_SECURITY_MODE_COMMAND", command.SerializeAsString()));
  EXPECT_TRUE(enb_.waitForLog("no security mode command", kBound)) << enb_.logText();
  EXPECT_EQ(fw("ue security 5003"), "ok - pdcpErrors=0");
}

// A UE attached while the datastore is down gets its tunnel and carries data: the relay read
// its EGTP configuration (the cell's and the UEs') at its start and kept it, as the set-up
// keeps the cell's UE defaults. The UE is secured, gets its QCI 9 bearer (E-RAB 5), and its
// tunnel to an SGW model is set up with result 0; G-PDUs from the SGW reach the UE (core 2
// takes the PDUs, which read with the UE's user-plane key as what the SGW sent) and the UE's
// uplink packets reach the SGW on its TEID.
TEST_F(CellcoreUeLifecycleTest, AUeAttachedWhileTheDatastoreIsDownGetsItsTunnelAndCarriesData) {
  ASSERT_NO_FATAL_FAILURE(startEnb({e2etest::kNoSetUpGuard}));
  gtpusim::GtpuPeer sgw{upcoretest::testAddress(33), upcoretest::gtpuTestPort()};
  ASSERT_TRUE(sgw.ok());
  SimCtrl::DscRelayController dsc;
  ASSERT_TRUE(dsc.connect(e2etest::EnbServers::shared().controllerUrl, enb_.instance)) << dsc.lastError();
  controllers_.setFirstUeIndex(4);
  ASSERT_TRUE(attaches(5100, 1));
  // A UE's bearer was set up before, as its values are read for an earlier UE and kept; the
  // relay has set up no tunnel yet.
  ASSERT_TRUE(controllers_.publishBearerSetup(5100, 4));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", 1, kBound));

  enbtest::RedisServer& redis = enbtest::sharedRedis();
  ddtest::RawRedis(redis.port()).run({"SAVE"});  // what the restarted server will load
  ASSERT_TRUE(killByPid(redis));
  ASSERT_TRUE(attaches(5101, 2));
  std::uint32_t ueIdx = 0;
  ASSERT_TRUE(controllers_.ueIndexOf(5101, ueIdx));
  ASSERT_TRUE(controllers_.publishBearerSetup(5101, ueIdx));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", 2, kBound));

  constexpr std::uint32_t kSgwTeid = 0x5a5a;
  GBL::StackPsRelay_tunnelSetupReq setup{};
  setup.ueIdx = static_cast<std::uint8_t>(ueIdx);
  setup.crnti = 5101;
  setup.first = 1;
  setup.tunnelList.numConfigs = 1;
  GBL::IpAddressH sgwAddress{};
  sgwAddress.type = GBL::IpAddrType_IPv4;
  sgwAddress.in4Addr = sgw.address();
  setup.tunnelList.config[0] = {5, sgwAddress, kSgwTeid, 9, {}};
  setup.tunnelList.config[0].rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
  ASSERT_TRUE(dsc.send(setup));
  SimCtrl::RelayCompletion done;
  ASSERT_TRUE(dsc.next(done, kBound));
  ASSERT_EQ(done.kind, "setup");
  ASSERT_EQ(done.result, 0u) << done.text() << "\n" << linesOf("STCK_UPLN", {"user.err", "user.alert", "user.warn"});
  ASSERT_EQ(done.enbTeIds.size(), 1u);
  EXPECT_EQ(enb_.logText().find("getEgtpConfigGen failed"), std::string::npos);

  // Downlink: the SGW's packets 0..4 reach the UE, each as sent.
  constexpr unsigned kPackets = 5;
  for (unsigned n = 0; n < kPackets; ++n) ASSERT_TRUE(sgw.send(enb_.gtpAddress, gtpusim::gpdu(done.enbTeIds[0], SimCtrl::streamPacket(n))));
  const std::vector<std::uint8_t> upKey = userPlaneKey();
  ASSERT_EQ(upKey.size(), 16u);
  std::vector<std::vector<std::uint8_t>> pdus;
  ASSERT_TRUE(eventually([&] { return (pdus = dataPdus(ueIdx)).size() >= kPackets; })) << pdus.size() << " of " << kPackets;
  for (unsigned n = 0; n < kPackets; ++n) EXPECT_EQ(SimCtrl::readAtUe(pdus[n], upKey).packet, static_cast<long>(n)) << n;

  // Uplink: the UE's packets reach the SGW on its TEID, as the UE sent them.
  const std::vector<std::uint8_t> ip = SimCtrl::streamPacket(77);
  gtpusim::Datagram up;
  ASSERT_TRUE(uplinkReaches(sgw, ueIdx, ip, up)) << lastOf(upcoreLog(), 3000);
  EXPECT_EQ(teidOf(up), kSgwTeid);
  ASSERT_GE(up.bytes.size(), 8 + ip.size());
  EXPECT_EQ(std::vector<std::uint8_t>(up.bytes.end() - static_cast<long>(ip.size()), up.bytes.end()), ip);

  ASSERT_TRUE(redis.start()) << redis.lastError();
  EXPECT_TRUE(worksBothWays(5100));
  EXPECT_EQ(controllers_.failures(), 0u);
}

// A UE whose set-up does not complete: the broker is killed with a UE attached (its set-up
// whole: security, then its first data bearer) and started again (the UE works both ways once
// both sides are back); then a UE's lower-layer and PDCP set-ups reach cellcore but its
// connection set-up never comes, as when it was lost on the way. Within the guard time
// ("guard-timeout-con", 20 s here: a whole set-up under the sanitizers on a busy machine keeps
// within it) the UE is released at the firmware and at upcore, reported lost, and its index
// serves a new UE.
TEST_F(CellcoreUeLifecycleTest, AUeWhoseSetUpDoesNotCompleteIsReleased) {
  ASSERT_NO_FATAL_FAILURE(startEnb({{"/enb-internal/timers", {{"guard-timeout-con", "20"}}}}));
  controllers_.setBearerAfterSecurity(true);
  controllers_.setFirstUeIndex(1);
  ASSERT_TRUE(attaches(6000, 1));

  enbtest::NatsServer& nats = enbtest::sharedNats();
  ASSERT_TRUE(killByPid(nats));
  ASSERT_TRUE(nats.start()) << nats.lastError();
  // Both sides reconnect by themselves: an uplink NAS message comes back again.
  ASSERT_TRUE(eventually([&] { return worksBothWays(6000, 2s); }, 60s)) << enb_.logText().substr(0, 3000);

  ASSERT_TRUE(controllers_.publishLowerLayerSetup(6020, 20));  // its connection set-up never comes
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", 1, 2 * kBound)) << enb_.logText();
  StackCfgCtrlLowerPB::StackRrcUser_radioLinkfailureInd lost;
  ASSERT_TRUE(lost.ParseFromString(controllers_.reports("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND").front()));
  EXPECT_EQ(lost.ueidx(), 20u);
  EXPECT_EQ(fw("wait 300a 1 10000"), "ok");  // its lower layers released at the firmware
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", 1, kBound));  // and at upcore
  EXPECT_TRUE(enb_.logText().find("UE 20 (C-RNTI 6020) did not complete its set-up within 20 s: released "
                                  "(no RRCConnectionSetupComplete)") != std::string::npos);

  // Its index serves a new UE; the UE attached before still works.
  controllers_.setFirstUeIndex(20);
  EXPECT_TRUE(attaches(6021, 2));
  EXPECT_TRUE(worksBothWays(6000));
  EXPECT_EQ(fw("count 300a"), "ok 1");  // no UE that completed its set-up was released
}

// The datastore is killed with a UE attached and comes back empty (restarted without its
// file): cellcore notices it at once (the platform record it started from is missing), says
// so once at error level and reports not ready for broadcast; the UE attached before works
// both ways and a new UE attaches from what was kept. Once the configuration is stored again,
// the cell is ready again.
TEST_F(CellcoreUeLifecycleTest, ADatastoreBackEmptyIsReportedNotReady) {
  // Ready for broadcast without a GNSS receiver; UE 7000 stays half set up (no security) for the
  // whole scenario, past the default guard time: no guard.
  ASSERT_NO_FATAL_FAILURE(startEnb({e2etest::kOnePpsNotRequired, e2etest::kNoSetUpGuard}));
  const std::string toReady = "to state EnvironmentStateReadyForBroadcast";
  const std::string toNotReady = "EnvironmentStateReadyForBroadcast to state EnvironmentStateNotReadyForBroadcast";
  ASSERT_TRUE(enb_.waitForLog(toReady, kBound)) << enb_.logText().substr(0, 3000);
  controllers_.setFirstUeIndex(1);
  ASSERT_TRUE(attaches(7000, 1));

  enbtest::RedisServer& redis = enbtest::sharedRedis();
  ASSERT_TRUE(killByPid(redis));
  std::remove((redis.folder() + "/dump.rdb").c_str());  // no file: it starts empty
  ASSERT_TRUE(redis.start()) << redis.lastError();
  const char* const kLost = "The datastore came back without the configuration cellcore started from";
  ASSERT_TRUE(enb_.waitForLog(kLost, kBound)) << lastOf(enb_.logText(), 4000);
  ASSERT_TRUE(enb_.waitForLog(toNotReady, kBound));
  EXPECT_TRUE(worksBothWays(7000));
  EXPECT_TRUE(attaches(7001, 2));
  const auto count = [&](std::string const& needle) {
    const std::string all = enb_.logText();
    std::size_t n = 0;
    for (std::size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(kLost), 1u) << "said once";

  // The operator stores the configuration again: ready again.
  std::string error;
  simfix::CellFixture cell;
  cell.instance = enb_.instance;
  cell.natsUrl = e2etest::EnbServers::shared().natsPlainUrl;
  cell.platformType = "tarvok-non-eeprom";
  cell.logSeverity = "debug";
  cell.onePpsRequired = false;
  ASSERT_TRUE(simfix::loadDefaultCell(cell, error)) << error;
  ASSERT_TRUE(enb_.waitForLog("The datastore holds the configuration again", 3 * kBound));  // looked at every 30 s
  EXPECT_TRUE(eventually([&] { return count(toReady) >= 2; })) << "ready again";
  EXPECT_TRUE(worksBothWays(7000));
}

// A handover set-up onto the index of a connected UE (the controllers' RLC/MAC/PHY and PDCP
// handover set-ups for UE index 5, which UE 8000 holds) is refused through both failure
// confirms, and nothing of it reaches the firmware or upcore: the connected UE keeps its lower
// layers and PDCP entities and works both ways, and so does a UE attached afterwards. Each
// refusal writes its own line alone (the RLC/MAC/PHY set-up's saying it names no C-RNTI): no
// warning of the request frame or the broker client beside it.
TEST_F(CellcoreUeLifecycleTest, AHandoverSetUpOntoALiveUesIndexIsRefusedAndTheUeKeepsWorking) {
  ASSERT_NO_FATAL_FAILURE(startEnb({e2etest::kNoSetUpGuard}));
  controllers_.setFirstUeIndex(5);
  ASSERT_TRUE(attaches(8000, 1));
  const std::string keyStar(32, '\x5a');
  ASSERT_TRUE(controllers_.publishHandedIn(5, 8100, keyStar, false));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF", 1, kBound));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF", 1, kBound));
  const auto lower = confirms<StackCfgCtrlLowerPB::RlcMacPhyHoSetupCnf>("STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF");
  const auto pdcp = confirms<StackCfgCtrlLowerPB::StackRrcUser_pdcpHoSetupCnf>("STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF");
  ASSERT_EQ(lower.size(), 1u);
  ASSERT_EQ(pdcp.size(), 1u);
  EXPECT_EQ(lower[0].ueidx(), 5u);
  EXPECT_EQ(lower[0].result(), NETWORKBUFFER::RESULT_FAILURE);
  EXPECT_EQ(pdcp[0].ueidx(), 5u);
  EXPECT_EQ(pdcp[0].result(), NETWORKBUFFER::RESULT_FAILURE);
  const std::string log = enb_.logText();
  EXPECT_NE(log.find("rlcMacPhyHoSetupReq: UE index 5 is in use by C-RNTI 8000, refused (the request names no C-RNTI)"),
            std::string::npos);
  EXPECT_NE(log.find("pdcpHoSetupReq: UE index 5 is in use by C-RNTI 8000, refused for C-RNTI 8100"), std::string::npos);
  for (const char* warning : {"Failed to execute callback", "Failed to call rlcMacPhyHoSetupReq", "Failed to call pdcpHoSetupReq",
                              "C-RNTI 0"}) {
    EXPECT_EQ(log.find(warning), std::string::npos) << warning;
  }
  // Nothing reached the firmware (0x3030) or upcore (its handover set-up lines).
  EXPECT_EQ(fw("count 3030"), "ok 0");
  EXPECT_EQ(upcoreLog().find("HO Setup"), std::string::npos) << upcoreLog();
  EXPECT_TRUE(connected(8000)) << fw("ue state 8000");
  EXPECT_TRUE(worksBothWays(8000)) << fw("ue state 8000");
  controllers_.setFirstUeIndex(6);
  EXPECT_TRUE(attaches(8001, 2));
  EXPECT_TRUE(worksBothWays(8000));
}

// NATS is killed by its process id 10 ms into a burst of 64 UEs' attaches and started again
// 3 s later, while the controllers' rules drive each UE's whole set-up (security, then its
// first data bearer). Every UE the cell set up ends either whole, working both ways, or, when
// its set-up stalled anywhere (security mode, capability, first reconfiguration), released
// within the guard time ("guard-timeout-con", 15 s here: the new UE's whole set-up at the end
// keeps within it under the sanitizers on a busy machine) and reported lost on
// "STCK_CFG_CTRL_RADIOLINK_FAILURE_IND": none stays half set up. A UE whose connection request
// the controllers never heard was set up nowhere. A new UE attaches on a released UE's index.
TEST_F(CellcoreUeLifecycleTest, UesWhoseSetUpsCrossABrokerOutageEndWholeOrReleased) {
  constexpr unsigned kUes = 64;
  constexpr unsigned kFirst = 9000;
  ASSERT_NO_FATAL_FAILURE(startEnb({{"/enb-internal/timers", {{"guard-timeout-con", "15"}}},
                                    {"/enb/cu-cell-list/cell[local-cell-id='1']/cell-access", {{"max-ues-served", "64"}}}}));
  controllers_.setBearerAfterSecurity(true);
  controllers_.setFirstUeIndex(0);
  enbtest::NatsServer& nats = enbtest::sharedNats();
  ASSERT_TRUE(startUes(kFirst, kUes));
  std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(killByPid(nats));
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(nats.start()) << nats.lastError();

  // The UEs the controllers set up, by C-RNTI (those lost since too), and those they heard lost
  // or whole.
  const auto setUp = [&] {
    std::map<unsigned, std::uint32_t> out;
    for (unsigned c = kFirst; c < kFirst + kUes; ++c) {
      std::uint32_t ueIdx = 0;
      if (controllers_.ueIndexGiven(c, ueIdx)) out[c] = ueIdx;
    }
    return out;
  };
  const auto indexesOf = [](auto const& reports) {
    std::set<std::uint32_t> out;
    for (auto const& report : reports) out.insert(report.ueidx());
    return out;
  };
  const auto lostIndexes = [&] {
    return indexesOf(confirms<StackCfgCtrlLowerPB::StackRrcUser_radioLinkfailureInd>("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND"));
  };
  const auto reconfiguredIndexes = [&] {
    return indexesOf(
        confirms<StackCfgCtrlLowerPB::StackRrcUser_connReconfCmpl>("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE"));
  };
  // Whether the cell began the set-up of the UE of `crnti` on `ueIdx` (the notice line of its
  // lower layers' or PDCP set-up in `log`).
  const auto reachedTheCell = [](std::string const& log, unsigned crnti, std::uint32_t ueIdx) {
    return log.find(": crnti = " + std::to_string(crnti) + ", ueIdx = " + std::to_string(ueIdx)) != std::string::npos;
  };
  // Whole as the UE saw it: its security accepted and its first reconfiguration taken (the UE
  // model answers both; the controllers may have missed the reports while reconnecting).
  const auto wholeAtTheUe = [&](unsigned crnti) {
    const std::string state = fw("ue state " + std::to_string(crnti));
    const std::string security = fw("ue security " + std::to_string(crnti));
    return state.find("securityModeCommand") != std::string::npos &&
           state.find("rrcConnectionReconfiguration") != std::string::npos && security.rfind("ok eea", 0) == 0;
  };
  // Settled: every UE set up is reported lost, or whole, or its set-up never reached the cell.
  // Looked at once a second (the log is long).
  for (const auto until = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(1s)) {
    const auto lost = lostIndexes();
    const auto ues = setUp();
    const std::string log = enb_.logText();
    if (std::all_of(ues.begin(), ues.end(), [&](auto const& ue) {
          return lost.count(ue.second) != 0 || wholeAtTheUe(ue.first) || !reachedTheCell(log, ue.first, ue.second);
        })) {
      break;
    }
  }
  const auto ues = setUp();
  const auto lost = lostIndexes();
  const std::string log = enb_.logText();
  unsigned released = 0, whole = 0, nowhere = 0;
  std::uint32_t freed = kUes;  // a released UE's index
  for (auto const& [crnti, ueIdx] : ues) {
    const std::string ue = "UE " + std::to_string(ueIdx) + " (C-RNTI " + std::to_string(crnti) + ")";
    if (lost.count(ueIdx) != 0) {
      EXPECT_NE(log.find(ue + " did not complete its set-up within 15 s: released"), std::string::npos) << ue;
      ++released;
      freed = ueIdx;
    } else if (wholeAtTheUe(crnti)) {
      EXPECT_TRUE(freshUeWorksBothWays(crnti)) << ue;
      ++whole;
    } else {
      // Neither: only a UE whose set-up never reached the cell may be so.
      EXPECT_FALSE(reachedTheCell(log, crnti, ueIdx)) << ue << " is half set up: " << fw("ue state " + std::to_string(crnti));
      ++nowhere;
    }
  }
  for (unsigned c = kFirst; c < kFirst + kUes; ++c) {
    if (ues.count(c) == 0) {
      EXPECT_FALSE(connected(c)) << c << " was never set up: " << fw("ue state " + std::to_string(c));
    }
  }
  std::map<std::string, unsigned> stalls;  // what the released UEs waited for
  for (std::size_t at = log.find("released (no "); at != std::string::npos; at = log.find("released (no ", at + 1)) {
    ++stalls[log.substr(at + 13, log.find(')', at) - at - 13)];
  }
  std::printf("%zu of %u UEs set up: %u whole, %u released and reported lost, %u set up nowhere\n", ues.size(), kUes, whole,
              released, nowhere);
  for (auto const& [awaited, n] : stalls) std::printf("  %u released waiting for %s\n", n, awaited.c_str());
  EXPECT_EQ(released + whole + nowhere, ues.size());

  // A released UE's index serves a new UE, whose set-up is whole.
  if (freed < kUes) {
    controllers_.setFirstUeIndex(freed);
    const std::size_t secured = controllers_.reports("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE").size();
    EXPECT_TRUE(attaches(kFirst + kUes, secured + 1));
    EXPECT_TRUE(eventually([&] {
      return reconfiguredIndexes().count(freed) != 0;
    })) << "the new UE's first reconfiguration";
  }
}

// A UE handed in holds its index (5) as a connected UE does: a normal set-up onto it is
// refused through its failure confirms with the line naming the UE handed in, and nothing of
// it reaches the firmware or upcore, whose PDCP entities of the UE handed in stay; once the UE
// handed in is released, a new UE attaches on that index.
TEST_F(CellcoreUeLifecycleTest, AUeHandedInHoldsItsIndexUntilItIsReleased) {
  ASSERT_NO_FATAL_FAILURE(startEnb({e2etest::kNoSetUpGuard}));
  ASSERT_TRUE(controllers_.publishHandedIn(5, 8100, std::string(32, '\x5a'), false));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF", 1, kBound));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF", 1, kBound));
  ASSERT_EQ(confirms<StackCfgCtrlLowerPB::RlcMacPhyHoSetupCnf>("STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF")[0].result(),
            NETWORKBUFFER::RESULT_SUCCESS);
  ASSERT_EQ(confirms<StackCfgCtrlLowerPB::StackRrcUser_pdcpHoSetupCnf>("STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF")[0].result(),
            NETWORKBUFFER::RESULT_SUCCESS);

  controllers_.setFirstUeIndex(5);
  ASSERT_TRUE(startUes(8200, 1));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF", 1, kBound));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_PDCP_SETUP_CNF", 1, kBound));
  EXPECT_EQ(confirms<StackCfgCtrlLowerPB::RlcMacPhySetupCnf>("STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF")[0].result(),
            NETWORKBUFFER::RESULT_FAILURE);
  EXPECT_EQ(confirms<StackCfgCtrlLowerPB::PdcpSetupCnf>("STCK_CFG_CTRL_PDCP_SETUP_CNF")[0].result(),
            NETWORKBUFFER::RESULT_FAILURE);
  EXPECT_TRUE(enb_.waitForLog("rrcConnectionSetup: UE index 5 is in use by C-RNTI 8100, refused for C-RNTI 8200", kBound));
  const std::string log = enb_.logText();
  for (const char* request : {"rlcMacPhySetupReq", "pdcpSetupReq"}) {
    EXPECT_NE(log.find(std::string(request) + ": UE index 5 is in use by C-RNTI 8100, refused for C-RNTI 8200"),
              std::string::npos)
        << request;
  }
  EXPECT_EQ(fw("count 3006"), "ok 0");
  EXPECT_EQ(fw("count 300f"), "ok 0");
  EXPECT_FALSE(connected(8200)) << fw("ue state 8200");
  EXPECT_EQ(upcoreLog().find("stale context"), std::string::npos) << upcoreLog();

  // Released, the UE handed in gives its index back: a new UE attaches on it.
  ASSERT_TRUE(controllers_.publishContextRelease(8100, 5));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", 1, kBound));
  controllers_.setFirstUeIndex(5);
  EXPECT_TRUE(attaches(8201, 1));
  EXPECT_EQ(fw("count 3006"), "ok 1");
}

// The firmware is lost while a UE's set-up is on its way (its lower layers and PDCP set up, the
// rest still coming): the UE is reported lost and its PDCP entity released at upcore. Its PDCP
// set-up that comes after (a request still on its way, delivered again) is refused with its
// failure confirm and a line naming the UE: carried out, it would leave upcore an entity of a
// UE reported lost, and the next UE's PDCP set-up on the index would be refused there. The
// index serves a new UE, which attaches and works both ways.
TEST_F(CellcoreUeLifecycleTest, APdcpSetUpOfAUeLostWithTheFirmwareIsRefusedAndItsIndexServesANewUe) {
  ::signal(SIGPIPE, SIG_IGN);  // a command to a killed firmware must not end the test
  ASSERT_NO_FATAL_FAILURE(startEnb({e2etest::kNoSetUpGuard}));
  ASSERT_TRUE(controllers_.publishLowerLayerSetup(6100, 2));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_PDCP_SETUP_CNF", 1, kBound));
  ASSERT_EQ(::kill(enb_.sim->pid(), SIGKILL), 0);
  enb_.sim.reset();  // reaped
  ASSERT_TRUE(enb_.restartFirmware()) << enb_.error;
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", 1, kBound)) << enb_.logText().substr(0, 2000);

  ASSERT_TRUE(publishPdcpSetUp(6100, 2));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_PDCP_SETUP_CNF", 2, kBound));
  const auto pdcp = confirms<StackCfgCtrlLowerPB::PdcpSetupCnf>("STCK_CFG_CTRL_PDCP_SETUP_CNF");
  ASSERT_EQ(pdcp.size(), 2u);
  EXPECT_EQ(pdcp.back().ueidx(), 2u);
  EXPECT_EQ(pdcp.back().result(), NETWORKBUFFER::RESULT_FAILURE);
  EXPECT_TRUE(enb_.waitForLog("pdcpSetupReq: UE index 2: C-RNTI 6100 went with a lost core and was reported lost, refused",
                              kBound));

  controllers_.setFirstUeIndex(2);
  EXPECT_TRUE(attaches(6101, 1));
  EXPECT_EQ(upcoreLog().find("stale context"), std::string::npos) << upcoreLog();
}


// The firmware is lost while a UE's handover set-up is on its way (one of its two parts set up,
// the other still coming): the UE handed in is reported lost. Its other part that comes after
// is refused with its failure confirm and a line naming the UE: carried out, it would give the
// firmware or upcore what nobody releases for a UE reported lost, and hold the index for it, so
// that the next UE's set-up there would be refused. The index serves a new UE, which attaches
// and works both ways.
struct HandInOrder {
  const char* name;
  unsigned first;  // the part set up before the loss (UeControllers::kHandInLowerLayers or kHandInPdcp)
};
class CellcoreHandInLossTest : public CellcoreUeLifecycleTest, public ::testing::WithParamInterface<HandInOrder> {};

TEST_P(CellcoreHandInLossTest, TheRestOfAUeHandedInLostWithTheFirmwareIsRefusedAndItsIndexServesANewUe) {
  using Ctrl = SimCtrl::UeControllers;
  ::signal(SIGPIPE, SIG_IGN);  // a command to a killed firmware must not end the test
  ASSERT_NO_FATAL_FAILURE(startEnb({e2etest::kNoSetUpGuard}));
  const unsigned first = GetParam().first, rest = first ^ (Ctrl::kHandInLowerLayers | Ctrl::kHandInPdcp);
  const char* const lowerCnf = "STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF";
  const char* const pdcpCnf = "STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF";
  const std::string keyStar(32, '\x5a');
  ASSERT_TRUE(controllers_.publishHandedIn(3, 8300, keyStar, false, first));
  ASSERT_TRUE(controllers_.waitFor(first == Ctrl::kHandInLowerLayers ? lowerCnf : pdcpCnf, 1, kBound));
  ASSERT_EQ(::kill(enb_.sim->pid(), SIGKILL), 0);
  enb_.sim.reset();  // reaped
  ASSERT_TRUE(enb_.restartFirmware()) << enb_.error;
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", 1, kBound)) << enb_.logText().substr(0, 2000);

  ASSERT_TRUE(controllers_.publishHandedIn(3, 8300, keyStar, false, rest));
  if (rest == Ctrl::kHandInPdcp) {
    ASSERT_TRUE(controllers_.waitFor(pdcpCnf, 1, kBound));
    const auto pdcp = confirms<StackCfgCtrlLowerPB::StackRrcUser_pdcpHoSetupCnf>(pdcpCnf);
    ASSERT_EQ(pdcp.size(), 1u);
    EXPECT_EQ(pdcp[0].ueidx(), 3u);
    EXPECT_EQ(pdcp[0].result(), NETWORKBUFFER::RESULT_FAILURE);
    EXPECT_TRUE(enb_.waitForLog("pdcpHoSetupReq: UE index 3: the UE handed in (no C-RNTI yet) went with a lost core and was "
                                "reported lost, refused for C-RNTI 8300",
                                kBound));
  } else {
    ASSERT_TRUE(controllers_.waitFor(lowerCnf, 1, kBound));
    const auto lower = confirms<StackCfgCtrlLowerPB::RlcMacPhyHoSetupCnf>(lowerCnf);
    ASSERT_EQ(lower.size(), 1u);
    EXPECT_EQ(lower[0].result(), NETWORKBUFFER::RESULT_FAILURE);
    EXPECT_TRUE(enb_.waitForLog("rlcMacPhyHoSetupReq: UE index 3: the UE handed in (C-RNTI 8300) went with a lost core and "
                                "was reported lost, refused (the request names no C-RNTI)",
                                kBound));
    EXPECT_EQ(fw("count 3030"), "ok 0");  // the firmware started again holds nothing of it
  }

  controllers_.setFirstUeIndex(3);
  EXPECT_TRUE(attaches(8301, 1));
  EXPECT_EQ(upcoreLog().find("stale context"), std::string::npos) << upcoreLog();
}

INSTANTIATE_TEST_SUITE_P(Order, CellcoreHandInLossTest,
                         ::testing::Values(HandInOrder{"LowerLayersFirst", SimCtrl::UeControllers::kHandInLowerLayers},
                                           HandInOrder{"PdcpFirst", SimCtrl::UeControllers::kHandInPdcp}),
                         [](::testing::TestParamInfo<HandInOrder> const& p) { return std::string(p.param.name); });


// A UE is released from index 3 and a UE handed in takes the index (its lower layers set up,
// its PDCP handover set-up still to come: it names no C-RNTI yet); then the released UE's
// release comes again (a broker that delivered it twice). It is refused with its failure
// confirm and a line naming the UE handed in, and so is the PDCP release that follows it:
// carried out, it would end the hand-in's lower layers in the firmware while the controllers
// take it for the released UE's. A lower-layer reconfiguration of the released UE, late, is
// refused the same way (it would configure the hand-in's lower layers for that UE's C-RNTI).
// The hand-in's PDCP set-up is then taken, and the UE handed in, released by its own C-RNTI,
// gives the index to a new UE, which attaches.
TEST_F(CellcoreUeLifecycleTest, TheRequestsOfAReleasedUeComingAgainAfterAUeHandedInTookItsIndexAreRefused) {
  using Ctrl = SimCtrl::UeControllers;
  ASSERT_NO_FATAL_FAILURE(startEnb({e2etest::kNoSetUpGuard}));
  controllers_.setFirstUeIndex(3);
  ASSERT_TRUE(attaches(8400, 1));
  ASSERT_TRUE(controllers_.publishContextRelease(8400, 3));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", 1, kBound));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", 1, kBound));
  const std::string keyStar(32, '\x5a');
  ASSERT_TRUE(controllers_.publishHandedIn(3, 8500, keyStar, false, Ctrl::kHandInLowerLayers));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF", 1, kBound));
  ASSERT_EQ(fw("count 300a"), "ok 1");

  ASSERT_TRUE(controllers_.publishContextRelease(8400, 3));  // the released UE's release, again
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", 2, kBound));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", 2, kBound));
  const auto lower = confirms<StackCfgCtrlLowerPB::StackRrcUser_rlcMacPhyReleaseCnf>("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF");
  const auto pdcp = confirms<StackCfgCtrlLowerPB::StackRrcUser_pdcpReleaseCnf>("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM");
  ASSERT_EQ(lower.size(), 2u);
  ASSERT_EQ(pdcp.size(), 2u);
  EXPECT_EQ(lower[1].result(), NETWORKBUFFER::RESULT_FAILURE);
  EXPECT_EQ(pdcp[1].result(), NETWORKBUFFER::RESULT_FAILURE);
  for (const char* request : {"rlcMacPhyReleaseReq", "pdcpReleaseReq"}) {
    EXPECT_TRUE(enb_.waitForLog(std::string(request) + ": UE index 3 is in use by a UE handed in (no C-RNTI yet), refused for "
                                                       "C-RNTI 8400",
                                kBound))
        << request;
  }
  EXPECT_EQ(fw("count 300a"), "ok 1");  // the hand-in's lower layers stay
  ASSERT_TRUE(controllers_.publishBearerSetup(8400, 3));  // the released UE's reconfiguration, late
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF", 1, kBound));
  EXPECT_EQ(confirms<StackCfgCtrlLowerPB::RlcMacPhyReconfCnf>("STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF")[0].result(),
            NETWORKBUFFER::RESULT_FAILURE);
  EXPECT_TRUE(enb_.waitForLog("rlcMacPhyReconfReq: UE index 3 is in use by a UE handed in (no C-RNTI yet), refused for "
                              "C-RNTI 8400",
                              kBound));
  EXPECT_EQ(fw("count 3008"), "ok 0");

  ASSERT_TRUE(controllers_.publishHandedIn(3, 8500, keyStar, false, Ctrl::kHandInPdcp));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF", 1, kBound));
  EXPECT_EQ(confirms<StackCfgCtrlLowerPB::StackRrcUser_pdcpHoSetupCnf>("STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF")[0].result(),
            NETWORKBUFFER::RESULT_SUCCESS);
  ASSERT_TRUE(controllers_.publishContextRelease(8500, 3));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", 3, kBound));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", 3, kBound));
  EXPECT_EQ(confirms<StackCfgCtrlLowerPB::StackRrcUser_rlcMacPhyReleaseCnf>("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF").at(2).result(),
            NETWORKBUFFER::RESULT_SUCCESS);
  controllers_.setFirstUeIndex(3);
  EXPECT_TRUE(attaches(8401, 2));
}


// A PDCP release names the UE index alone. Sent for a secured UE none of whose releases has
// begun (a late, repeated or stray one), it is refused with the admission's line and its
// failure confirm, and the UE keeps working both ways; its own release afterwards is taken.
TEST_F(CellcoreUeLifecycleTest, APdcpReleaseAloneOfASecuredUeIsRefusedAndTheUeKeepsWorking) {
  ASSERT_NO_FATAL_FAILURE(startEnb({e2etest::kNoSetUpGuard}));
  controllers_.setFirstUeIndex(4);
  ASSERT_TRUE(attaches(8600, 1));
  ASSERT_TRUE(publishPdcpRelease(4));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", 1, kBound));
  EXPECT_EQ(results<StackCfgCtrlLowerPB::StackRrcUser_pdcpReleaseCnf>("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM"),
            std::vector<int>{NETWORKBUFFER::RESULT_FAILURE});
  EXPECT_TRUE(enb_.waitForLog("pdcpReleaseReq: UE index 4 (C-RNTI 8600) is secured: none of its releases has begun, refused",
                              kBound));
  EXPECT_TRUE(worksBothWays(8600));
  EXPECT_EQ(upcoreLog().find("PdcpReleaseReq"), std::string::npos) << "nothing of it reached upcore";

  ASSERT_TRUE(controllers_.publishContextRelease(8600, 4));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", 2, kBound));
  EXPECT_EQ(results<StackCfgCtrlLowerPB::StackRrcUser_pdcpReleaseCnf>("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM").at(1),
            NETWORKBUFFER::RESULT_SUCCESS);
  controllers_.setFirstUeIndex(4);
  EXPECT_TRUE(attaches(8601, 2));
}

// The lower-layer set-up of a secured UE sent again with its own C-RNTI and index, as the
// controllers send it (RLC/MAC/PHY, then PDCP): both parts are refused before anything reaches
// the firmware or upcore, and the UE keeps working both ways.
TEST_F(CellcoreUeLifecycleTest, ASetUpSentAgainForASecuredUeIsRefusedAndTheUeKeepsWorking) {
  ASSERT_NO_FATAL_FAILURE(startEnb({e2etest::kNoSetUpGuard}));
  controllers_.setFirstUeIndex(22);
  ASSERT_TRUE(attaches(7061, 1));
  ASSERT_TRUE(controllers_.publishLowerLayerSetup(7061, 22));  // RLC/MAC/PHY and PDCP
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_PDCP_SETUP_CNF", 2, kBound));
  EXPECT_EQ(results<StackCfgCtrlLowerPB::PdcpSetupCnf>("STCK_CFG_CTRL_PDCP_SETUP_CNF"),
            (std::vector<int>{NETWORKBUFFER::RESULT_SUCCESS, NETWORKBUFFER::RESULT_FAILURE}));
  EXPECT_TRUE(enb_.waitForLog("pdcpSetupReq: UE index 22 (C-RNTI 7061) is secured: its UE is past its PDCP set-up, "
                              "refused for C-RNTI 7061",
                              kBound));
  EXPECT_EQ(upcoreLog().find("its stale context is released"), std::string::npos) << upcoreLog();
  EXPECT_TRUE(worksBothWays(7061));
}

// A broker that delivers one request type twice (the proxy repeats it on its way to the
// server) while UEs attach: the PDCP set-up is answered as the first and not carried out twice;
// the RRC connection set-up and the security mode command are not sent to a UE again. Every
// UE ends connected, secured and working both ways.
struct RepeatedRequest {
  const char* topic;
  const char* line;  // cellcore's line for the copy
};
class CellcoreRepeatedRequestTest : public CellcoreUeLifecycleTest,
                                    public ::testing::WithParamInterface<RepeatedRequest> {};

TEST_P(CellcoreRepeatedRequestTest, EveryUeAttachesWhenTheBrokerDeliversTheRequestTwice) {
  ASSERT_NO_FATAL_FAILURE(startEnb({e2etest::kNoSetUpGuard}, true));
  constexpr unsigned kUes = 8, kFirst = 9100;
  proxy_.repeat(link_.subject(GetParam().topic), enbtest::NatsProxy::kToServer, 2);
  controllers_.setFirstUeIndex(30);
  ASSERT_TRUE(startUes(kFirst, kUes));
  for (unsigned c = kFirst; c < kFirst + kUes; ++c) {
    ASSERT_TRUE(eventually([&] { return connected(c); })) << c << ": " << fw("ue state " + std::to_string(c));
  }
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", kUes, kBound));
  EXPECT_GE(proxy_.acted(), static_cast<int>(kUes));
  for (unsigned c = kFirst; c < kFirst + kUes; ++c) EXPECT_TRUE(freshUeWorksBothWays(c)) << c;
  for (auto const& c : confirms<StackCfgCtrlLowerPB::PdcpSetupCnf>("STCK_CFG_CTRL_PDCP_SETUP_CNF")) {
    EXPECT_EQ(c.result(), NETWORKBUFFER::RESULT_SUCCESS) << c.ueidx();
  }
  EXPECT_TRUE(enb_.waitForLog(GetParam().line, kBound));
  EXPECT_EQ(upcoreLog().find("its stale context is released"), std::string::npos);
  EXPECT_EQ(enb_.logText().find("released (no "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CellcoreRepeatedRequestTest,
    ::testing::Values(
        RepeatedRequest{"RRCUSER_LOCAL_PDCP_SETUP_REQ", "the same set-up came again, with none between: answered as the first"},
        RepeatedRequest{"RRCUSER_CONNECTION_SETUP_REQ", "it was sent to its UE already, not sent to the UE again"},
        RepeatedRequest{"RRCUSER_CONNECTION_SECURITY_MODE_COMMAND", "not sent to the UE again"}),
    [](::testing::TestParamInfo<RepeatedRequest> const& param) {
      return std::string(param.index == 0 ? "PdcpSetup" : param.index == 1 ? "ConnectionSetup" : "SecurityModeCommand");
    });

// Re-establishments the cell refuses with a line and the failure confirm, nothing sent to the
// firmware: of an index that holds no UE (a released UE that missed its release), and to a new
// C-RNTI the set-up would refuse (no C-RNTI value, or one another index's live UE holds). The
// UEs attached keep working.
TEST_F(CellcoreUeLifecycleTest, AReEstablishmentOfNoUeOrToAnUnusableCrntiIsRefused) {
  ASSERT_NO_FATAL_FAILURE(startEnb({e2etest::kNoSetUpGuard}));
  controllers_.setFirstUeIndex(12);
  ASSERT_TRUE(attaches(7100, 1));  // index 12
  ASSERT_TRUE(attaches(7120, 2));  // index 13
  struct Case {
    unsigned ueIdx, oldCrnti, newCrnti;
    std::string line;
  } const cases[] = {
      {14, 7140, 7141, "rlcMacReEstReq: UE index 14 (no C-RNTI) is free: the index holds no UE, refused for C-RNTI 7140"},
      {12, 7100, 0, "rlcMacReEstReq: new C-RNTI 0 is no C-RNTI (1..65523), refused for UE index 12"},
      {12, 7100, 65535, "rlcMacReEstReq: new C-RNTI 65535 is no C-RNTI (1..65523), refused for UE index 12"},
      {12, 7100, 7120, "rlcMacReEstReq: new C-RNTI 7120 is held by UE index 13, refused for UE index 12"},
  };
  std::size_t n = 0;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(publishLowerReestablishment(c.ueIdx, c.oldCrnti, c.newCrnti));
    ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_MAC_REEST_CNF", ++n, kBound));
    EXPECT_EQ(results<StackCfgCtrlLowerPB::RlcMacReEstCnf>("STCK_CFG_CTRL_MAC_REEST_CNF").back(),
              NETWORKBUFFER::RESULT_FAILURE);
    EXPECT_TRUE(enb_.waitForLog(c.line, kBound));
  }
  EXPECT_EQ(fw("count 300c"), "ok 0");  // no re-establishment reached the firmware
  EXPECT_TRUE(worksBothWays(7100));
  EXPECT_TRUE(worksBothWays(7120));
}

// A release crossing a re-establishment: the RRC release is on its way (the controllers send
// the lower-layer and PDCP releases a gap later) when a re-establishment of that UE comes. The
// re-establishment of a UE under release is refused, the releases that follow are taken for
// the index's holder, and the index serves a new UE.
TEST_F(CellcoreUeLifecycleTest, AReEstablishmentOfAUeUnderReleaseIsRefusedAndItsReleaseFreesTheIndex) {
  ASSERT_NO_FATAL_FAILURE(startEnb({e2etest::kNoSetUpGuard}));
  controllers_.setReleaseGap(2s);
  controllers_.setFirstUeIndex(5);
  ASSERT_TRUE(attaches(8800, 1));
  ASSERT_TRUE(controllers_.publishRelease(8800, 5));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RELEASE_COMPLETE", 1, kBound));
  ASSERT_TRUE(publishLowerReestablishment(5, 8800, 8801));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_MAC_REEST_CNF", 1, kBound));
  EXPECT_EQ(results<StackCfgCtrlLowerPB::RlcMacReEstCnf>("STCK_CFG_CTRL_MAC_REEST_CNF"),
            std::vector<int>{NETWORKBUFFER::RESULT_FAILURE});
  EXPECT_TRUE(enb_.waitForLog("rlcMacReEstReq: UE index 5 (C-RNTI 8800) is releasing: its UE is under release, refused "
                              "for C-RNTI 8800",
                              kBound));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", 1, kBound));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", 1, kBound));
  EXPECT_EQ(results<StackCfgCtrlLowerPB::StackRrcUser_rlcMacPhyReleaseCnf>("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF"),
            std::vector<int>{NETWORKBUFFER::RESULT_SUCCESS});
  controllers_.setFirstUeIndex(5);
  EXPECT_TRUE(attaches(8802, 2));
}

// A whole UE re-established at its lower layers whose re-establishment never completes (no
// RRCConnectionReestablishmentComplete) is released by the guard as a set-up that never
// completes is, and reported lost.
TEST_F(CellcoreUeLifecycleTest, AReEstablishedUeThatNeverCompletesIsReleasedByTheGuard) {
  ASSERT_NO_FATAL_FAILURE(startEnb({{"/enb-internal/timers", {{"guard-timeout-con", "20"}}}}));
  controllers_.setBearerAfterSecurity(true);
  controllers_.setFirstUeIndex(8);
  ASSERT_TRUE(attaches(8900, 1));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", 1, kBound));  // whole
  ASSERT_TRUE(publishLowerReestablishment(8, 8900, 8901));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_MAC_REEST_CNF", 1, kBound));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", 1, 2 * kBound)) << enb_.logText();
  StackCfgCtrlLowerPB::StackRrcUser_radioLinkfailureInd lost;
  ASSERT_TRUE(lost.ParseFromString(controllers_.reports("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND").front()));
  EXPECT_EQ(lost.ueidx(), 8u);
  EXPECT_TRUE(enb_.waitForLog("UE 8 (C-RNTI 8901) did not complete its set-up within 20 s: released "
                              "(no RRCConnectionReestablishmentComplete)",
                              kBound));
  EXPECT_EQ(fw("wait 300a 1 10000"), "ok");  // its lower layers released at the firmware
  controllers_.setFirstUeIndex(8);
  EXPECT_TRUE(attaches(8902, 2));
}

// The controllers forget a UE at its release: a new UE given a released UE's index gets its
// data bearer under its own C-RNTI (not the lowest C-RNTI the index ever had, which the cell
// refuses).
TEST_F(CellcoreUeLifecycleTest, TheControllersGiveAReusedIndexTheNewUesCrnti) {
  ASSERT_NO_FATAL_FAILURE(startEnb({e2etest::kNoSetUpGuard}));
  controllers_.setBearerAfterSecurity(true);
  controllers_.setFirstUeIndex(9);
  ASSERT_TRUE(attaches(8950, 1));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF", 1, kBound));
  ASSERT_TRUE(controllers_.publishRelease(8950, 9));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", 1, kBound));
  controllers_.setFirstUeIndex(9);
  ASSERT_TRUE(attaches(8951, 2));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF", 2, kBound));
  EXPECT_EQ(results<StackCfgCtrlLowerPB::RlcMacPhyReconfCnf>("STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF"),
            (std::vector<int>{NETWORKBUFFER::RESULT_SUCCESS, NETWORKBUFFER::RESULT_SUCCESS}));
  std::uint32_t ueIdx = 0;
  EXPECT_FALSE(controllers_.ueIndexOf(8950, ueIdx)) << "the released UE is forgotten";
}

// Every release the cell makes on its own takes the UE's tunnels at the relay with it. A UE
// holds a tunnel (E-RAB 5, the gone subscriber's SGW TEID 0x70000fa1) when a guard ends it
// ("guard-timeout-con" 20 s, as above): its set-up never completes, its re-establishment never
// completes, its RRC connection release comes alone, or it was handed in (its handover tunnel)
// and never came. The relay releases its tunnel and tells
// the data session control (the UE release completion); the next UE on the index gets its own
// tunnel set-up (before, "already holds bearer 5" and a failure completion) and its uplink
// reaches the SGW on its own TEID, never on the gone subscriber's.
enum class CellRelease { SetUpNeverCompletes, ReEstablishmentNeverCompletes, ConnectionReleaseAlone, HandInNeverComes };
struct CellReleaseCase {
  const char* name;
  CellRelease kind;
  const char* line;  // the guard's
};
void PrintTo(const CellReleaseCase& c, std::ostream* os) { *os << c.name; }
class CellcoreCellReleaseTest : public CellcoreUeLifecycleTest, public ::testing::WithParamInterface<CellReleaseCase> {
 protected:
  // The relay's tunnel set-up of E-RAB 5 (the handover form for a UE handed in, `handover`) for
  // the UE of `crnti` on `ueIdx`, first of its tunnels; its completion in `done`.
  bool tunnelSetUp(SimCtrl::DscRelayController& dsc, bool handover, std::uint32_t sgw, std::uint32_t ueIdx,
                   std::uint16_t crnti, std::uint32_t sgwTeid, SimCtrl::RelayCompletion& done) {
    GBL::IpAddressH sgwAddress{};
    sgwAddress.type = GBL::IpAddrType_IPv4;
    sgwAddress.in4Addr = sgw;
    GBL::RrcErbCfg erb{};
    erb.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
    bool sent = false;
    if (handover) {
      GBL::StackPsRelay_tunnelHoSetupReq ho{};
      ho.tunnelList.numBearers = 1;
      ho.tunnelList.bearer[0] = {5, sgwAddress, sgwTeid, erb, 0, 0};
      sent = dsc.send(named(ho, ueIdx, crnti));
    } else {
      GBL::StackPsRelay_tunnelSetupReq setup{};
      setup.tunnelList.numConfigs = 1;
      setup.tunnelList.config[0] = {5, sgwAddress, sgwTeid, 9, erb};
      sent = dsc.send(named(setup, ueIdx, crnti));
    }
    return sent && dsc.next(done, kBound) && done.kind == (handover ? "hoSetup" : "setup");
  }
  template <class Setup>
  static Setup const& named(Setup& setup, std::uint32_t ueIdx, std::uint16_t crnti) {
    setup.ueIdx = static_cast<std::uint8_t>(ueIdx);
    setup.crnti = crnti;
    setup.first = 1;
    return setup;
  }
};

TEST_P(CellcoreCellReleaseTest, TakesTheUesTunnelAndTheNextUeOnTheIndexRidesItsOwn) {
  const CellReleaseCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startEnb({{"/enb-internal/timers", {{"guard-timeout-con", "20"}}}}));
  controllers_.setBearerAfterSecurity(true);
  gtpusim::GtpuPeer sgw{upcoretest::testAddress(34), upcoretest::gtpuTestPort()};
  ASSERT_TRUE(sgw.ok());
  SimCtrl::DscRelayController dsc;
  ASSERT_TRUE(dsc.connect(e2etest::EnbServers::shared().controllerUrl, enb_.instance)) << dsc.lastError();
  constexpr std::uint32_t kIdx = 30;
  constexpr std::uint32_t kGoneSgwTeid = 0x70000fa1, kSgwTeid = 0x5a5a;
  std::uint16_t gone = 7000;
  const bool fresh = c.kind == CellRelease::SetUpNeverCompletes || c.kind == CellRelease::HandInNeverComes;
  SimCtrl::RelayCompletion done;
  if (c.kind == CellRelease::SetUpNeverCompletes) {
    ASSERT_TRUE(controllers_.publishLowerLayerSetup(gone, kIdx));  // its connection set-up never comes
    ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF", 1, kBound));
  } else if (c.kind == CellRelease::HandInNeverComes) {
    ASSERT_TRUE(controllers_.publishHandedIn(kIdx, gone, kKenb, false));  // the UE never arrives
    ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF", 1, kBound));
  } else {
    controllers_.setFirstUeIndex(kIdx);
    ASSERT_TRUE(attaches(gone, 1));
    ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", 1, kBound));  // whole
  }
  ASSERT_TRUE(tunnelSetUp(dsc, c.kind == CellRelease::HandInNeverComes, sgw.address(), kIdx, gone, kGoneSgwTeid, done));
  ASSERT_EQ(done.result, 0u) << done.text() << "\n" << linesOf("STCK_UPLN", {"user.err", "user.alert"});
  if (c.kind == CellRelease::ReEstablishmentNeverCompletes) {
    ASSERT_TRUE(publishLowerReestablishment(kIdx, gone, gone + 1));
    ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_MAC_REEST_CNF", 1, kBound));
    ++gone;
  } else if (c.kind == CellRelease::ConnectionReleaseAlone) {
    StackRrcUserPB::StackRrcUser_connRelease release;  // no lower-layer release follows it
    release.set_channelid(7);
    release.set_ueidx(kIdx);
    release.set_transactionid(1);
    release.set_redirectedcarrierinfopresent(0);
    release.set_cause(StackRrcUserPB::RrcReleaseCause_other);
    ASSERT_TRUE(link_.send("RRCUSER_CONNECTION_RELEASE_REQ", release.SerializeAsString()));
  }
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", 1, 2 * kBound)) << lastOf(enb_.logText(), 3000);
  EXPECT_TRUE(enb_.waitForLog(c.line, kBound)) << lastOf(enb_.logText(), 3000);
  // The data session control learns the bearers are gone.
  ASSERT_TRUE(dsc.next(done, kBound));
  EXPECT_EQ(done.text(), "ueRelease ue=30 result=0");
  EXPECT_TRUE(enb_.waitForLog("UE 30: its tunnels are freed with the UE the cell released (its guard ran out), their "
                              "release sent to upcore",
                              kBound));

  // The next UE on the index: its own tunnel, its data on its own TEID.
  controllers_.setFirstUeIndex(kIdx);
  const unsigned next = 7100;
  ASSERT_TRUE(attaches(next, fresh ? 1 : 2));
  std::uint32_t ueIdx = 0;
  ASSERT_TRUE(controllers_.ueIndexOf(next, ueIdx));
  ASSERT_EQ(ueIdx, kIdx);
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE",
                                   fresh ? 1 : 2, kBound));
  ASSERT_TRUE(tunnelSetUp(dsc, false, sgw.address(), kIdx, next, kSgwTeid, done));
  ASSERT_EQ(done.result, 0u) << done.text() << "\n" << linesOf("STCK_UPLN", {"user.err", "user.alert"});
  EXPECT_EQ(linesOf("STCK_UPLN", {"user.err"}).find("already holds bearer 5"), std::string::npos);

  gtpusim::Datagram up;
  ASSERT_TRUE(uplinkReaches(sgw, kIdx, SimCtrl::streamPacket(78), up)) << lastOf(upcoreLog(), 3000);
  EXPECT_EQ(teidOf(up), kSgwTeid) << "the next UE's uplink rode the gone subscriber's tunnel";
  EXPECT_TRUE(worksBothWays(next));
}

INSTANTIATE_TEST_SUITE_P(
    Guards, CellcoreCellReleaseTest,
    ::testing::Values(
        CellReleaseCase{"SetUpNeverCompletes", CellRelease::SetUpNeverCompletes,
                        "UE 30 (C-RNTI 7000) did not complete its set-up within 20 s: released (no RRCConnectionSetupComplete)"},
        CellReleaseCase{"ReEstablishmentNeverCompletes", CellRelease::ReEstablishmentNeverCompletes,
                        "UE 30 (C-RNTI 7001) did not complete its set-up within 20 s: released (no "
                        "RRCConnectionReestablishmentComplete)"},
        CellReleaseCase{"ConnectionReleaseAlone", CellRelease::ConnectionReleaseAlone,
                        "UE 30 (C-RNTI 7000) was not released within 20 s of its RRC connection release: released (no "
                        "RLC/MAC/PHY release)"},
        CellReleaseCase{"HandInNeverComes", CellRelease::HandInNeverComes,
                        "UE 30 (C-RNTI 7000) did not complete its set-up within 20 s: released (no "
                        "RRCConnectionReconfigurationComplete)"}),
    [](const ::testing::TestParamInfo<CellReleaseCase>& i) { return std::string(i.param.name); });

}  // namespace
