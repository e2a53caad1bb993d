// The relay through the cellcore program: once the environment controller has the stack
// started (against the layer-2/PHY simulator), the data session control's script of tunnel
// requests goes over nats-server to cellcore's relay, its GTP records cross the arena's
// rings to the user-plane side, another process (the real upcore, or the stand-in
// uplane_relay_sim), and the completions come back; a raw NATS subscriber counts one
// completion per request. cellcore and the controllers log in as their broker users; another
// component's tunnel setup on the relay subject is refused by the broker.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "cfgctrlLower.pb.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/system/utils/KeyValueSet.h"
#include "sim/controllers/ControllerLink.h"
#include "sim/controllers/DscRelayController.h"
#include "sim/controllers/EnvironmentController.h"
#include "sim/controllers/UeControllers.h"
#include "sim/controllers/tests/PsRelayScript.h"
#include "CellcoreOnStack.h"
#include "tests/support/NatsProxy.h"
#include "tests/support/TestSupport.h"
#include "upcore/testing/GtpPayloads.h"

namespace {

using namespace std::chrono_literals;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);

struct Peer {
  const char* name;
  const char* program;
};

class CellcoreRelayTest : public e2etest::CellcoreOnStack, public ::testing::WithParamInterface<Peer> {
 protected:
  void SetUp() override {
    prepare("tarvok-non-eeprom");
    // The UEs' radio configuration: the hand-ins that hold the relay's UE indexes need it.
    std::string error;
    ASSERT_TRUE(dsfixture::loadDefaultCellsAndUeConfig("test", &error)) << error;
    // What the relay reads besides: the cell's and the UEs' EGTP configuration.
    auto& dd = DistributedData::DataDistributionInterface::get();
    DistributedData::DDconnection* conn = dd.openConnection();
    static const char kNs[37] = "test";
    for (auto const& object : std::vector<std::pair<const char*, std::vector<std::pair<const char*, const char*>>>>{
             {"/enb-internal", {{"socket-interface", "lo"}}},
             // The UEs that hold the relay's indexes here have no radio: no set-up guard ends them.
             {"/enb-internal/timers", {{"guard-timeout-con", "0"}}},
             {"/enb-internal/egtp/ue-egtp-config[egtp-config-type='drbAm']", {{"egtp-config-type", "drbAm"}, {"delivery-order", "1"}}},
             {"/enb-internal/egtp/ue-egtp-config[egtp-config-type='drbUm']", {{"egtp-config-type", "drbUm"}, {"delivery-order", "0"}}}}) {
      GBL::KeyValueSet fields(object.second.size());
      for (auto const& leaf : object.second) (void)fields.bindString(leaf.first, leaf.second);
      EXPECT_EQ(dd.storeObject(*conn, kNs, object.first, fields), GBL::RESULT_SUCCESS) << object.first;
    }
    (void)dd.releaseConnection(conn);
    // upcore's own GTP-U address, the one cellcore gives its tunnels, on a free port.
    root_.writeScript("/bin/fprintenv", upcoretest::bootEnvironmentScript(enb_));
    launch({"--create"}, upcoretest::dotted(enb_));
  }
  void TearDown() override {
    if (uplane_) {
      (void)uplane_->signal(SIGTERM);
      (void)uplane_->waitExit(10s);
    }
    CellcoreOnStack::TearDown();
  }

  // The environment started by its controller, the stack up against the firmware, and the
  // user-plane side (the test's peer) on the rings the stack start laid out.
  void bringUpStackAndUserPlane() {
    ASSERT_TRUE(waitFor("environmentInit|channelId = 29")) << text();
    SimCtrl::EnvironmentController environment;
    ASSERT_TRUE(environment.connect(enbtest::sharedNats().urlFor("controller"), "test")) << environment.lastError();
    ASSERT_TRUE(startEnvironment(environment)) << text();
    ASSERT_TRUE(attachFirmware());
    ASSERT_EQ("ok", sim_->command("send 0 7014"));
    ASSERT_TRUE(waitFor(e2etest::kStackUpLine, std::chrono::seconds(60))) << text();
    uplane_ = std::make_unique<enbtest::PeerProcess>(
        GetParam().program, std::vector<std::string>{},
        std::vector<std::pair<std::string, std::string>>{{"UPCORE_SMALL_POOLS", "1"}, {"ENB_RT_CLAMP", "1"}});
  }

  // The controllers' own requests for the UE indexes the relay's requests name: the hand-in's
  // lower layers claim an index (the cell then takes the relay's tunnels there), the UE's
  // context release begins its release (the cell then takes its UE release). Each waits for
  // the firmware's confirm, which comes once the cell took the request: the relay's requests
  // come on a subject of their own.
  void startControllers() {
    ASSERT_TRUE(link_.connect(enbtest::sharedNats().urlFor("controller"), "test")) << link_.lastError();
    ASSERT_TRUE(controllers_.start());
  }
  bool claim(std::uint8_t ue) {
    const char* topic = "STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF";
    const std::size_t confirmed = controllers_.reports(topic).size();
    StackCfgCtrlLowerPB::RlcMacPhyHoSetupCnf cnf;
    return controllers_.publishHandedIn(ue, 0x100u + ue, std::string(32, '\x5a'), false,
                                        SimCtrl::UeControllers::kHandInLowerLayers) &&
           controllers_.waitFor(topic, confirmed + 1, kBound) && cnf.ParseFromString(controllers_.reports(topic).at(confirmed)) &&
           cnf.ueidx() == ue && cnf.result() == NETWORKBUFFER::RESULT_SUCCESS;
  }
  bool release(std::uint8_t ue) {
    const char* topic = "STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF";
    const std::size_t confirmed = controllers_.reports(topic).size();
    StackCfgCtrlLowerPB::StackRrcUser_rlcMacPhyReleaseCnf cnf;
    return controllers_.publishContextRelease(0x100u + ue, ue) && controllers_.waitFor(topic, confirmed + 1, kBound) &&
           cnf.ParseFromString(controllers_.reports(topic).at(confirmed)) && cnf.ueidx() == ue &&
           cnf.result() == NETWORKBUFFER::RESULT_SUCCESS;
  }
  relayscript::UeHolders holders() {
    return {[this](std::uint8_t ue) { return claim(ue); }, [this](std::uint8_t ue) { return release(ue); }};
  }

  static constexpr std::chrono::seconds kBound{30};
  std::uint32_t enb_ = upcoretest::testAddress(250);
  std::unique_ptr<enbtest::PeerProcess> uplane_;
  SimCtrl::ControllerLink link_;
  SimCtrl::UeControllers controllers_{link_};
};

TEST_P(CellcoreRelayTest, TheControllersScriptOfTunnelsGoesThroughCellcoreAndTheUserPlane) {
  ASSERT_TRUE(waitFor("Successfully started subscriptions for remote UPlane")) << text();
  // Every subject cellcore subscribes is one the broker's accounts know: a request of the
  // controllers (which no other component may send), or lifecycle and beacons. A new request
  // subscription fails here until the accounts' table has it.
  {
    std::set<std::string> known(enbtest::cellRequestTopics().begin(), enbtest::cellRequestTopics().end());
    known.insert({"Topic_LIFECYCLEMANAGEMENT", "TOPIC_BEACONS"});
    const std::string marker = "Successfully started extended subscription to <";
    std::string log = text();
    std::size_t subscriptions = 0;
    for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
      std::size_t start = at + marker.size();
      std::string subject = log.substr(start, log.find('>', start) - start);
      std::string topic = subject.substr(0, subject.find('.'));
      EXPECT_EQ(known.count(topic), 1u) << subject << " is not in tests/support/BrokerAccounts.cpp";
      ++subscriptions;
    }
    EXPECT_GE(subscriptions, 30u);
  }
  // The environment's channel takes requests once its reactor has started it.
  ASSERT_NO_FATAL_FAILURE(bringUpStackAndUserPlane());
  const std::string controllerUrl = enbtest::sharedNats().urlFor("controller");

  SimCtrl::DscRelayController dsc;
  ASSERT_TRUE(dsc.connect(controllerUrl, "test")) << dsc.lastError();
  relayscript::RawCompletionCounter raw;
  ASSERT_TRUE(raw.start(enbtest::sharedNats().port(), "test", enbtest::sharedNats().password("test")));
  // Strangers to the relay: a client without credentials is refused at connect; another
  // component's user (mgmtagent) may connect, but the broker refuses its tunnel setup, so the
  // cell never sees it (the script below would meet its completion, and the count would be off).
  SimCtrl::DscRelayController stranger;
  EXPECT_FALSE(stranger.connect(enbtest::sharedNats().plainUrl(), "test"));
  SimCtrl::DscRelayController intruder;
  ASSERT_TRUE(intruder.connect(enbtest::sharedNats().urlFor("mgmtagent"), "test")) << intruder.lastError();
  EXPECT_TRUE(intruder.send(relayscript::setupOf(9, {5}, true, upcoretest::testAddress(251))));
  ASSERT_NO_FATAL_FAILURE(startControllers());
  const unsigned requests =
      relayscript::runScript(dsc, upcoretest::testAddress(251), upcoretest::testAddress(252), holders());
  EXPECT_TRUE(raw.waitFor(requests, 30s));
  EXPECT_EQ(raw.count(), requests) << text();
}

// A broker that delivers every tunnel request twice (the controller's publication received
// twice), 16 UEs' set-ups at once, then 16 handover set-ups, then the set-up UEs' forwarding
// tunnels: each delivery is answered as the first one, once, with the first's success (no repeat
// is refused for the bearer the first set up, nor answered with a failure before or after it),
// and none is carried out twice (upcore confirms each once: no confirm the relay did not await).
TEST_P(CellcoreRelayTest, EveryTunnelSetUpDeliveredTwiceIsAnsweredAsTheFirstAndCarriedOutOnce) {
  ASSERT_TRUE(waitFor("Successfully started subscriptions for remote UPlane")) << text();
  ASSERT_NO_FATAL_FAILURE(bringUpStackAndUserPlane());
  enbtest::NatsProxy proxy;
  ASSERT_TRUE(proxy.start("127.0.0.1", enbtest::sharedNats().port())) << proxy.lastError();
  proxy.repeat("Topic_PSRELAY.>", enbtest::NatsProxy::kToServer, 2);
  SimCtrl::DscRelayController dsc;
  ASSERT_TRUE(dsc.connect(proxy.url(enbtest::sharedNats().urlFor("controller")), "test")) << dsc.lastError();
  const std::uint32_t sgw = upcoretest::testAddress(251);
  constexpr unsigned kUes = 16;
  ASSERT_NO_FATAL_FAILURE(startControllers());
  for (std::uint8_t ue = 1; ue <= 2 * kUes; ++ue) ASSERT_TRUE(claim(ue)) << unsigned{ue};
  for (std::uint8_t ue = 1; ue <= kUes; ++ue) ASSERT_TRUE(dsc.send(relayscript::setupOf(ue, {5}, true, sgw)));
  for (std::uint8_t ue = kUes + 1; ue <= 2 * kUes; ++ue) {
    GBL::StackPsRelay_tunnelHoSetupReq ho{};
    ho.ueIdx = ue;
    ho.first = 1;
    ho.tunnelList.numBearers = 1;
    ho.tunnelList.bearer[0] = {6, relayscript::ipv4(sgw), 0x3000u + ue, {}, 0, 0};
    ASSERT_TRUE(dsc.send(ho));
  }
  // Two completions of each UE, both the first's; the first answer may wait for a user plane
  // that is still starting.
  std::map<unsigned, std::vector<std::string>> answers;
  for (unsigned n = 0; n < 4 * kUes; ++n) {
    SimCtrl::RelayCompletion done;
    ASSERT_TRUE(dsc.next(done, std::chrono::seconds(60)))
        << n << " completions of " << 4 * kUes << ", " << proxy.seen("Topic_PSRELAY.>", enbtest::NatsProxy::kToServer)
        << " requests through the broker's proxy, " << proxy.acted() << " repeated\n"
        << text().substr(text().size() > 20000 ? text().size() - 20000 : 0);
    answers[done.ueIdx].push_back(done.text());
  }
  char teid[16];
  for (unsigned ue = 1; ue <= 2 * kUes; ++ue) {
    const bool handIn = ue > kUes;
    std::snprintf(teid, sizeof teid, "%x", handIn ? (6u << 16) + ue : (5u << 16) + ue);
    const std::string expected = std::string(handIn ? "hoSetup" : "setup") + " ue=" + std::to_string(ue) + " result=0 [" +
                                 (handIn ? "6:" : "5:") + teid + "]";
    EXPECT_EQ(answers[ue], (std::vector<std::string>{expected, expected})) << ue;
  }
  // The forwarding tunnels of the set-up UEs' bearer 5, each delivered twice too.
  for (std::uint8_t ue = 1; ue <= kUes; ++ue) {
    GBL::StackPsRelay_tunnelDataFwdSetupReq_t fwd{};
    fwd.ueIdx = ue;
    fwd.tunnelList.numBearers = 1;
    fwd.tunnelList.bearer[0].bearerId = 5;
    fwd.tunnelList.bearer[0].gtpFwdInfo.presence = GBL::kFwdDlPresent | GBL::kFwdUlPresent;
    fwd.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo = {relayscript::ipv4(upcoretest::testAddress(252)), 0x7700u + ue};
    fwd.tunnelList.bearer[0].gtpFwdInfo.ulGtpFwdInfo = {relayscript::ipv4(upcoretest::testAddress(252)), 0x7800u + ue};
    ASSERT_TRUE(dsc.send(fwd));
  }
  std::map<unsigned, std::vector<std::string>> forwarded;
  for (unsigned n = 0; n < 2 * kUes; ++n) {
    SimCtrl::RelayCompletion done;
    ASSERT_TRUE(dsc.next(done, std::chrono::seconds(60)))
        << n << " forwarding completions of " << 2 * kUes << "\n"
        << text().substr(text().size() > 20000 ? text().size() - 20000 : 0);
    forwarded[done.ueIdx].push_back(done.text());
  }
  for (unsigned ue = 1; ue <= kUes; ++ue) {
    const std::string expected = "fwdSetup ue=" + std::to_string(ue) + " result=0";
    EXPECT_EQ(forwarded[ue], (std::vector<std::string>{expected, expected})) << ue;
  }
  EXPECT_EQ(count("already holds bearer"), 0u) << text();
  EXPECT_EQ(count("not expected in this state"), 0u) << text();
  EXPECT_EQ(count("came again, with none between: answered as the first"), 3 * kUes) << text();
}

// The relay's set-ups on an index no UE has held since cellcore started, as on one a UE held
// and left: each is refused by the cell with its table's line and answered at once with its
// failure completion (a tunnel bound there would belong to nobody); a set-up on an index a UE
// holds goes on to the user plane and is carried out.
TEST_P(CellcoreRelayTest, TheRelaysSetUpsOnAnIndexWithoutAUeAreRefusedWithTheirFailureCompletions) {
  ASSERT_TRUE(waitFor("Successfully started subscriptions for remote UPlane")) << text();
  ASSERT_NO_FATAL_FAILURE(bringUpStackAndUserPlane());
  ASSERT_NO_FATAL_FAILURE(startControllers());
  SimCtrl::DscRelayController dsc;
  ASSERT_TRUE(dsc.connect(enbtest::sharedNats().urlFor("controller"), "test")) << dsc.lastError();
  const std::uint32_t sgw = upcoretest::testAddress(251);
  constexpr std::uint8_t kReleased = 30;
  ASSERT_TRUE(claim(kReleased));
  ASSERT_TRUE(release(kReleased));
  const auto handover = [&](std::uint8_t ue) {
    GBL::StackPsRelay_tunnelHoSetupReq ho{};
    ho.ueIdx = ue;
    ho.crnti = 0x100u + ue;
    ho.first = 1;
    ho.tunnelList.numBearers = 1;
    ho.tunnelList.bearer[0] = {6, relayscript::ipv4(sgw), 0x3000u + ue, {}, 1, 0};
    return ho;
  };
  const auto forwarding = [&](std::uint8_t ue) {
    GBL::StackPsRelay_tunnelDataFwdSetupReq_t fwd{};
    fwd.ueIdx = ue;
    fwd.tunnelList.numBearers = 1;
    fwd.tunnelList.bearer[0].bearerId = 5;
    fwd.tunnelList.bearer[0].gtpFwdInfo.presence = GBL::kFwdDlPresent;
    fwd.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo = {relayscript::ipv4(upcoretest::testAddress(252)), 0x7700u + ue};
    return fwd;
  };
  for (const std::uint8_t ue : {std::uint8_t{20}, kReleased}) {
    const std::string index = "UE index " + std::to_string(ue) + " (no C-RNTI) is free: ";
    const std::string named = ", refused for C-RNTI " + std::to_string(0x100u + ue);
    const struct {
      std::function<bool()> send;
      std::string completion, line;
    } cases[] = {
        {[&] { return dsc.send(relayscript::setupOf(ue, {5}, true, sgw)); }, "setup ue=" + std::to_string(ue) + " result=1",
         "caviumHandleTunnelSetupRequest: " + index + "the index holds no UE" + named},
        {[&] { return dsc.send(handover(ue)); }, "hoSetup ue=" + std::to_string(ue) + " result=1",
         "caviumHandleTunnelHoSetupRequest: " + index + "no hand-in claimed the index" + named},
        {[&] { return dsc.send(forwarding(ue)); }, "fwdSetup ue=" + std::to_string(ue) + " result=1",
         "caviumHandleTunnelDataFwdSetupRequest: " + index + "the index holds no UE, refused"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.line);
      ASSERT_TRUE(c.send()) << dsc.lastError();
      SimCtrl::RelayCompletion done;
      ASSERT_TRUE(dsc.next(done, std::chrono::seconds(60))) << text();
      EXPECT_EQ(done.text(), c.completion);
      EXPECT_TRUE(waitFor(c.line)) << text();
    }
  }
  // The same set-up on an index a UE holds: carried out by the user plane.
  ASSERT_TRUE(claim(21));
  ASSERT_TRUE(dsc.send(relayscript::setupOf(21, {5}, true, sgw)));
  SimCtrl::RelayCompletion done;
  ASSERT_TRUE(dsc.next(done, std::chrono::seconds(60))) << text();
  EXPECT_EQ(done.text(), "setup ue=21 result=0 [5:50015]") << text();
}

INSTANTIATE_TEST_SUITE_P(UserPlanes, CellcoreRelayTest,
                         ::testing::Values(Peer{"StandIn", UPLANE_RELAY_SIM_PROGRAM}, Peer{"Upcore", UPCORE_PROGRAM}),
                         [](::testing::TestParamInfo<Peer> const& p) { return std::string(p.param.name); });

}  // namespace
