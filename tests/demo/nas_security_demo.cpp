// The demo's NAS and security step: a UE attaches, NAS messages travel both ways on SRB1,
// security starts (PDCP keys to the user-plane role, SecurityModeCommand, the UE's complete),
// NAS travels again integrity-protected and ciphered, tshark verifies the PDCP capture, and a
// UE with another KeNB answers SecurityModeFailure. Its own servers, arena, layer-2/PHY
// simulator (with the scripted UEs), channels 14 and 15, the hooks and the controllers. One
// line per step, each beginning with "| "; no key byte is printed. Exit status 0 when every
// step was seen.

#include <openssl/hmac.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/proxy/ProxyRPC.h"
#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnectionHooks.h"
#include "application/stacks/generic/rrc/StackRrc.h"
#include "application/stacks/generic/rrc/StackRrcPeerHooks.h"
#include "cfgctrlLower.pb.h"
#include "dscRrc.pb.h"
#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "sim/controllers/UeControllers.h"
#include "sim/l2phy/tests/SimProcess.h"
#include "sim/pdcp/tests/PdcpTshark.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

int gFailures = 0;

void line(const std::string& text) { std::printf("| %s\n", text.c_str()); }
void check(bool ok, const std::string& text) {
  line((ok ? "" : "MISSING: ") + text);
  if (!ok) ++gFailures;
}

std::string hexOf(const std::string& bytes) { return enbtest::hexOf(Bytes(bytes.begin(), bytes.end())); }

Bytes algorithmKey(const std::string& kenb, std::uint8_t type, std::uint8_t alg) {
  const std::uint8_t s[] = {0x15, type, 0x00, 0x01, alg, 0x00, 0x01};
  std::uint8_t out[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), kenb.data(), static_cast<int>(kenb.size()), s, sizeof s, out, &n);
  return Bytes(out + 16, out + 32);
}

// The cell: servers, fixtures, arena and link, the simulator, channels 14/15, hooks, controllers.
struct Cell {
  enbtest::RedisServer redis;
  enbtest::NatsServer nats;
  octeon::testing::ScopedArena arena{256ull << 20};
  rectest::Boot boot;
  std::unique_ptr<GBL::ScopedOverride> useBoot, useUrl;
  std::unique_ptr<ProxyRPC::BrokerUrlFixed> url;
  std::unique_ptr<l2phytest::SimProcess> sim;
  GBL::SchChannelTable channels[3] = {
      {GBL::ChannelId_rrcLower, StackRrcUser::stackrrcLowerInit, StackRrcUser::stackrrcLowerCleanup,
       StackRrcUser::stackrrcLowerHandler},
      {GBL::ChannelId_stacksRrc, StackRrcUser::stackrrcInit, StackRrcUser::stackrrcCleanup, StackRrcUser::stackrrcHandler},
      {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[2] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  std::unique_ptr<enbtest::SchedulerRun> run;
  SimCtrl::ControllerLink link;
  SimCtrl::UeControllers controllers{link};
  std::string error;

  bool start(const std::string& pcap) {
    setenv("ENB_RT_CLAMP", "1", 1);
    auto* log = LoggingUtils::LoggingUtilsInterface::get().getBase();
    for (int id = 0; id < LoggingUtils::LOG_MAX; ++id) log->setLogLevel(id, LoggingUtils::LEVEL_OFF);
    if (!redis.start() || !nats.start()) return fail("servers: " + redis.lastError() + nats.lastError());
    if (!arena.ok()) return fail("no arena");
    boot.port = static_cast<std::uint16_t>(redis.port());
    useBoot = std::make_unique<GBL::ScopedOverride>(Bootstrap::BootstrapInterface::get(), boot);
    url = std::make_unique<ProxyRPC::BrokerUrlFixed>(nats.url());
    useUrl = std::make_unique<GBL::ScopedOverride>(ProxyRPC::BrokerUrlInterface::get(), *url);
    DistributedData::RedisClientImplementation::get().reloadSettings();
    if (!dsfixture::loadDefaultCellsAndUeConfig("test", &error) ||
        !dsfixture::storeObjects(
            {{"/enb-internal/platform", {{"platform-type", "tarvok-eeprom-01"}, {"number-of-sectors", "1"}}}}, "test",
            &error)) {
      return fail("fixtures: " + error);
    }
    Cavium::Asn1UtilsInterface::get().getBase()->rrcInit();
    if (Cavium::ShmMgrInterface::get().getBase()->init(GBL::ChannelId_stackManager) != GBL::RESULT_SUCCESS) {
      return fail("the link's rings");
    }
    sim = std::make_unique<l2phytest::SimProcess>(std::vector<std::string>{"--uplane", "--pdcp-pcap", pcap});
    if (sim->command("attach 5000") != "ok") return fail("l2phy_sim did not attach");
    run = std::make_unique<enbtest::SchedulerRun>(table);
    static StackRRCUserHandler::StackRRCUserConnectionServiceHook connectionHook;
    static StackRRCUserHandler::StackRRCUserLocalServiceHook localHook;
    static StackRRCUserPeerMsgService::StackRRCUserPeerMsgServiceHook peerHook;
    if (!link.connect(nats.url(), "test")) return fail("controllers: " + link.lastError());
    if (!controllers.start()) return fail("controllers' subscriptions");
    return true;
  }
  void stop() {
    if (sim) sim->command("quit", 2000);
    sim.reset();
    if (run) run->stop();
    Cavium::shmLinkShutdown();
  }
  bool fail(std::string what) {
    error = std::move(what);
    return false;
  }
};

std::string waitDlNas(Cell& cell, const std::string& crnti, std::size_t n) {
  const std::string want = "ok " + std::to_string(n);
  std::string got;
  for (int i = 0; i < 500; ++i) {
    got = cell.sim->command("ue dlnas " + crnti);
    if (got.compare(0, want.size(), want) == 0) break;
    std::this_thread::sleep_for(10ms);
  }
  return got;
}

void nasBothWays(Cell& cell, const std::string& nas, std::size_t n, const char* how) {
  cell.sim->command("ue nas 17921 1 hex:" + hexOf(nas));
  DscRRCPB::StackRrcUser_ulInfoTx ul;
  const bool up = cell.controllers.waitFor("DSC_RRC_UL_INFORMATION_TRANSFER", n, 5s) &&
                  ul.ParseFromString(cell.controllers.reports("DSC_RRC_UL_INFORMATION_TRANSFER").at(n - 1)) &&
                  ul.nasmsg().data() == nas;
  check(up, std::string("UL NAS ") + hexOf(nas) + " " + how + " -> DSC_RRC_UL_INFORMATION_TRANSFER (UE " +
            std::to_string(ul.ueid().ueidx()) + ")");
  cell.controllers.publishDlNas(7, 1, nas);
  const std::string dl = waitDlNas(cell, "17921", n);
  check(dl.size() >= nas.size() * 2 && dl.substr(dl.size() - nas.size() * 2) == hexOf(nas),
        std::string("DL NAS on SRB1 ") + how + " -> the UE took " + hexOf(nas));
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line reaches the story as it happens
  pdcptshark::Capture capture;
  static Cell cell;
  if (!capture.ok() || !cell.start(capture.pcap())) {
    line("NAS and security step could not start: " + cell.error);
    return 1;
  }
  const std::string kenb(32, '\x42');
  cell.controllers.setFirstUeIndex(7);
  cell.sim->command("ue add 17921 random 0102030405 mo-Signalling 8");
  cell.sim->command("ue key 17921 " + hexOf(kenb));
  cell.sim->command("ue start 17921");
  const bool attached = cell.controllers.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 1, 10s);
  check(attached, "UE 17921 attached: RRCConnectionSetupComplete from UE 7 (" + cell.sim->command("ue state 17921") + ")");
  nasBothWays(cell, std::string("\x07\x41\x71\x08\x29", 5), 1, "in clear");

  SimCtrl::UeControllers::SecurityPlan plan;
  plan.kenb = kenb;
  cell.controllers.publishSecurity(7, plan);
  const bool keys = cell.controllers.waitFor("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", 1, 5s);
  check(keys, "PDCP security reconfiguration 0x3017 (71 bytes: K_RRCint, K_RRCenc, K_UPenc from the KeNB) confirmed");
  cell.sim->command("wait 3014 3 5000");
  const std::string command = cell.sim->command("last 3014");
  check(command.size() > 6 && command.substr(command.size() - 6) == "340220",
        "SecurityModeCommand on SRB1: 34 02 20 (transaction 2, eea2, eia2), integrity-protected");
  const bool complete = cell.controllers.waitFor("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", 1, 5s);
  check(complete, "the UE derived its keys, verified the MAC-I: " + cell.sim->command("ue security 17921") +
            " -> STCK_CFG_CTRL_SECURITY_MODE_COMPLETE");
  nasBothWays(cell, std::string("\x27\x11\x22\x33\x44\x07\x5d", 7), 2, "ciphered");

  if (pdcptshark::tsharkAvailable()) {
    capture.setKeys(7, algorithmKey(kenb, 3, 2), algorithmKey(kenb, 5, 2), algorithmKey(kenb, 4, 2));
    const auto plain = capture.dissect("EEA0", "EIA2 (AES)");
    const auto ciphered = capture.dissect("EEA2 (AES)", "EIA2 (AES)");
    unsigned verified = 0;
    for (std::size_t n = 3; n < plain.size() && n < ciphered.size(); ++n) {
      const auto& frame = n <= 4 ? plain[n] : ciphered[n];  // the command and the complete: not ciphered
      if (frame.mac.find("Matches calculated result") != std::string::npos) ++verified;
    }
    check(plain.size() == 7 && verified == 4,
          "tshark pdcp-lte: " + std::to_string(plain.size()) + " SRB1 PDUs captured; after the command " +
              std::to_string(verified) + " of 4 MAC-I verified and deciphered with the UE's keys");
  } else {
    line("tshark not installed: the UE model checked every MAC-I");
  }

  cell.controllers.setFirstUeIndex(8);
  cell.controllers.setSecurity(plan);
  cell.sim->command("ue add 17922 random 0102030406 mo-Signalling 8");
  cell.sim->command("ue key 17922 " + hexOf(std::string(32, '\x43')));
  cell.sim->command("ue start 17922");
  const bool failure = cell.controllers.waitFor("STCK_CFG_CTRL_SECURITY_MODE_FAILURE", 1, 10s);
  check(failure, "UE 17922 with another KeNB: " + cell.sim->command("ue security 17922") +
            " -> STCK_CFG_CTRL_SECURITY_MODE_FAILURE");
  cell.stop();
  return gFailures == 0 ? 0 : 1;
}
