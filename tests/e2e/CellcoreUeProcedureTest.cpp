// A UE's procedures after its attach, through the real programs (cellcore on the simulated
// board, the real upcore, l2phy_sim --core2, on the test program's Redis and NATS), the
// controllers' rules playing the core network: set-up, security with the UE's KeNB, a QCI 9
// bearer and its tunnel to an SGW model, NAS echoed both ways.
//
// Re-establishment: the UE asks for it under a new C-RNTI; both sides derive KeNB* of the cell
// and re-establish PDCP with its keys. Afterwards the UE works both ways: its signalling (an
// uplink NAS message answered on the downlink), its downlink data (the SGW's packets read with
// the new K_UPenc) and its uplink data (ciphered with it, at the SGW as sent).
//
// Release: the UE receives its RRCConnectionRelease before its lower layers and PDCP go.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <openssl/hmac.h>

#include "sim/controllers/ControllerLink.h"
#include "sim/controllers/CoreNetwork.h"
#include "sim/controllers/DscRelayController.h"
#include "sim/controllers/HandoverStory.h"
#include "sim/controllers/UeControllers.h"
#include "sim/gtpu/GtpuPeer.h"
#include "sim/uplane_ctrl/Story.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Tshark.h"
#include "upcore/testing/GtpPayloads.h"
#include "PeerFaults.h"
#include "TwoEnbs.h"

namespace {

using namespace std::chrono_literals;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
// Generous: the sanitizer builds on a loaded machine run the three programs many times slower.
constexpr auto kBound = 120s;
const std::string kKenb(32, '\x3c');
constexpr unsigned kErab = 5;

using Bytes = std::vector<std::uint8_t>;

// The key derivation written out here on its own (TS 33.220 B.2, TS 33.401 A.5 and A.7):
// HMAC-SHA-256(key, S).
Bytes hmac(std::string const& key, Bytes const& s) {
  unsigned char out[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), s.data(), s.size(), out, &n);
  return Bytes(out, out + n);
}
// KeNB* of the cell: FC 0x13, PCI, its length 2, downlink EARFCN, its length 2.
std::string keyStarOf(std::string const& kenb, std::uint16_t pci, std::uint32_t earfcn) {
  const Bytes out = hmac(kenb, {0x13, static_cast<std::uint8_t>(pci >> 8), static_cast<std::uint8_t>(pci), 0x00, 0x02,
                                static_cast<std::uint8_t>(earfcn >> 8), static_cast<std::uint8_t>(earfcn), 0x00, 0x02});
  return std::string(out.begin(), out.end());
}
// K_UPenc for 128-EEA2: FC 0x15, distinguisher 0x05, 128-EEA2 (2), the last 16 bytes.
Bytes userPlaneKey(std::string const& kenb) {
  if (kenb.size() != 32) return {};
  const Bytes out = hmac(kenb, {0x15, 0x05, 0x00, 0x01, 0x02, 0x00, 0x01});
  return Bytes(out.begin() + 16, out.end());
}

class CellcoreUeProcedureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(enb_.prepareBoard({{"/enb/cu-cell-list/cell[local-cell-id='1']/cell-access", {{"max-ues-served", "64"}}}}))
        << enb_.error;
    ASSERT_TRUE(enb_.start()) << enb_.error;
    ASSERT_TRUE(link_.connect(e2etest::EnbServers::shared().controllerUrl, enb_.instance)) << link_.lastError();
    ASSERT_TRUE(controllers_.start());
    SimCtrl::UeControllers::SecurityPlan plan;
    plan.kenb = kKenb;
    plan.cipherOnComplete = true;
    controllers_.setSecurity(plan);
    controllers_.setNasEcho(true);
    controllers_.setBearerAfterSecurity(true);
    const auto rf = e2etest::datastoreObject(enb_.instance, "/enb/cu-cell-list/cell[local-cell-id='1']/rf");
    earfcn_ = static_cast<std::uint32_t>(std::stoul(rf.count("downlink-earfcn") ? rf.at("downlink-earfcn") : "0"));
    ASSERT_NE(earfcn_, 0u);
    controllers_.setServingCell(static_cast<std::uint16_t>(enb_.pci), earfcn_);
    ASSERT_TRUE(sgw_.ok());
    ASSERT_TRUE(dsc_.connect(e2etest::EnbServers::shared().controllerUrl, enb_.instance)) << dsc_.lastError();
  }
  void TearDown() override {
    enb_.stop();
    EXPECT_EQ(enb_.cellcoreStatus, 0);
    EXPECT_EQ(enb_.upcoreStatus, 0);
  }

  std::string fw(std::string const& line) { return enb_.sim->command(line); }
  std::string upcoreLog() const { return enbtest::readFile(enb_.root.pathOf("/var/log/upcore.log")); }
  std::string tail(std::string const& text) const { return text.substr(text.size() > 3000 ? text.size() - 3000 : 0); }
  unsigned long downlinkNas(unsigned crnti) {
    const std::string answer = fw("ue dlnas " + std::to_string(crnti));  // "ok <count> ..."
    return answer.rfind("ok ", 0) == 0 ? std::stoul(answer.substr(3)) : 0ul;
  }
  // An uplink NAS message of the UE comes back on the downlink (the controllers echo it); a
  // fresh UE's message is sent again until one is echoed (e2etest::sentUntilSeen).
  bool signalsBothWays(unsigned crnti) {
    unsigned long before = 0;
    return e2etest::sentUntilSeen(
        [&] {
          before = downlinkNas(crnti);
          return fw("ue nas " + std::to_string(crnti) + " 1 6") == "ok";
        },
        [&] { return downlinkNas(crnti) > before; }, 2s, kBound);
  }
  std::string state(unsigned crnti) { return fw("ue state " + std::to_string(crnti)); }

  // `count` UEs from C-RNTI `first` (UE indexes from `firstUeIdx`), each attached by the
  // rules: secured, its QCI 9 bearer set up, signalling both ways, its tunnel set up (unless
  // not `tunnels`).
  ::testing::AssertionResult attach(unsigned first, unsigned count, unsigned firstUeIdx, bool tunnels = true) {
    controllers_.setFirstUeIndex(firstUeIdx);
    const std::string key = enbtest::hexOf(Bytes(kKenb.begin(), kKenb.end()));
    const std::string answer = fw("ue many " + std::to_string(first) + " " + std::to_string(count) + " 8 key=" + key);
    if (answer != "ok " + std::to_string(count)) return ::testing::AssertionFailure() << "ue many: " << answer;
    if (!controllers_.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", count, kBound)) {
      return ::testing::AssertionFailure()
             << controllers_.reports("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE").size() << " of " << count
             << " bearers set up; " << state(first) << "\n" << tail(enb_.logText());
    }
    for (unsigned c = first; c < first + count; ++c) {
      if (!signalsBothWays(c)) return ::testing::AssertionFailure() << "UE " << c << ": NAS not echoed; " << state(c);
      std::uint32_t ueIdx = 0;
      if (!controllers_.ueIndexOf(c, ueIdx)) return ::testing::AssertionFailure() << "no UE index for C-RNTI " << c;
      if (!tunnels) continue;
      GBL::StackPsRelay_tunnelSetupReq setup{};
      setup.ueIdx = static_cast<std::uint8_t>(ueIdx);
      setup.crnti = static_cast<std::uint16_t>(c);
      setup.first = 1;
      setup.tunnelList.numConfigs = 1;
      GBL::IpAddressH sgwAddress{};
      sgwAddress.type = GBL::IpAddrType_IPv4;
      sgwAddress.in4Addr = sgw_.address();
      setup.tunnelList.config[0] = {kErab, sgwAddress, sgwTeid(ueIdx), 9, {}};
      setup.tunnelList.config[0].rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
      if (!dsc_.send(setup)) return ::testing::AssertionFailure() << "tunnel set-up of UE " << ueIdx << " not sent";
      SimCtrl::RelayCompletion done;
      if (!dsc_.next(done, kBound) || done.kind != "setup" || done.result != 0 || done.enbTeIds.size() != 1 ||
          done.ueIdx != ueIdx) {
        return ::testing::AssertionFailure() << "tunnel of UE " << ueIdx << ": " << done.text();
      }
      enbTeid_[ueIdx] = done.enbTeIds[0];
      ulSn_[ueIdx] = 0;
    }
    return ::testing::AssertionSuccess();
  }
  static std::uint32_t sgwTeid(std::uint32_t ueIdx) { return 0x5a00 + ueIdx; }

  // The data PDUs core 2 has taken for each UE index on its QCI 9 bearer, oldest first.
  std::map<std::uint32_t, std::vector<Bytes>> dataPdus() {
    std::map<std::uint32_t, std::vector<Bytes>> out;
    const std::string count = fw("dldrb count");
    const unsigned long n = count.rfind("ok ", 0) == 0 ? std::stoul(count.substr(3)) : 0ul;
    for (unsigned long i = 1; i <= n; ++i) {
      const std::string answer = fw("dldrb " + std::to_string(i));  // "ok <ueIdx> <qci> <hex>"
      const std::size_t a = answer.find(' ', 3), b = answer.find(' ', a + 1);
      if (answer.rfind("ok ", 0) != 0 || a == std::string::npos || b == std::string::npos || answer.substr(a + 1, b - a - 1) != "9") {
        continue;
      }
      Bytes pdu;
      for (std::size_t at = b + 1; at + 1 < answer.size(); at += 2) {
        pdu.push_back(static_cast<std::uint8_t>(std::stoul(answer.substr(at, 2), nullptr, 16)));
      }
      out[static_cast<std::uint32_t>(std::stoul(answer.substr(3, a - 3)))].push_back(pdu);
    }
    return out;
  }
  // Downlink: the SGW's packets `first`.. (`n` of them) to each UE of `ues`; each UE then holds
  // them, in order, among the PDUs core 2 took for it after the first `seen[ueIdx]`, read with
  // the UE's K_UPenc now.
  ::testing::AssertionResult downlinkReaches(std::vector<std::uint32_t> const& ues, unsigned first, unsigned n) {
    std::map<std::uint32_t, std::size_t> seen;
    for (auto const& [ueIdx, pdus] : dataPdus()) seen[ueIdx] = pdus.size();
    for (std::uint32_t ueIdx : ues) {
      for (unsigned p = first; p < first + n; ++p) {
        if (!sgw_.send(enb_.gtpAddress, gtpusim::gpdu(enbTeid_[ueIdx], SimCtrl::streamPacket(p)))) {
          return ::testing::AssertionFailure() << "the SGW could not send";
        }
      }
    }
    std::string missing;
    const bool all = e2etest::eventually(
        [&] {
          missing.clear();
          auto pdus = dataPdus();
          for (std::uint32_t ueIdx : ues) {
            const Bytes key = userPlaneKey(controllers_.currentKey(ueIdx));
            std::vector<long> packets;
            auto& mine = pdus[ueIdx];
            for (std::size_t i = seen[ueIdx]; i < mine.size(); ++i) packets.push_back(SimCtrl::readAtUe(mine[i], key).packet);
            std::vector<long> wanted;
            for (unsigned p = first; p < first + n; ++p) wanted.push_back(p);
            // The packets, in order (a status report or a PDU sent again may stand between them).
            auto at = packets.begin();
            for (long w : wanted) at = at == packets.end() ? at : std::find(at, packets.end(), w);
            if (at == packets.end()) missing += " " + std::to_string(ueIdx);
          }
          return missing.empty();
        },
        kBound);
    if (!all) return ::testing::AssertionFailure() << "downlink missing at UE indexes" << missing << "\n" << tail(upcoreLog());
    return ::testing::AssertionSuccess();
  }
  // Uplink: one packet of each UE of `ues`, ciphered with its K_UPenc now, on its next SN;
  // each reaches the SGW on the UE's TEID as sent.
  ::testing::AssertionResult uplinkReaches(std::vector<std::uint32_t> const& ues, unsigned packet) {
    std::map<std::uint32_t, Bytes> waiting;
    for (std::uint32_t ueIdx : ues) {
      const Bytes key = userPlaneKey(controllers_.currentKey(ueIdx));
      if (key.size() != 16) return ::testing::AssertionFailure() << "no key of UE " << ueIdx;
      uplanectrl::Key k{};
      std::copy(key.begin(), key.end(), k.begin());
      const Bytes ip = SimCtrl::streamPacket(packet + ueIdx);
      const std::string answer =
          fw("uldrb " + std::to_string(ueIdx) + " 9 " + enbtest::hexOf(uplanectrl::ueDrbPdu(ulSn_[ueIdx]++, kErab, k, ip)));
      if (answer != "ok") return ::testing::AssertionFailure() << "uldrb: " << answer;
      waiting[sgwTeid(ueIdx)] = ip;
    }
    for (auto until = std::chrono::steady_clock::now() + kBound; !waiting.empty() && std::chrono::steady_clock::now() < until;) {
      gtpusim::Datagram up;
      if (!sgw_.receive(up, 1000) || up.bytes.size() <= 8 || up.bytes[1] != 0xff) continue;  // a G-PDU, not an echo
      const std::uint32_t teid = static_cast<std::uint32_t>(up.bytes[4]) << 24 | static_cast<std::uint32_t>(up.bytes[5]) << 16 |
                                 static_cast<std::uint32_t>(up.bytes[6]) << 8 | up.bytes[7];
      auto it = waiting.find(teid);
      if (it != waiting.end() && up.bytes.size() >= 8 + it->second.size() &&
          Bytes(up.bytes.end() - static_cast<long>(it->second.size()), up.bytes.end()) == it->second) {
        waiting.erase(it);
      }
    }
    if (!waiting.empty()) {
      std::string teids;
      for (auto const& w : waiting) teids += " " + std::to_string(w.first - 0x5a00);
      return ::testing::AssertionFailure() << "uplink missing of UE indexes" << teids << "\n" << tail(upcoreLog());
    }
    return ::testing::AssertionSuccess();
  }
  // `count` UEs from C-RNTI `first` re-establish under C-RNTI + `offset`, written to the
  // firmware at once; every one is reported complete and is re-established at the UE.
  ::testing::AssertionResult reestablish(unsigned first, unsigned count, unsigned offset) {
    const std::size_t before = controllers_.reports("STCK_CFG_CTRL_RRC_CONNECTION_REEST_COMPLETE").size();
    std::vector<std::string> lines;
    for (unsigned c = first; c < first + count; ++c) {
      lines.push_back("ue reest " + std::to_string(c) + " " + std::to_string(c + offset) + " " + std::to_string(enb_.pci) + " " +
                      std::to_string(earfcn_));
    }
    const std::vector<std::string> answers = enb_.sim->commands(lines);
    for (std::size_t i = 0; i < answers.size(); ++i) {
      if (answers[i] != "ok") return ::testing::AssertionFailure() << lines[i] << ": " << answers[i];
    }
    if (!controllers_.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_REEST_COMPLETE", before + count, kBound)) {
      return ::testing::AssertionFailure()
             << controllers_.reports("STCK_CFG_CTRL_RRC_CONNECTION_REEST_COMPLETE").size() - before << " of " << count
             << " re-establishment completes; " << state(first + offset) << "\n" << tail(upcoreLog());
    }
    for (unsigned c = first; c < first + count; ++c) {
      if (state(c + offset).rfind("ok reestablished", 0) != 0) return ::testing::AssertionFailure() << state(c + offset);
    }
    return ::testing::AssertionSuccess();
  }

  e2etest::Enb enb_{"enb-ue-procedures", 101, 71};
  SimCtrl::ControllerLink link_;
  SimCtrl::UeControllers controllers_{link_};
  gtpusim::GtpuPeer sgw_{upcoretest::testAddress(73), upcoretest::gtpuTestPort()};
  SimCtrl::DscRelayController dsc_;
  std::uint32_t earfcn_ = 0;
  std::map<std::uint32_t, std::uint32_t> enbTeid_;  // by UE index
  std::map<std::uint32_t, std::uint16_t> ulSn_;     // the UE's next uplink SN on its bearer, by UE index
};

// One UE, attached and working both ways, re-establishes under a new C-RNTI: the controllers
// and the UE derive KeNB* of the cell; its re-establishment complete (protected and ciphered
// with the new keys) reaches the controllers, upcore verifies it, and the UE works both ways
// again: signalling, downlink data under the new K_UPenc, uplink data under it.
TEST_F(CellcoreUeProcedureTest, AReestablishedUeWorksBothWaysUnderItsNewKeys) {
  ASSERT_TRUE(attach(6100, 1, 4));
  ASSERT_TRUE(downlinkReaches({4}, 0, 3));
  ASSERT_TRUE(uplinkReaches({4}, 100));

  ASSERT_TRUE(reestablish(6100, 1, 100));
  // The controllers' KeNB*, derived here on its own; the data below is read and written with
  // K_UPenc derived here from it.
  EXPECT_EQ(controllers_.currentKey(4), keyStarOf(kKenb, static_cast<std::uint16_t>(enb_.pci), earfcn_));
  const std::string reestablished = state(6200);
  EXPECT_EQ(reestablished.rfind("ok reestablished 4 ", 0), 0u) << reestablished;
  EXPECT_NE(reestablished.find("securityModeCommand"), std::string::npos) << reestablished;
  EXPECT_TRUE(signalsBothWays(6200)) << state(6200);
  EXPECT_TRUE(downlinkReaches({4}, 10, 3));
  EXPECT_TRUE(uplinkReaches({4}, 200));
  EXPECT_EQ(upcoreLog().find("Integrity Verification Failure"), std::string::npos) << tail(upcoreLog());
  EXPECT_EQ(fw("ue security 6200"), "ok eea2/eia2 pdcpErrors=0");
  EXPECT_EQ(fw("ue errors"), "ok 0");
  EXPECT_EQ(controllers_.failures(), 0u);
}

// A UE whose handover fails after its command went (the target never sees it: the handover is
// cancelled) re-establishes at the source, which still holds it: the command reached the UE, the
// firmware prepared the leave and upcore gave the SN status, so holding the downlink from then
// on for the forwarding to come; the SGW's packets of that time wait there. After the
// re-establishment the UE works both ways: its signalling, the packets that waited and those
// that come after, its uplink.
TEST_F(CellcoreUeProcedureTest, AUeWhoseHandoverFailsAfterItsCommandWorksAgainOnceReestablishedAtTheSource) {
  ASSERT_TRUE(attach(6300, 1, 6));
  ASSERT_TRUE(downlinkReaches({6}, 0, 3));
  ASSERT_EQ(fw("dlcnf 6 9 2"), "ok");  // the radio brought them: RLC's confirm up to SN 2
  SimCtrl::HandoverCommand hoc;
  std::string err;
  ASSERT_TRUE(SimCtrl::handoverCommandFor(static_cast<std::uint16_t>(enb_.pci + 1), 17990, 0, 1, hoc, err)) << err;
  ASSERT_EQ(fw("ue moving 6300"), "ok");
  ASSERT_TRUE(controllers_.publishHandoverCommand(6, std::string(hoc.encoded.begin(), hoc.encoded.end())));
  ASSERT_TRUE(e2etest::eventually([&] { return state(6300).rfind("ok handedOver ", 0) == 0; }, kBound)) << state(6300);
  ASSERT_TRUE(link_.publish("RRCUSER_LOCAL_RLC_MAC_PHY_HO_PREPARE_REQ", SimCtrl::lowerLayersLeaving(6, 6300)));
  ASSERT_EQ(fw("wait 3036 1 20000"), "ok");
  ASSERT_TRUE(link_.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_SN_REQ", SimCtrl::snEnquiry(6, kErab)));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP", 1, kBound));
  const std::size_t taken = dataPdus()[6].size();
  for (unsigned p = 3; p < 6; ++p) ASSERT_TRUE(sgw_.send(enb_.gtpAddress, gtpusim::gpdu(enbTeid_[6], SimCtrl::streamPacket(p))));

  ASSERT_TRUE(reestablish(6300, 1, 100));
  EXPECT_TRUE(signalsBothWays(6400)) << state(6400);
  EXPECT_TRUE(downlinkReaches({6}, 10, 3));
  // What waited came first, under the new keys.
  const Bytes key = userPlaneKey(controllers_.currentKey(6));
  std::vector<long> packets;
  const auto pdus = dataPdus()[6];
  for (std::size_t i = taken; i < pdus.size(); ++i) {
    const long packet = SimCtrl::readAtUe(pdus[i], key).packet;
    if (packet >= 0) packets.push_back(packet);
  }
  EXPECT_EQ(packets, (std::vector<long>{3, 4, 5, 10, 11, 12}));
  EXPECT_TRUE(uplinkReaches({6}, 300));
  EXPECT_EQ(fw("ue errors"), "ok 0");
}

// A forwarding switch for a connected UE in no handover (neither prepared nor commanded): the
// cell refuses it with its line, nothing of it reaches upcore (which takes a switch as the start
// of the UE's handover when its SN status was not asked for), and the UE keeps working: its
// downlink goes on, and its uplink.
TEST_F(CellcoreUeProcedureTest, AForwardingSwitchOutsideAnyHandoverIsRefusedAndTheDownlinkGoesOn) {
  ASSERT_TRUE(attach(6500, 1, 7));
  ASSERT_TRUE(downlinkReaches({7}, 0, 3));
  ASSERT_TRUE(link_.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_IND", SimCtrl::forwardingOn(7, kErab, true, false)));
  ASSERT_TRUE(enb_.waitForLog("UE index 7 (C-RNTI 6500) is whole: its handover was neither prepared nor commanded", kBound))
      << tail(enb_.logText());
  EXPECT_EQ(upcoreLog().find("PdcpDataFwdInd"), std::string::npos) << tail(upcoreLog());
  EXPECT_TRUE(downlinkReaches({7}, 10, 3));
  EXPECT_TRUE(uplinkReaches({7}, 100));
  EXPECT_EQ(fw("ue errors"), "ok 0");
}

// The source's switch of its downlink forwarding comes twice (a broker that delivered it again),
// and its SN enquiry once more after it: upcore answers the SN status and forwards on, on the one
// forwarding tunnel, as after the first switch; the handover then fails and the UE,
// re-established at the source, works both ways again.
TEST_F(CellcoreUeProcedureTest, AForwardingSwitchedOnTwiceForwardsOnAndKeepsTheUe) {
  constexpr std::uint32_t kForwardingTeid = 0x7f01;
  ASSERT_TRUE(attach(6500, 1, 9));
  ASSERT_TRUE(downlinkReaches({9}, 0, 3));
  ASSERT_EQ(fw("dlcnf 9 9 2"), "ok");
  ASSERT_EQ(fw("ue moving 6500"), "ok");
  SimCtrl::HandoverCommand hoc;
  std::string err;
  ASSERT_TRUE(SimCtrl::handoverCommandFor(static_cast<std::uint16_t>(enb_.pci + 1), 17991, 0, 1, hoc, err)) << err;
  ASSERT_TRUE(controllers_.publishHandoverCommand(9, std::string(hoc.encoded.begin(), hoc.encoded.end())));
  ASSERT_TRUE(e2etest::eventually([&] { return state(6500).rfind("ok handedOver ", 0) == 0; }, kBound)) << state(6500);
  ASSERT_TRUE(link_.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_SN_REQ", SimCtrl::snEnquiry(9, kErab)));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP", 1, kBound));
  GBL::StackPsRelay_tunnelDataFwdSetupReq_t forwarding{};
  forwarding.ueIdx = 9;
  forwarding.tunnelList.numBearers = 1;
  forwarding.tunnelList.bearer[0].bearerId = kErab;
  forwarding.tunnelList.bearer[0].gtpFwdInfo.presence = GBL::kFwdDlPresent;
  GBL::IpAddressH sgwAddress{};
  sgwAddress.type = GBL::IpAddrType_IPv4;
  sgwAddress.in4Addr = sgw_.address();
  forwarding.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo = {sgwAddress, kForwardingTeid};
  ASSERT_TRUE(dsc_.send(forwarding));
  SimCtrl::RelayCompletion done;
  ASSERT_TRUE(dsc_.next(done, kBound) && done.kind == "fwdSetup" && done.result == 0) << done.text();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(link_.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_IND", SimCtrl::forwardingOn(9, kErab, true, false)));
  }
  // The SN enquiry again too (late): answered, and the forwarding goes on.
  ASSERT_TRUE(link_.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_SN_REQ", SimCtrl::snEnquiry(9, kErab)));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP", 2, kBound));
  // Both switches taken (a tunnel request's completion comes after them on the ring), then the
  // SGW's packets: each is forwarded.
  ASSERT_TRUE(dsc_.send(forwarding));
  ASSERT_TRUE(dsc_.next(done, kBound) && done.kind == "fwdSetup") << done.text();
  for (unsigned p = 20; p < 25; ++p) ASSERT_TRUE(sgw_.send(enb_.gtpAddress, gtpusim::gpdu(enbTeid_[9], SimCtrl::streamPacket(p))));
  unsigned forwarded = 0;
  gtpusim::Datagram d;
  for (auto until = std::chrono::steady_clock::now() + 20s; forwarded < 5 && std::chrono::steady_clock::now() < until;) {
    if (!sgw_.receive(d, 1000) || d.bytes.size() < 8 || d.bytes[1] != 0xff) continue;
    const std::uint32_t teid = static_cast<std::uint32_t>(d.bytes[4]) << 24 | static_cast<std::uint32_t>(d.bytes[5]) << 16 |
                               static_cast<std::uint32_t>(d.bytes[6]) << 8 | d.bytes[7];
    forwarded += teid == kForwardingTeid ? 1u : 0u;
  }
  EXPECT_EQ(forwarded, 5u) << tail(upcoreLog());

  ASSERT_TRUE(reestablish(6500, 1, 100));
  EXPECT_TRUE(signalsBothWays(6600)) << state(6600);
  EXPECT_TRUE(downlinkReaches({9}, 30, 3));
  EXPECT_EQ(upcoreLog().find("Current HO State is not valid"), std::string::npos) << tail(upcoreLog());
}

// 64 UEs (every UE index upcore serves) re-establish at once: every one completes and works
// both ways afterwards.
TEST_F(CellcoreUeProcedureTest, SixtyFourUesReestablishedAtOnceAllWorkBothWays) {
  constexpr unsigned kUes = 64, kFirst = 7000;
  ASSERT_TRUE(attach(kFirst, kUes, 0));
  ASSERT_TRUE(reestablish(kFirst, kUes, 1000));
  std::vector<std::uint32_t> ues;
  for (unsigned c = kFirst; c < kFirst + kUes; ++c) {
    EXPECT_TRUE(signalsBothWays(c + 1000)) << state(c + 1000);
    std::uint32_t ueIdx = 0;
    ASSERT_TRUE(controllers_.ueIndexOf(c + 1000, ueIdx));
    EXPECT_EQ(controllers_.currentKey(ueIdx), keyStarOf(kKenb, static_cast<std::uint16_t>(enb_.pci), earfcn_)) << ueIdx;
    ues.push_back(ueIdx);
  }
  EXPECT_TRUE(downlinkReaches(ues, 20, 2));
  EXPECT_TRUE(uplinkReaches(ues, 300));
  EXPECT_EQ(upcoreLog().find("Integrity Verification Failure"), std::string::npos) << tail(upcoreLog());
  EXPECT_EQ(fw("ue errors"), "ok 0");
  EXPECT_EQ(controllers_.failures(), 0u);
}

// Released, a UE receives its RRCConnectionRelease: alone, and 64 at once. The RRC release
// reaches the UE through upcore's SRB1; the lower-layer and PDCP releases follow it only after
// the controllers' release gap (at once, upcore's PDCP release dropped the RRC release on its
// way). Each release is confirmed by the firmware and by upcore.
TEST_F(CellcoreUeProcedureTest, ReleasedUesReceiveTheirRrcConnectionRelease) {
  ASSERT_TRUE(attach(8000, 1, 4, false));
  ASSERT_TRUE(controllers_.publishRelease(8000, 4));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", 1, kBound));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", 1, kBound));
  EXPECT_EQ(fw("ue wait released 1 10000"), "ok") << state(8000);
  EXPECT_EQ(state(8000).rfind("ok released 4 ", 0), 0u) << state(8000);

  constexpr unsigned kUes = 64, kFirst = 8100;
  ASSERT_TRUE(attach(kFirst, kUes, 0, false));
  for (unsigned c = kFirst; c < kFirst + kUes; ++c) {
    std::uint32_t ueIdx = 0;
    ASSERT_TRUE(controllers_.ueIndexOf(c, ueIdx));
    ASSERT_TRUE(controllers_.publishRelease(c, ueIdx));
  }
  EXPECT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", 1 + kUes, kBound));
  EXPECT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", 1 + kUes, kBound));
  EXPECT_EQ(fw("ue wait released " + std::to_string(1 + kUes) + " 10000"), "ok");
  unsigned released = 0;
  for (unsigned c = kFirst; c < kFirst + kUes; ++c) released += state(c).rfind("ok released", 0) == 0 ? 1 : 0;
  EXPECT_EQ(released, kUes);
  EXPECT_EQ(controllers_.releasesPending(), 0u);
  EXPECT_EQ(fw("ue errors"), "ok 0");
  EXPECT_EQ(controllers_.failures(), 0u);
}

}  // namespace
