// The cell through the loss of one of its cores, as an operator meets it: cellcore, upcore
// (core 1) and l2phy_sim (core 2, the firmware) of one eNB, UEs attached by the controllers'
// rules with a tunnel; then upcore or the firmware is killed by its process id (SIGKILL) and
// started again on the same arena; the firmware also at once, its DrvInitCompleteInd long
// before the statistics rounds could tell it lost (60 rounds are set for that case).
//
// The loss is seen in the statistics rounds the core no longer answers, or in the DrvInitCompleteInd
// of a firmware started again after the stack was up: the environment reports not ready,
// every UE is reported lost ("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND") and its index and
// tunnels go. Once the core is back the environment reports ready, the cell is
// set up again as at start, and new UEs attach and carry signalling both ways: also on the
// indexes of the lost UEs (the firmware's case here; upcore's in CellcoreUpcoreRestartTest
// below, with data bearers, upcore started again at once or held up past the rounds; in the
// killed case here the new UEs take new indexes and a tunnel is set up again on a lost one's).

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cfgctrlLower.pb.h"
#include "dscRrc.pb.h"
#include "sim/controllers/CellConfigController.h"
#include "sim/controllers/DscRelayController.h"
#include "sim/controllers/EnvironmentController.h"
#include "sim/controllers/UeControllers.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/TestSupport.h"
#include "PeerFaults.h"
#include "TwoEnbs.h"

namespace {

using namespace std::chrono_literals;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
constexpr auto kBound = 60s;
constexpr unsigned kUes = 4;
constexpr std::uint32_t kSgwTeid = 0x5000;

struct Loss {
  const char* name;
  bool firmware;          // core 2; else upcore (core 1)
  bool restartAtOnce;     // started again before the watch can tell it lost
  unsigned times = 1;     // upcore: losses in a row
  bool heldUp = false;    // upcore: stopped (SIGSTOP) past the rounds and let go on, not killed
};

class CellcoreCoreLossTest : public ::testing::TestWithParam<Loss> {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);  // a command to a killed firmware must not end the test
    if (GetParam().restartAtOnce) enb_.settings.push_back({"ENB_CORE_LOST_ROUNDS", "60"});
    std::vector<dsfixture::FixtureObject> objects = objects_;
    // Its UEs stay half set up (no security) through the losses: no guard, unless a test stores one.
    objects.insert(objects.begin(), {e2etest::kOnePpsNotRequired, e2etest::kNoSetUpGuard});
    ASSERT_TRUE(enb_.prepareBoard(objects)) << enb_.error;
    ASSERT_TRUE(enb_.start()) << enb_.error;
    ASSERT_EQ(enb_.sim->command("stats 1"), "ok");
    const std::string url = e2etest::EnbServers::shared().controllerUrl;
    ASSERT_TRUE(environment_.connect(url, enb_.instance)) << environment_.lastError();
    ASSERT_TRUE(cellControl_.connect(url, enb_.instance)) << cellControl_.lastError();
    ASSERT_TRUE(link_.connect(url, enb_.instance)) << link_.lastError();
    ASSERT_TRUE(controllers_.start());
    ASSERT_TRUE(dsc_.connect(url, enb_.instance)) << dsc_.lastError();
  }
  void TearDown() override {
    enb_.stop();
    EXPECT_EQ(enb_.cellcoreStatus, 0) << tail();
  }

  // The lines of cellcore's log that tell its course: the environment's states and reports,
  // the stack's loss and return, errors.
  std::string tail() const {
    std::istringstream all(enb_.logText());
    std::string out, line;
    for (unsigned n = 0; std::getline(all, line) && n < 400;) {
      for (const char* mark : {"CHG STA", "user.err", "user.alert", "user.crit", "sendStatus", "lost", "again"}) {
        if (line.find(mark) == std::string::npos) continue;
        out += line.substr(0, 300) + "\n";
        ++n;
        break;
      }
    }
    return out;
  }
  // A state report of the environment that says `ready` (those before it, the start-up's and
  // the start responses, are passed over).
  bool stateReported(bool ready) { return e2etest::environmentStateReported(environment_, ready, kBound); }
  // The cell configuration control's set-up, confirmed with success.
  ::testing::AssertionResult cellSetUp() { return e2etest::cellSetUpConfirmed(cellControl_, kBound); }
  // `count` scripted UEs from C-RNTI `first` attach by the rules; `setups` set-up completes
  // in all once they did.
  ::testing::AssertionResult attach(unsigned first, std::size_t setups, unsigned count = kUes) {
    const std::string answer = enb_.sim->command("ue many " + std::to_string(first) + " " + std::to_string(count));
    if (answer != "ok " + std::to_string(count)) return ::testing::AssertionFailure() << "ue many: " << answer;
    if (!controllers_.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", setups, kBound)) {
      return ::testing::AssertionFailure() << controllers_.reports("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE").size() << " of "
                                           << setups << " set-up completes\n" << tail();
    }
    return ::testing::AssertionSuccess();
  }
  std::uint32_t ueIndexOf(unsigned crnti) {
    std::uint32_t ueIdx = 0;
    EXPECT_TRUE(controllers_.ueIndexOf(crnti, ueIdx)) << crnti;
    return ueIdx;
  }
  // A NAS message down to the UE through upcore and core 2, one up from it to the controller.
  ::testing::AssertionResult worksBothWays(unsigned crnti) {
    const std::uint32_t ueIdx = ueIndexOf(crnti);
    const std::string nas("\x07\x61\x43\x21", 4);
    if (!controllers_.publishDlNas(ueIdx, 1, nas)) return ::testing::AssertionFailure() << "DL NAS not published";
    const std::string c = std::to_string(crnti);
    std::string dl;
    for (auto until = std::chrono::steady_clock::now() + kBound; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(50ms)) {
      if ((dl = enb_.sim->command("ue dlnas " + c)).rfind("ok 1 07614321", 0) == 0) break;
    }
    if (dl.rfind("ok 1 07614321", 0) != 0) return ::testing::AssertionFailure() << "UE " << c << " downlink: " << dl << "\n" << tail();
    // A fresh UE's first uplink message may not come through (e2etest::sentUntilSeen).
    std::size_t before = 0;
    const bool came = e2etest::sentUntilSeen(
        [&] {
          before = controllers_.reports("DSC_RRC_UL_INFORMATION_TRANSFER").size();
          return enb_.sim->command("ue nas " + c + " 1 6") == "ok";
        },
        [&] { return controllers_.reports("DSC_RRC_UL_INFORMATION_TRANSFER").size() > before; }, 2s, kBound);
    if (!came) return ::testing::AssertionFailure() << "UE " << c << ": no uplink NAS\n" << tail();
    DscRRCPB::StackRrcUser_ulInfoTx up;
    if (!up.ParseFromString(controllers_.reports("DSC_RRC_UL_INFORMATION_TRANSFER").back()) || up.ueid().ueidx() != ueIdx) {
      return ::testing::AssertionFailure() << "uplink NAS of another UE";
    }
    return ::testing::AssertionSuccess();
  }
  // A tunnel of E-RAB 5 for `ueIdx` towards an SGW address; its completion's result.
  unsigned tunnel(std::uint32_t ueIdx) {
    if (!dsc_.send(tunnelRequest(ueIdx))) return 99;
    // Completions of releases the cell ran by itself may come first.
    for (SimCtrl::RelayCompletion done; dsc_.next(done, kBound);) {
      if (done.kind == "setup") return done.result;
      otherCompletions_.push_back(done.text());
    }
    return 99;
  }
  // Named by the C-RNTI of the UE the rules set up on `ueIdx` (the cell takes a tunnel for the UE
  // it names).
  GBL::StackPsRelay_tunnelSetupReq tunnelRequest(std::uint32_t ueIdx) const {
    GBL::StackPsRelay_tunnelSetupReq setup{};
    setup.ueIdx = static_cast<std::uint8_t>(ueIdx);
    std::uint32_t crnti = 0;
    (void)controllers_.crntiOf(ueIdx, crnti);
    setup.crnti = static_cast<std::uint16_t>(crnti);
    setup.first = 1;
    setup.tunnelList.numConfigs = 1;
    GBL::IpAddressH sgw{};
    sgw.type = GBL::IpAddrType_IPv4;
    sgw.in4Addr = upcoretest::testAddress(63);
    setup.tunnelList.config[0] = {5, sgw, kSgwTeid + ueIdx, 9, {}};
    setup.tunnelList.config[0].rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
    return setup;
  }
  // The UE indexes reported lost so far.
  std::set<unsigned> lostUes() const {
    std::set<unsigned> out;
    for (const std::string& body : controllers_.reports("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND")) {
      StackCfgCtrlLowerPB::StackRrcUser_radioLinkfailureInd rlf;
      if (rlf.ParseFromString(body)) out.insert(rlf.ueidx());
    }
    return out;
  }
  void kill(pid_t pid) { ASSERT_EQ(::kill(pid, SIGKILL), 0); }
  // None of the relay's lines of a tunnel entry left behind or a confirm out of turn.
  void expectNoRelayFault() const {
    const std::string log = enb_.logText();
    for (const char* fault : {"already holds bearer", "Unexpected tunnel state", "Not expecting gtpSetupCnf"}) {
      EXPECT_EQ(log.find(fault), std::string::npos) << fault;
    }
  }
  // Until the firmware has counted a statistics collection (both cores answered a round), at
  // most kBound.
  void waitForAStatisticsRound() {
    for (auto until = std::chrono::steady_clock::now() + kBound;
         enb_.sim->command("statscount").rfind("ok 0", 0) == 0 && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(100ms);
    }
  }

  std::vector<dsfixture::FixtureObject> objects_;  // stored over the default cell before the start
  e2etest::Enb enb_{"coreloss", 101, 71};
  SimCtrl::EnvironmentController environment_;
  SimCtrl::CellConfigController cellControl_;
  SimCtrl::ControllerLink link_;
  SimCtrl::UeControllers controllers_{link_};
  SimCtrl::DscRelayController dsc_;
  std::vector<std::string> otherCompletions_;
};

TEST_P(CellcoreCoreLossTest, EveryUeIsReportedLostAndTheCellComesBackForNewUes) {
  // At start: ready, the cell set up, four UEs attached with signalling both ways, the first
  // with a tunnel.
  ASSERT_TRUE(environment_.start(9));
  ASSERT_TRUE(stateReported(true)) << tail();
  ASSERT_TRUE(cellSetUp());
  ASSERT_TRUE(attach(5000, kUes));
  std::set<unsigned> attached;
  for (unsigned c = 5000; c < 5000 + kUes; ++c) attached.insert(ueIndexOf(c));
  ASSERT_EQ(attached.size(), kUes);
  ASSERT_TRUE(worksBothWays(5000));
  const std::uint32_t first = ueIndexOf(5000);
  ASSERT_EQ(tunnel(first), 0u) << tail();
  // Both cores answered a statistics round: the firmware counts its collections.
  waitForAStatisticsRound();
  ASSERT_EQ(enb_.sim->command("statscount").rfind("ok 0 ", 0), std::string::npos);

  if (GetParam().firmware) {
    kill(enb_.sim->pid());
    enb_.sim.reset();  // reaped
    if (GetParam().restartAtOnce) {
      ASSERT_TRUE(enb_.restartFirmware()) << enb_.error;
    }
  } else {
    kill(enb_.upcore->pid());
    EXPECT_NE(enb_.upcore->waitExit(20s), -1);
  }

  // Lost: not ready for broadcast, every UE reported lost, the tunnels released in upcore when
  // it lives on.
  EXPECT_TRUE(stateReported(false)) << tail();
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", kUes, kBound)) << tail();
  EXPECT_EQ(lostUes(), attached);
  if (GetParam().firmware) {
    SimCtrl::RelayCompletion released;
    ASSERT_TRUE(dsc_.next(released, kBound)) << tail();
    EXPECT_EQ(released.text(), "ueRelease ue=" + std::to_string(first) + " result=0");
  }

  // Back: ready, the cell set up again, new UEs attach and work both ways.
  if (GetParam().restartAtOnce) {
    EXPECT_EQ(enb_.logText().find("statistics rounds in a row"), std::string::npos) << "the watch told the loss\n" << tail();
  }
  if (GetParam().firmware) {
    if (!GetParam().restartAtOnce) {
      ASSERT_TRUE(enb_.restartFirmware()) << enb_.error;
    }
    controllers_.setFirstUeIndex(*attached.begin());  // the lost UEs' indexes again
  } else {
    ASSERT_TRUE(enb_.startUpcore()) << enb_.error;
  }
  EXPECT_TRUE(stateReported(true)) << tail();
  ASSERT_TRUE(cellSetUp());
  ASSERT_TRUE(attach(6000, 2 * kUes));
  std::set<unsigned> again;
  for (unsigned c = 6000; c < 6000 + kUes; ++c) again.insert(ueIndexOf(c));
  if (GetParam().firmware) {
    EXPECT_EQ(again, attached);
  }
  for (unsigned c = 6000; c < 6000 + kUes; ++c) EXPECT_TRUE(worksBothWays(c)) << c;
  if (!GetParam().firmware) {
    // The lost UE's index holds no UE: a tunnel set-up for it would be held by nobody.
    EXPECT_EQ(tunnel(first), 1u) << "a tunnel for an index whose UE went with upcore\n" << tail();
    EXPECT_TRUE(enb_.waitForLog("UE index " + std::to_string(first) +
                                    " holds no UE since its UE went with a lost core: the tunnel set-up is refused",
                                kBound));
  }
  EXPECT_EQ(lostUes().size(), kUes) << "no UE lost after the core came back";
  EXPECT_EQ(controllers_.failures(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Core, CellcoreCoreLossTest,
                         ::testing::Values(Loss{"UpcoreKilled", false, false}, Loss{"FirmwareKilled", true, false},
                                           Loss{"FirmwareRestartedAtOnce", true, true}),
                         [](::testing::TestParamInfo<Loss> const& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// upcore started again at once by its pid (as a supervisor brings a crashed one back), once or
// three times in a row, with 60 statistics rounds set, so that only its start count can tell
// it; or held up (SIGSTOP) past the 5 rounds and let go on (SIGCONT). Each time every UE is
// reported lost, the environment reports not ready and ready again, the cell is set up again,
// and new UEs on the lost UEs' indexes attach with their data bearers accepted and carry
// signalling both ways; a lost UE's index takes a tunnel again.
class CellcoreUpcoreRestartTest : public CellcoreCoreLossTest {
 protected:
  // The data bearers of the UEs from C-RNTI `first` are accepted by every layer (their PDCP
  // reconfiguration confirms, of `confirms` in all, say success).
  ::testing::AssertionResult bearersAccepted(unsigned first, std::size_t confirms) {
    if (!controllers_.waitFor("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", confirms, kBound)) {
      return ::testing::AssertionFailure() << controllers_.reports("STCK_CFG_CTRL_PDCP_RECONFIG_CNF").size() << " of "
                                           << confirms << " PDCP reconfiguration confirms\n" << tail();
    }
    std::set<unsigned> wanted;
    for (unsigned c = first; c < first + kUes; ++c) wanted.insert(ueIndexOf(c));
    std::set<unsigned> accepted;
    for (std::string const& body : controllers_.reports("STCK_CFG_CTRL_PDCP_RECONFIG_CNF")) {
      StackCfgCtrlLowerPB::StackRrcUser_pdcpReconfCnf cnf;
      if (!cnf.ParseFromString(body) || wanted.count(cnf.ueidx()) == 0) continue;
      if (cnf.result() != NETWORKBUFFER::RESULT_SUCCESS) {
        return ::testing::AssertionFailure() << "UE " << cnf.ueidx() << ": its data bearer refused\n" << upcoreLog();
      }
      accepted.insert(cnf.ueidx());
    }
    if (accepted != wanted) return ::testing::AssertionFailure() << accepted.size() << " of " << kUes << " bearers confirmed";
    return ::testing::AssertionSuccess();
  }
  // Ready, the cell set up, kUes UEs from C-RNTI 5000 attached on the indexes from 0: into
  // `attached`, their indexes.
  void cellWithUes(std::set<unsigned>& attached) {
    ASSERT_TRUE(environment_.start(9));
    ASSERT_TRUE(stateReported(true)) << tail();
    ASSERT_TRUE(cellSetUp());
    controllers_.setFirstUeIndex(0);
    ASSERT_TRUE(attach(5000, kUes));
    for (unsigned c = 5000; c < 5000 + kUes; ++c) attached.insert(ueIndexOf(c));
  }
  std::string upcoreLog() const {
    const std::string all = enbtest::readFile(enb_.root.pathOf("/var/log/upcore.log"));
    return all.substr(all.size() > 3000 ? all.size() - 3000 : 0);
  }
};

TEST_P(CellcoreUpcoreRestartTest, EveryUeIsReportedLostAndNewUesOnTheirIndexesGetTheirBearers) {
  controllers_.setBearerOnConnect(true);
  std::set<unsigned> attached;
  ASSERT_NO_FATAL_FAILURE(cellWithUes(attached));
  ASSERT_TRUE(bearersAccepted(5000, kUes));
  ASSERT_TRUE(worksBothWays(5000));
  const std::uint32_t first = ueIndexOf(5000);
  ASSERT_EQ(tunnel(first), 0u) << tail();
  waitForAStatisticsRound();

  for (unsigned time = 1; time <= GetParam().times; ++time) {
    SCOPED_TRACE("loss " + std::to_string(time));
    const std::size_t lostBefore = controllers_.reports("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND").size();
    if (GetParam().heldUp) {
      ASSERT_EQ(::kill(enb_.upcore->pid(), SIGSTOP), 0);
    } else {
      kill(enb_.upcore->pid());
      EXPECT_NE(enb_.upcore->waitExit(20s), -1);
      ASSERT_TRUE(enb_.startUpcore()) << enb_.error;  // at once, on the same arena
    }
    // Every UE reported lost, the stack down.
    EXPECT_TRUE(stateReported(false)) << tail();
    ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", lostBefore + kUes, kBound)) << tail();
    std::set<unsigned> lostNow;
    const auto reports = controllers_.reports("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND");
    for (std::size_t i = lostBefore; i < reports.size(); ++i) {
      StackCfgCtrlLowerPB::StackRrcUser_radioLinkfailureInd rlf;
      if (rlf.ParseFromString(reports[i])) lostNow.insert(rlf.ueidx());
    }
    EXPECT_EQ(lostNow, attached);
    if (GetParam().heldUp) {
      ASSERT_EQ(::kill(enb_.upcore->pid(), SIGCONT), 0);
    }
    if (GetParam().restartAtOnce) {
      EXPECT_EQ(enb_.logText().find("statistics rounds in a row"), std::string::npos) << "the rounds told the loss\n" << tail();
    }

    // Back: ready, the cell set up again; new UEs on the lost indexes, with their bearers.
    EXPECT_TRUE(stateReported(true)) << tail();
    ASSERT_TRUE(cellSetUp());
    const unsigned crnti = 6000 + 10 * time;
    controllers_.setFirstUeIndex(*attached.begin());
    ASSERT_TRUE(attach(crnti, (time + 1) * kUes));
    std::set<unsigned> again;
    for (unsigned c = crnti; c < crnti + kUes; ++c) again.insert(ueIndexOf(c));
    EXPECT_EQ(again, attached);
    EXPECT_TRUE(bearersAccepted(crnti, (time + 1) * kUes));
    for (unsigned c = crnti; c < crnti + kUes; ++c) EXPECT_TRUE(worksBothWays(c)) << c;
    otherCompletions_.clear();
    EXPECT_EQ(tunnel(first), 0u) << "a lost UE's index takes a tunnel again\n" << tail() << upcoreLog();
    // upcore held up still held the lost UE's tunnels: released there as a UE release; a new
    // upcore may hold tunnels set up after its start, before the rounds read its start count:
    // they are released there the same way.
    EXPECT_EQ(otherCompletions_, std::vector<std::string>{"ueRelease ue=" + std::to_string(first) + " result=0"});
  }
  EXPECT_EQ(controllers_.reports("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND").size(), GetParam().times * kUes)
      << "no UE lost after upcore came back";
  EXPECT_EQ(controllers_.failures(), 0u);
}

// upcore killed and started again at once while the data session control sets a tunnel up for
// each of the four UEs: the set-ups that reach the new upcore before the statistics round has
// read its start count are taken there (result 0); those that come after the UEs were dropped
// are refused (the index holds no UE). Either way, once the cell is back, new UEs on the same
// indexes get their tunnels towards the same SGW TEIDs: nothing of the dropped UEs is left in
// the new upcore or in the relay.
class CellcoreUpcoreRestartSetUpsTest : public CellcoreUpcoreRestartTest {};

TEST_P(CellcoreUpcoreRestartSetUpsTest, TunnelsSetUpAcrossTheRestartAreNotHeldForEver) {
  std::set<unsigned> attached;
  ASSERT_NO_FATAL_FAILURE(cellWithUes(attached));
  ASSERT_EQ(attached.size(), kUes);
  waitForAStatisticsRound();

  kill(enb_.upcore->pid());
  EXPECT_NE(enb_.upcore->waitExit(20s), -1);
  ASSERT_TRUE(enb_.startUpcore()) << enb_.error;  // at once, on the same arena
  for (unsigned ueIdx : attached) ASSERT_TRUE(dsc_.send(tunnelRequest(ueIdx)));
  std::string results;
  unsigned taken = 0;
  for (SimCtrl::RelayCompletion done; std::count(results.begin(), results.end(), ':') < static_cast<long>(kUes);) {
    ASSERT_TRUE(dsc_.next(done, kBound)) << results << "\n" << tail();
    if (done.kind != "setup") continue;
    results += " " + std::to_string(done.ueIdx) + ":" + std::to_string(done.result);
    if (done.result == 0) ++taken;
  }
  RecordProperty("setUpsTakenByTheNewUpcore", static_cast<int>(taken));

  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", kUes, kBound)) << tail();
  EXPECT_EQ(lostUes(), attached);
  EXPECT_TRUE(stateReported(true)) << tail();
  ASSERT_TRUE(cellSetUp());
  controllers_.setFirstUeIndex(*attached.begin());
  ASSERT_TRUE(attach(6000, 2 * kUes));
  std::set<unsigned> again;
  for (unsigned c = 6000; c < 6000 + kUes; ++c) again.insert(ueIndexOf(c));
  ASSERT_EQ(again, attached);
  for (unsigned ueIdx : attached) {
    EXPECT_EQ(tunnel(ueIdx), 0u) << "UE " << ueIdx << " (set-ups across the restart:" << results << ")\n"
                                 << tail() << upcoreLog();
  }
  expectNoRelayFault();
  EXPECT_TRUE(worksBothWays(6000));
  EXPECT_EQ(controllers_.failures(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Upcore, CellcoreUpcoreRestartSetUpsTest,
                         ::testing::Values(Loss{"StartedAgainAtOnce", false, true, 1, false}),
                         [](::testing::TestParamInfo<Loss> const& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(Upcore, CellcoreUpcoreRestartTest,
                         ::testing::Values(Loss{"StartedAgainAtOnce", false, true, 1, false},
                                           Loss{"StartedAgainAtOnceThreeTimes", false, true, 3, false},
                                           Loss{"HeldUpPastTheRounds", false, false, 1, true}),
                         [](::testing::TestParamInfo<Loss> const& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// The firmware lost with 64 UEs holding a tunnel each (E-RAB 5): started again at once, or held
// up (SIGSTOP) past the rounds and let go on (SIGCONT). At the loss each UE's tunnels are freed
// and their release sent to upcore, without waiting for upcore's answers (a full ring may lose
// them): the data session control hears one UE release completion per UE. Once the cell is set
// up again, a new UE on each of the 64 indexes gets its tunnel of E-RAB 5; upcore's late
// answers change nothing and write no error.
class CellcoreFirmwareLossTunnelsTest : public CellcoreCoreLossTest {
 protected:
  static constexpr unsigned kAll = 64;
  CellcoreFirmwareLossTunnelsTest() {
    objects_ = {{"/enb/cu-cell-list/cell[local-cell-id='1']/cell-access", {{"max-ues-served", "64"}}},
                // No UE of this test is released for the time its set-up takes on a loaded machine.
                {"/enb-internal/timers", {{"guard-timeout-con", "250"}}}};
  }
  // A tunnel for each of the 64 UEs from C-RNTI `first`: the UE indexes whose result was not
  // 0, with it ("" when every tunnel was set up).
  std::string tunnelsRefused(unsigned first) {
    std::string refused;
    for (unsigned c = first; c < first + kAll; ++c) {
      const std::uint32_t ueIdx = ueIndexOf(c);
      const unsigned result = tunnel(ueIdx);
      if (result != 0) refused += " " + std::to_string(ueIdx) + ":" + std::to_string(result);
    }
    return refused;
  }
  // The UE release completions among the other completions, one text each, in order.
  std::multiset<std::string> releases() {
    std::multiset<std::string> out;
    for (std::string const& t : otherCompletions_) {
      if (t.rfind("ueRelease ", 0) == 0) out.insert(t);
    }
    return out;
  }
};

TEST_P(CellcoreFirmwareLossTunnelsTest, EveryIndexTakesATunnelAgainWhateverUpcoreAnswers) {
  ASSERT_TRUE(environment_.start(9));
  ASSERT_TRUE(stateReported(true)) << tail();
  ASSERT_TRUE(cellSetUp());
  controllers_.setFirstUeIndex(0);
  ASSERT_TRUE(attach(5000, kAll, kAll));
  std::set<unsigned> attached;
  for (unsigned c = 5000; c < 5000 + kAll; ++c) attached.insert(ueIndexOf(c));
  ASSERT_EQ(attached.size(), kAll);
  ASSERT_EQ(tunnelsRefused(5000), "") << tail();
  waitForAStatisticsRound();

  if (GetParam().heldUp) {
    ASSERT_EQ(::kill(enb_.sim->pid(), SIGSTOP), 0);
  } else {
    kill(enb_.sim->pid());
    enb_.sim.reset();  // reaped
    ASSERT_TRUE(enb_.restartFirmware()) << enb_.error;
  }
  EXPECT_TRUE(stateReported(false)) << tail();
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", kAll, kBound)) << tail();
  EXPECT_EQ(lostUes(), attached);
  if (GetParam().heldUp) {
    ASSERT_EQ(::kill(enb_.sim->pid(), SIGCONT), 0);
  }
  // One UE release completion for each UE, whatever upcore answered.
  std::multiset<std::string> expected;
  for (unsigned ueIdx : attached) expected.insert("ueRelease ue=" + std::to_string(ueIdx) + " result=0");
  for (SimCtrl::RelayCompletion done; releases().size() < kAll && dsc_.next(done, kBound);) {
    otherCompletions_.push_back(done.text());
  }
  EXPECT_EQ(releases(), expected);

  // Back: the cell set up again, new UEs on the lost UEs' indexes, each with its tunnel.
  EXPECT_TRUE(stateReported(true)) << tail();
  ASSERT_TRUE(cellSetUp());
  controllers_.setFirstUeIndex(0);
  ASSERT_TRUE(attach(6000, 2 * kAll, kAll));
  std::set<unsigned> again;
  for (unsigned c = 6000; c < 6000 + kAll; ++c) again.insert(ueIndexOf(c));
  EXPECT_EQ(again, attached);
  otherCompletions_.clear();
  EXPECT_EQ(tunnelsRefused(6000), "") << tail();
  EXPECT_TRUE(otherCompletions_.empty()) << "a completion nobody asked for: " << otherCompletions_.front();
  expectNoRelayFault();
  EXPECT_TRUE(worksBothWays(6000));
  EXPECT_EQ(controllers_.failures(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Firmware, CellcoreFirmwareLossTunnelsTest,
                         ::testing::Values(Loss{"RestartedAtOnce", true, true}, Loss{"HeldUpPastTheRounds", true, false, 1, true}),
                         [](::testing::TestParamInfo<Loss> const& p) { return std::string(p.param.name); });

}  // namespace
