// The firmware restarted fast, many times in a row, through the real programs (cellcore on the
// simulated board, the real upcore, l2phy_sim --core2): in each round 64 new UEs attach by the
// controllers' rules (set-up, security with the ciphering after the complete, the first data
// bearer) and each gets its tunnel; the firmware is then killed by its process id and started
// again at once on the same arena. Every UE is reported lost; the cell comes back, is set up
// again, and the next round's 64 UEs all complete their set-up. ENB_FIRMWARE_RESTARTS sets the
// rounds (8 unless set).
//
// What this found: no message was lost. Now and then (one UE in several hundred, more under
// load) the cell's report of the first keys' confirm reached the controllers after the UE's
// security mode complete; the rules took it for the ciphering keys' confirm and sent the first
// bearer's reconfiguration before upcore had those keys, so it went out unciphered, the UE
// (ciphering since its complete) read a MAC-I that did not verify and never answered. A
// failure names each such UE with what the UE model says and the order in which the rules heard
// its reports (UeControllersOrderTest shows the same order alone).

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cfgctrlLower.pb.h"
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
constexpr auto kBound = 120s;
constexpr unsigned kUes = 64;
// The KeNB every UE holds (32 bytes 0x3c), as the controllers' security plan has it.
const std::string kKenb(32, '\x3c');
const std::string kKeyHex = [] {
  std::string hex;
  for (int i = 0; i < 32; ++i) hex += "3c";
  return hex;
}();

unsigned rounds() {
  const char* text = std::getenv("ENB_FIRMWARE_RESTARTS");
  const unsigned long n = text != nullptr ? std::strtoul(text, nullptr, 10) : 0;
  return n != 0 ? static_cast<unsigned>(n) : 8u;
}

class CellcoreFirmwareRestartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);  // a command to a killed firmware must not end the test
    enb_.settings.push_back({"ENB_CORE_LOST_ROUNDS", "60"});  // only the DrvInitCompleteInd tells the loss
    ASSERT_TRUE(enb_.prepareBoard({e2etest::kOnePpsNotRequired,
                                   {"/enb/cu-cell-list/cell[local-cell-id='1']/cell-access", {{"max-ues-served", "64"}}},
                                   // No UE is released for the time its set-up takes on a loaded machine.
                                   {"/enb-internal/timers", {{"guard-timeout-con", "250"}}}}))
        << enb_.error;
    ASSERT_TRUE(enb_.start()) << enb_.error;
    ASSERT_EQ(enb_.sim->command("stats 1"), "ok");
    const std::string url = e2etest::EnbServers::shared().controllerUrl;
    ASSERT_TRUE(environment_.connect(url, enb_.instance)) << environment_.lastError();
    ASSERT_TRUE(cellControl_.connect(url, enb_.instance)) << cellControl_.lastError();
    ASSERT_TRUE(link_.connect(url, enb_.instance)) << link_.lastError();
    ASSERT_TRUE(controllers_.start());
    SimCtrl::UeControllers::SecurityPlan plan;
    plan.kenb = kKenb;
    plan.cipherOnComplete = true;
    controllers_.setSecurity(plan);
    controllers_.setBearerAfterSecurity(true);
    ASSERT_TRUE(dsc_.connect(url, enb_.instance)) << dsc_.lastError();
  }
  void TearDown() override {
    enb_.stop();
    EXPECT_EQ(enb_.cellcoreStatus, 0);
  }

  std::string tail() const {
    const std::string all = enb_.logText();
    return all.substr(all.size() > 4000 ? all.size() - 4000 : 0);
  }
  bool stateReported(bool ready) { return e2etest::environmentStateReported(environment_, ready, kBound); }
  ::testing::AssertionResult cellSetUp() { return e2etest::cellSetUpConfirmed(cellControl_, kBound); }
  // The UEs from C-RNTI `first` whose set-up did not complete, with what the UE model says.
  std::string incomplete(unsigned first) {
    std::set<std::uint32_t> completed;
    for (std::string const& body : controllers_.reports("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE")) {
      StackCfgCtrlLowerPB::RrcConnSetupCmpl complete;
      if (complete.ParseFromString(body)) completed.insert(complete.ueidx());
    }
    std::string out;
    for (unsigned c = first; c < first + kUes; ++c) {
      std::uint32_t ueIdx = 0;
      const bool known = controllers_.ueIndexOf(c, ueIdx);
      const std::string state = enb_.sim->command("ue state " + std::to_string(c));
      if (!known || state.rfind("ok connected", 0) != 0) {
        out += "\n  C-RNTI " + std::to_string(c) + (known ? " (UE index " + std::to_string(ueIdx) + ")" : " (no request)") + ": " +
               state + order(ueIdx);
      }
    }
    return out;
  }
  // The order in which the controllers heard the UE's security mode complete and its PDCP
  // reconfiguration confirms (the last round's).
  std::string order(std::uint32_t ueIdx) {
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> events;
    auto add = [&](const char* topic, const char* name, auto parse) {
      const auto bodies = controllers_.reports(topic);
      const auto times = controllers_.arrivals(topic);
      for (std::size_t i = 0; i < bodies.size() && i < times.size(); ++i) {
        if (parse(bodies[i]) == ueIdx) events.push_back({times[i], name});
      }
    };
    add("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", "smc-complete", [](std::string const& b) {
      StackCfgCtrlLowerPB::StackRrcUser_secModeCmpl m;
      return m.ParseFromString(b) ? m.ueidx() : 999u;
    });
    add("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", "pdcp-reconf-cnf", [](std::string const& b) {
      StackCfgCtrlLowerPB::StackRrcUser_pdcpReconfCnf m;
      return m.ParseFromString(b) ? m.ueidx() : 999u;
    });
    add("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", "setup-complete", [](std::string const& b) {
      StackCfgCtrlLowerPB::RrcConnSetupCmpl m;
      return m.ParseFromString(b) ? m.ueidx() : 999u;
    });
    std::sort(events.begin(), events.end());
    std::string out = "\n    heard (all rounds):";
    for (auto const& e : events) out += " " + e.second;
    return out;
  }
  // The round's 64 UEs from C-RNTI `first` attach (`setups` set-up completes in all) and each
  // gets its tunnel.
  ::testing::AssertionResult attachWithTunnels(unsigned first, std::size_t setups) {
    controllers_.setFirstUeIndex(0);
    const std::string answer =
        enb_.sim->command("ue many " + std::to_string(first) + " " + std::to_string(kUes) + " 8 key=" + kKeyHex);
    if (answer != "ok " + std::to_string(kUes)) return ::testing::AssertionFailure() << "ue many: " << answer;
    if (!controllers_.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", setups, kBound) ||
        !controllers_.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", setups, kBound) ||
        enb_.sim->command("ue wait connected " + std::to_string(kUes) + " " + std::to_string(kBound.count() * 1000)) != "ok") {
      return ::testing::AssertionFailure() << "set-ups incomplete:" << incomplete(first) << "\n" << tail();
    }
    for (unsigned c = first; c < first + kUes; ++c) {
      std::uint32_t ueIdx = 0;
      if (!controllers_.ueIndexOf(c, ueIdx)) return ::testing::AssertionFailure() << "no UE index for " << c;
      GBL::StackPsRelay_tunnelSetupReq setup{};
      setup.ueIdx = static_cast<std::uint8_t>(ueIdx);
      setup.crnti = static_cast<std::uint16_t>(c);
      setup.first = 1;
      setup.tunnelList.numConfigs = 1;
      GBL::IpAddressH sgw{};
      sgw.type = GBL::IpAddrType_IPv4;
      sgw.in4Addr = upcoretest::testAddress(83);
      setup.tunnelList.config[0] = {5, sgw, 0x5000 + ueIdx, 9, {}};
      setup.tunnelList.config[0].rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
      if (!dsc_.send(setup)) return ::testing::AssertionFailure() << "tunnel set-up not sent";
      SimCtrl::RelayCompletion done;
      bool answered = false;
      while (!answered && dsc_.next(done, kBound)) answered = done.kind == "setup";  // releases of the last round may come first
      if (!answered || done.result != 0) return ::testing::AssertionFailure() << "tunnel of UE " << ueIdx << ": " << done.text();
    }
    return ::testing::AssertionSuccess();
  }

  e2etest::Enb enb_{"fwrestarts", 101, 81};
  SimCtrl::EnvironmentController environment_;
  SimCtrl::CellConfigController cellControl_;
  SimCtrl::ControllerLink link_;
  SimCtrl::UeControllers controllers_{link_};
  SimCtrl::DscRelayController dsc_;
};

TEST_F(CellcoreFirmwareRestartsTest, EveryRoundsUesCompleteTheirSetUpAfterEachFastRestart) {
  ASSERT_TRUE(environment_.start(9));
  ASSERT_TRUE(stateReported(true)) << tail();
  ASSERT_TRUE(cellSetUp());
  const unsigned n = rounds();
  for (unsigned round = 0; round <= n; ++round) {
    SCOPED_TRACE("after " + std::to_string(round) + " restarts");
    const unsigned first = 5000 + 100 * round;
    ASSERT_TRUE(attachWithTunnels(first, kUes * (round + 1)));
    if (round == n) break;
    ::kill(enb_.sim->pid(), SIGKILL);
    enb_.sim.reset();  // reaped
    ASSERT_TRUE(enb_.restartFirmware()) << enb_.error;
    ASSERT_TRUE(stateReported(false)) << tail();
    ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", kUes * (round + 1), kBound)) << tail();
    ASSERT_TRUE(stateReported(true)) << tail();
    ASSERT_TRUE(cellSetUp());
  }
  EXPECT_EQ(controllers_.failures(), 0u);
}

}  // namespace
