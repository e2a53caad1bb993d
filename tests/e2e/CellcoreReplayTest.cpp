// The requests the controllers sent one UE, recorded on the broker and delivered again in a
// later state, through the real programs (cellcore on the simulated board, the real upcore,
// l2phy_sim --core2, on the test program's Redis and NATS) and the test's own NATS proxy, which
// every controller of this test reaches the broker through.
//
// UE A attaches (the rules: set-up, security with its KeNB, the ciphering after the security
// mode complete, its QCI 9 bearer) and gets its tunnel to an SGW model; by the case it
// re-establishes, or is released and UE B (its own KeNB, its own SGW TEID) attaches on its
// index. Then the requests of one of A's procedures (its attach with its tunnel, its release
// with its relay's UE release, its re-establishment) are delivered again: a single one alone, or
// all of them late, in order. Afterwards the UE that holds the index works both ways
// (signalling, downlink data read with its own key, uplink data at its own SGW TEID) or is
// reported lost; none of its data reaches another subscriber's tunnel, nor another's data its
// bearer; no data PDU leaves in clear and the UE's PDCP finds no fault (integrity, ciphering)
// after its security mode command.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "application/stacks/cavium/cavium/keys/UeSecurityKeys.h"
#include "cfgctrlLower.pb.h"
#include "sim/controllers/ControllerLink.h"
#include "sim/controllers/DscRelayController.h"
#include "sim/controllers/HandoverStory.h"
#include "sim/controllers/UeControllers.h"
#include "sim/gtpu/GtpuPeer.h"
#include "sim/uplane_ctrl/Story.h"
#include "tests/support/NatsProxy.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Tshark.h"
#include "upcore/testing/GtpPayloads.h"
#include "PeerFaults.h"
#include "TwoEnbs.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
// Generous: the sanitizer builds on a loaded machine run the three programs many times slower.
constexpr auto kBound = 120s;
constexpr unsigned kErab = 5;
constexpr std::uint32_t kUeIdx = 5;
constexpr unsigned kCrntiA = 7000, kCrntiAReest = 7100, kCrntiB = 7200;
const std::string kKenbA(32, '\x3c'), kKenbB(32, '\x5d');
// The stream packets each subscriber's SGW tunnel carries: A's from 1000, B's from 2000.
constexpr unsigned kPacketsA = 1000, kPacketsB = 2000;

enum class Procedure { Attach, Release, Reestablishment };
// Where the index is when the requests come again.
enum class Later {
  AWhole,          // A attached, as it was
  AReestablished,  // A re-established, whole again
  Freed,           // A released; B attaches after the replay
  BWhole,          // A released and B attached
};

struct ReplayCase {
  const char* name;
  Procedure procedure;
  const char* topic;  // the one request delivered again (alone); nullptr: all of them, late
  unsigned nth;       // with `topic`: its nth occurrence (1 the first; 0 every one)
  Later later;
};

const char* procedureName(Procedure p) {
  return p == Procedure::Attach ? "attach" : p == Procedure::Release ? "release" : "re-establishment";
}

// The cell's answer to a request (a confirm the controllers hear), by the request's topic;
// nullptr for one it sends to the UE or answers on the relay's subjects.
const char* confirmOf(std::string const& topic) {
  static const std::map<std::string, const char*> kConfirms = {
      {"RRCUSER_LOCAL_RLC_MAC_PHY_SETUP_REQ", "STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF"},
      {"RRCUSER_LOCAL_PDCP_SETUP_REQ", "STCK_CFG_CTRL_PDCP_SETUP_CNF"},
      {"RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ", "STCK_CFG_CTRL_PDCP_RECONFIG_CNF"},
      {"RRCUSER_LOCAL_PDCP_RECONF_REQ", "STCK_CFG_CTRL_PDCP_RECONFIG_CNF"},
      {"RRCUSER_LOCAL_RLC_MAC_PHY_RECONFIG_REQ", "STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF"},
      {"RRCUSER_LOCAL_RLC_MAC_REESTABLISHMENT_REQ", "STCK_CFG_CTRL_MAC_REEST_CNF"},
      {"RRCUSER_LOCAL_RLC_MAC_PHY_RELEASE_REQ", "STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF"},
      {"RRCUSER_LOCAL_PDCP_RELEASE_REQ", "STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM"},
  };
  auto it = kConfirms.find(topic);
  return it == kConfirms.end() ? nullptr : it->second;
}

// K_UPenc (128-EEA2) of `kenb`; empty when there is none.
Bytes userPlaneKey(std::string const& kenb) {
  if (kenb.size() != 32) return {};
  GBL::UeSecurityKey key{};
  std::copy(kenb.begin(), kenb.end(), key.key);
  Bytes out(16);
  if (StackRrcUser::rrcUserCalculateKey(StackRrcUser::kAlgTypeUpEnc, out.data(), 2, key) != 0) return {};
  return out;
}

std::uint32_t teidOf(Bytes const& gpdu) {
  return static_cast<std::uint32_t>(gpdu[4]) << 24 | static_cast<std::uint32_t>(gpdu[5]) << 16 |
         static_cast<std::uint32_t>(gpdu[6]) << 8 | gpdu[7];
}

struct Recorded {
  std::string topic;  // the bare topic
  std::string body;
};

class CellcoreReplayTest : public ::testing::TestWithParam<ReplayCase> {
 protected:
  void SetUp() override {
    // The guard ends a UE the cell keeps half set up or releasing: it is then reported lost.
    ASSERT_TRUE(enb_.prepareBoard({{"/enb-internal/timers", {{"guard-timeout-con", "20"}}}})) << enb_.error;
    ASSERT_TRUE(enb_.start()) << enb_.error;
    ASSERT_TRUE(proxy_.start("127.0.0.1", enbtest::sharedNats().port())) << proxy_.lastError();
    const std::string direct = e2etest::EnbServers::shared().controllerUrl;
    const std::string viaProxy = proxy_.url(direct);
    // The broker's test user (the controllers' may publish the cell's requests only): its mark.
    ASSERT_TRUE(recorder_.connect(enbtest::sharedNats().urlFor("test"), enb_.instance)) << recorder_.lastError();
    ASSERT_TRUE(recorder_.listen("*." + enb_.instance, true)) << recorder_.lastError();
    ASSERT_TRUE(link_.connect(viaProxy, enb_.instance)) << link_.lastError();
    ASSERT_TRUE(replayer_.connect(viaProxy, enb_.instance)) << replayer_.lastError();
    ASSERT_TRUE(controllers_.start());
    security(kKenbA);
    controllers_.setNasEcho(true);
    controllers_.setBearerAfterSecurity(true);
    const auto rf = e2etest::datastoreObject(enb_.instance, "/enb/cu-cell-list/cell[local-cell-id='1']/rf");
    earfcn_ = static_cast<std::uint32_t>(std::stoul(rf.count("downlink-earfcn") ? rf.at("downlink-earfcn") : "0"));
    ASSERT_NE(earfcn_, 0u);
    controllers_.setServingCell(static_cast<std::uint16_t>(enb_.pci), earfcn_);
    ASSERT_TRUE(sgw_.ok());
    ASSERT_TRUE(dsc_.connect(viaProxy, enb_.instance)) << dsc_.lastError();
  }
  void TearDown() override {
    enb_.stop();
    EXPECT_EQ(enb_.cellcoreStatus, 0);
    EXPECT_EQ(enb_.upcoreStatus, 0);
  }

  void security(std::string const& kenb) {
    SimCtrl::UeControllers::SecurityPlan plan;
    plan.kenb = kenb;
    plan.cipherOnComplete = true;
    controllers_.setSecurity(plan);
  }
  std::string fw(std::string const& line) { return enb_.sim->command(line); }
  std::string upcoreLog() const { return enbtest::readFile(enb_.root.pathOf("/var/log/upcore.log")); }
  static std::string tail(std::string const& text) { return text.substr(text.size() > 3000 ? text.size() - 3000 : 0); }
  std::string state(unsigned crnti) { return fw("ue state " + std::to_string(crnti)); }

  // What the broker delivered to the cell since the last mark: the controllers' requests and
  // the relay's, in the order delivered. The mark, published once they are all answered, comes
  // after them.
  std::vector<Recorded> recordedSinceMark() {
    std::vector<Recorded> out;
    if (!recorder_.publish("REPLAY_MARK", "")) return out;
    const std::string mark = recorder_.subject("REPLAY_MARK"), suffix = "." + enb_.instance;
    SimCtrl::Received r;
    bool marked = false;
    while (!marked && recorder_.next(r, kBound)) {
      marked = r.subject == mark;
      const std::string topic = r.subject.substr(0, r.subject.size() - suffix.size());
      if (topic.rfind("RRCUSER_", 0) == 0 || topic == "Topic_PSRELAY") out.push_back({topic, r.body});
    }
    if (!marked) out.clear();  // the record is not known whole
    return out;
  }

  // An uplink NAS message of the UE comes back on the downlink (the controllers echo it),
  // sent again until one is echoed.
  unsigned long downlinkNas(unsigned crnti) {
    const std::string answer = fw("ue dlnas " + std::to_string(crnti));  // "ok <count> ..."
    return answer.rfind("ok ", 0) == 0 ? std::stoul(answer.substr(3)) : 0ul;
  }
  bool signalsBothWays(unsigned crnti, std::chrono::milliseconds bound = kBound) {
    unsigned long before = 0;
    return e2etest::sentUntilSeen(
        [&] {
          before = downlinkNas(crnti);
          return fw("ue nas " + std::to_string(crnti) + " 1 6") == "ok";
        },
        [&] { return downlinkNas(crnti) > before; }, 2s, bound);
  }

  // UE `crnti` with `kenb` attaches on kUeIdx by the rules (secured, its bearer set up,
  // signalling both ways) and its tunnel goes to `sgwTeid`.
  ::testing::AssertionResult attach(unsigned crnti, std::string const& kenb, std::uint32_t sgwTeid) {
    security(kenb);
    controllers_.setFirstUeIndex(kUeIdx);
    const std::size_t reconfigured = controllers_.reports("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE").size();
    const std::string answer = fw("ue many " + std::to_string(crnti) + " 1 8 key=" + enbtest::hexOf(Bytes(kenb.begin(), kenb.end())));
    if (answer != "ok 1") return ::testing::AssertionFailure() << "ue many: " << answer;
    if (!controllers_.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", reconfigured + 1, kBound)) {
      return ::testing::AssertionFailure() << "UE " << crnti << " not reconfigured: " << state(crnti) << "\n" << tail(enb_.logText());
    }
    if (!signalsBothWays(crnti)) return ::testing::AssertionFailure() << "UE " << crnti << ": NAS not echoed; " << state(crnti);
    GBL::StackPsRelay_tunnelSetupReq setup{};
    setup.ueIdx = kUeIdx;
    setup.crnti = static_cast<std::uint16_t>(crnti);
    setup.first = 1;
    setup.tunnelList.numConfigs = 1;
    GBL::IpAddressH sgwAddress{};
    sgwAddress.type = GBL::IpAddrType_IPv4;
    sgwAddress.in4Addr = sgw_.address();
    setup.tunnelList.config[0] = {kErab, sgwAddress, sgwTeid, 9, {}};
    setup.tunnelList.config[0].rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
    SimCtrl::RelayCompletion done;
    if (!dsc_.send(setup) || !nextCompletion(done) || done.kind != "setup" || done.result != 0 || done.enbTeIds.size() != 1) {
      return ::testing::AssertionFailure() << "tunnel of UE " << crnti << ": " << done.text() << "\n" << tail(enb_.logText());
    }
    enbTeid_ = done.enbTeIds[0];
    sgwTeid_ = sgwTeid;
    ulSn_ = 0;
    return ::testing::AssertionSuccess();
  }
  bool nextCompletion(SimCtrl::RelayCompletion& done) {
    if (!dsc_.next(done, kBound)) return false;
    completions_.push_back(done);
    return true;
  }

  // A's release as the data session control makes it: the RRC release, then its relay's UE
  // release, then (the rules, a gap after the release complete) its lower layers and PDCP.
  ::testing::AssertionResult release(unsigned crnti) {
    const std::size_t completes = controllers_.reports("STCK_CFG_CTRL_RRC_CONNECTION_RELEASE_COMPLETE").size();
    const std::size_t released = controllers_.reports("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM").size();
    if (!controllers_.publishRelease(crnti, kUeIdx) ||
        !controllers_.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RELEASE_COMPLETE", completes + 1, kBound)) {
      return ::testing::AssertionFailure() << "UE " << crnti << ": no release complete\n" << tail(upcoreLog());
    }
    SimCtrl::RelayCompletion done;
    if (!dsc_.send(GBL::StackPsRelay_ueReleaseReq{static_cast<std::uint8_t>(kUeIdx)}) || !nextCompletion(done) ||
        done.result != 0) {
      return ::testing::AssertionFailure() << "the relay's UE release: " << done.text();
    }
    if (!controllers_.waitFor("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", released + 1, kBound) ||
        !e2etest::eventually([&] { return controllers_.releasesPending() == 0; }, kBound)) {
      return ::testing::AssertionFailure() << "UE " << crnti << " not released\n" << tail(upcoreLog());
    }
    return ::testing::AssertionSuccess();
  }

  // A re-establishes under kCrntiAReest: both sides re-keyed, the UE re-established.
  ::testing::AssertionResult reestablish() {
    const std::size_t before = controllers_.reports("STCK_CFG_CTRL_RRC_CONNECTION_REEST_COMPLETE").size();
    const std::string answer = fw("ue reest " + std::to_string(kCrntiA) + " " + std::to_string(kCrntiAReest) + " " +
                                  std::to_string(enb_.pci) + " " + std::to_string(earfcn_));
    if (answer != "ok") return ::testing::AssertionFailure() << "ue reest: " << answer;
    if (!controllers_.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_REEST_COMPLETE", before + 1, kBound) ||
        state(kCrntiAReest).rfind("ok reestablished", 0) != 0) {
      return ::testing::AssertionFailure() << "not re-established: " << state(kCrntiAReest) << "\n" << tail(upcoreLog());
    }
    return ::testing::AssertionSuccess();
  }

  // The requests of `recorded` the case delivers again, each as recorded.
  static std::vector<Recorded> chosen(std::vector<Recorded> const& recorded, ReplayCase const& c) {
    if (c.topic == nullptr) return recorded;
    std::vector<Recorded> out;
    unsigned seen = 0;
    for (Recorded const& r : recorded) {
      if (r.topic != c.topic) continue;
      ++seen;
      if (c.nth == 0 || c.nth == seen) out.push_back(r);
    }
    return out;
  }
  // Delivers them again through the proxy and waits for the cell's answer to each that has one
  // (a confirm, a relay completion: success or failure alike).
  ::testing::AssertionResult replay(std::vector<Recorded> const& requests) {
    std::map<std::string, std::size_t> confirms;
    unsigned relayed = 0;
    for (Recorded const& r : requests) {
      if (const char* topic = confirmOf(r.topic)) {
        if (confirms.count(topic) == 0) confirms[topic] = controllers_.reports(topic).size();
        ++confirms[topic];
      }
      relayed += r.topic == "Topic_PSRELAY";
      if (!replayer_.publish(r.topic, r.body)) return ::testing::AssertionFailure() << "not delivered: " << r.topic;
    }
    for (auto const& [topic, n] : confirms) {
      if (!controllers_.waitFor(topic, n, kBound)) {
        return ::testing::AssertionFailure() << "no answer on " << topic << " (" << controllers_.reports(topic).size() << " of "
                                             << n << ")\n" << tail(enb_.logText());
      }
    }
    for (unsigned i = 0; i < relayed; ++i) {
      SimCtrl::RelayCompletion done;
      if (!nextCompletion(done)) return ::testing::AssertionFailure() << "no relay completion for a tunnel request\n" << tail(enb_.logText());
      if (done.kind == "setup" && done.result == 0) strayTeids_.insert(done.enbTeIds.begin(), done.enbTeIds.end());
    }
    return ::testing::AssertionSuccess();
  }

  bool reportedLost(std::size_t since) {
    const auto reports = controllers_.reports("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND");
    for (std::size_t i = since; i < reports.size(); ++i) {
      StackCfgCtrlLowerPB::StackRrcUser_radioLinkfailureInd lost;
      if (lost.ParseFromString(reports[i]) && lost.ueidx() == kUeIdx) return true;
    }
    return false;
  }
  // The UE of `crnti` is connected and signals both ways, or is reported lost since `lostBefore`
  // reports (`lost` set); a UE that does neither (one released at the UE included) fails.
  ::testing::AssertionResult worksOrLost(unsigned crnti, std::size_t lostBefore, bool& lost) {
    for (auto until = std::chrono::steady_clock::now() + 2 * kBound; std::chrono::steady_clock::now() < until;) {
      if ((lost = reportedLost(lostBefore))) return ::testing::AssertionSuccess();
      const std::string at = state(crnti);
      const bool connected = at.rfind("ok connected", 0) == 0 || at.rfind("ok reestablished", 0) == 0;
      if (connected && signalsBothWays(crnti, 5s)) return ::testing::AssertionSuccess();
      if (!connected) std::this_thread::sleep_for(500ms);  // released at the UE: only its loss may follow
    }
    return ::testing::AssertionFailure() << "UE " << crnti << " neither works nor is reported lost: " << state(crnti) << ", "
                                         << fw("ue security " + std::to_string(crnti)) << "\n" << tail(upcoreLog());
  }

  // The data PDUs core 2 took for kUeIdx on its QCI 9 bearer, oldest first.
  std::vector<Bytes> dataPdus() {
    std::vector<Bytes> out;
    const std::string count = fw("dldrb count");
    const unsigned long n = count.rfind("ok ", 0) == 0 ? std::stoul(count.substr(3)) : 0ul;
    const std::string prefix = "ok " + std::to_string(kUeIdx) + " 9 ";
    for (unsigned long i = 1; i <= n; ++i) {
      const std::string answer = fw("dldrb " + std::to_string(i));
      if (answer.rfind(prefix, 0) != 0) continue;
      Bytes pdu;
      for (std::size_t at = prefix.size(); at + 1 < answer.size(); at += 2) {
        pdu.push_back(static_cast<std::uint8_t>(std::stoul(answer.substr(at, 2), nullptr, 16)));
      }
      out.push_back(pdu);
    }
    return out;
  }
  // Downlink: packets `first`.. (`n`) from the SGW on `enbTeid`; the UE reads them, in order,
  // with `key` among the PDUs core 2 took after the first `seen`.
  ::testing::AssertionResult downlinkReaches(std::uint32_t enbTeid, unsigned first, unsigned n, Bytes const& key) {
    const std::size_t seen = dataPdus().size();
    for (unsigned p = first; p < first + n; ++p) {
      if (!sgw_.send(enb_.gtpAddress, gtpusim::gpdu(enbTeid, SimCtrl::streamPacket(p)))) return ::testing::AssertionFailure() << "SGW";
      sent_.push_back(p);
    }
    std::vector<long> packets;
    const bool all = e2etest::eventually(
        [&] {
          packets.clear();
          const auto pdus = dataPdus();
          for (std::size_t i = seen; i < pdus.size(); ++i) packets.push_back(SimCtrl::readAtUe(pdus[i], key).packet);
          auto at = packets.begin();
          for (unsigned p = first; p < first + n && at != packets.end(); ++p) at = std::find(at, packets.end(), static_cast<long>(p));
          return at != packets.end();
        },
        kBound);
    if (!all) return ::testing::AssertionFailure() << packets.size() << " PDUs, not packets " << first << ".." << first + n - 1 << "\n" << tail(upcoreLog());
    return ::testing::AssertionSuccess();
  }
  // Uplink: one packet ciphered with `key` on the UE's next SN reaches the SGW on `sgwTeid`,
  // and every G-PDU the SGW takes meanwhile carries that TEID.
  ::testing::AssertionResult uplinkReaches(unsigned packet, Bytes const& key, std::uint32_t sgwTeid) {
    uplanectrl::Key k{};
    std::copy(key.begin(), key.end(), k.begin());
    const Bytes ip = SimCtrl::streamPacket(packet);
    const std::string answer = fw("uldrb " + std::to_string(kUeIdx) + " 9 " + enbtest::hexOf(uplanectrl::ueDrbPdu(ulSn_++, kErab, k, ip)));
    if (answer != "ok") return ::testing::AssertionFailure() << "uldrb: " << answer;
    for (auto until = std::chrono::steady_clock::now() + kBound; std::chrono::steady_clock::now() < until;) {
      gtpusim::Datagram up;
      if (!sgw_.receive(up, 1000) || up.bytes.size() <= 8 || up.bytes[1] != 0xff) continue;  // a G-PDU, not an echo
      if (teidOf(up.bytes) != sgwTeid) return ::testing::AssertionFailure() << "uplink on another subscriber's TEID " << teidOf(up.bytes);
      if (up.bytes.size() >= 8 + ip.size() && Bytes(up.bytes.end() - static_cast<long>(ip.size()), up.bytes.end()) == ip) {
        return ::testing::AssertionSuccess();
      }
    }
    return ::testing::AssertionFailure() << "uplink packet " << packet << " not at the SGW\n" << tail(upcoreLog());
  }
  // A data PDU that carries a stream packet as the SGW sent it (after its two-byte header).
  std::string pdusInClear() {
    std::string out;
    for (Bytes const& pdu : dataPdus()) {
      for (unsigned p : sent_) {
        const Bytes ip = SimCtrl::streamPacket(p);
        if (pdu.size() == ip.size() + 2 && std::equal(ip.begin(), ip.end(), pdu.begin() + 2)) out += " " + std::to_string(p);
      }
    }
    return out;
  }

  enbtest::NatsProxy proxy_;
  e2etest::Enb enb_{"enb-replay", 101, 91};
  SimCtrl::ControllerLink recorder_;  // straight to the server: what it delivers to the cell
  SimCtrl::ControllerLink link_;
  SimCtrl::ControllerLink replayer_;
  SimCtrl::UeControllers controllers_{link_};
  gtpusim::GtpuPeer sgw_{upcoretest::testAddress(93), upcoretest::gtpuTestPort()};
  SimCtrl::DscRelayController dsc_;
  std::uint32_t earfcn_ = 0;
  std::uint32_t enbTeid_ = 0, sgwTeid_ = 0;  // the tunnel of the UE that holds the index
  std::uint16_t ulSn_ = 0;                   // its next uplink SN on its bearer
  std::vector<SimCtrl::RelayCompletion> completions_;
  std::set<std::uint32_t> strayTeids_;  // eNB TEIDs a request delivered again set up
  std::vector<unsigned> sent_;          // the stream packets the SGW sent
};

TEST_P(CellcoreReplayTest, TheUeOnTheIndexWorksBothWaysOrIsReportedLostAndNoDataCrossesSubscribers) {
  ReplayCase const& c = GetParam();
  constexpr std::uint32_t kSgwTeidA = 0x5a05, kSgwTeidB = 0x5b05;
  ASSERT_TRUE(attach(kCrntiA, kKenbA, kSgwTeidA));
  ASSERT_TRUE(downlinkReaches(enbTeid_, kPacketsA, 3, userPlaneKey(kKenbA)));
  ASSERT_TRUE(uplinkReaches(kPacketsA + 100, userPlaneKey(kKenbA), kSgwTeidA));
  std::map<Procedure, std::vector<Recorded>> recorded;
  recorded[Procedure::Attach] = recordedSinceMark();
  ASSERT_FALSE(recorded[Procedure::Attach].empty()) << "the recorder's mark did not come";
  const std::uint32_t enbTeidA = enbTeid_;

  unsigned holder = kCrntiA;
  std::string holderKey = kKenbA;
  unsigned packets = kPacketsA + 10;
  if (c.procedure == Procedure::Reestablishment || c.later == Later::AReestablished) {
    ASSERT_TRUE(reestablish());
    holder = kCrntiAReest;
    holderKey = controllers_.currentKey(kUeIdx);
    ASSERT_TRUE(signalsBothWays(holder));
    ASSERT_TRUE(downlinkReaches(enbTeid_, packets, 3, userPlaneKey(holderKey)));
    packets += 10;
    recorded[Procedure::Reestablishment] = recordedSinceMark();
  ASSERT_FALSE(recorded[Procedure::Reestablishment].empty()) << "the recorder's mark did not come";
  }
  const bool aReleased = c.later == Later::Freed || c.later == Later::BWhole;
  if (aReleased) {
    ASSERT_TRUE(release(holder));
    recorded[Procedure::Release] = recordedSinceMark();
  ASSERT_FALSE(recorded[Procedure::Release].empty()) << "the recorder's mark did not come";
  }
  const std::vector<Recorded> requests = chosen(recorded[c.procedure], c);
  ASSERT_FALSE(requests.empty()) << "nothing of A's " << procedureName(c.procedure) << " recorded on " << (c.topic ? c.topic : "any topic");
  auto becomeB = [&] {
    ASSERT_TRUE(attach(kCrntiB, kKenbB, kSgwTeidB));
    holder = kCrntiB;
    holderKey = kKenbB;
    packets = kPacketsB;
  };
  if (c.later == Later::BWhole) {
    ASSERT_NO_FATAL_FAILURE(becomeB());
  }

  const std::size_t lostBefore = controllers_.reports("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND").size();
  ASSERT_TRUE(replay(requests)) << requests.size() << " requests of A's " << procedureName(c.procedure);
  if (c.later == Later::Freed) {
    ASSERT_NO_FATAL_FAILURE(becomeB());
  }

  bool lost = false;
  ASSERT_TRUE(worksOrLost(holder, lostBefore, lost));
  if (!lost) {
    const Bytes key = userPlaneKey(holderKey);
    EXPECT_TRUE(downlinkReaches(enbTeid_, packets, 3, key));
    EXPECT_TRUE(uplinkReaches(packets + 100, key, holder == kCrntiB ? kSgwTeidB : kSgwTeidA));
    EXPECT_EQ(fw("ue security " + std::to_string(holder)), "ok eea2/eia2 pdcpErrors=0");
  }
  // Another subscriber's downlink never reaches the UE on the index: A's tunnel (its eNB TEID,
  // unless B's tunnel took the same), and any tunnel a request delivered again set up.
  if (holder == kCrntiB && !lost) {
    std::set<std::uint32_t> foreign = strayTeids_;
    if (enbTeidA != enbTeid_) foreign.insert(enbTeidA);
    foreign.erase(enbTeid_);
    const std::size_t seen = dataPdus().size();
    for (std::uint32_t teid : foreign) {
      for (unsigned p = kPacketsA + 50; p < kPacketsA + 53; ++p) {
        ASSERT_TRUE(sgw_.send(enb_.gtpAddress, gtpusim::gpdu(teid, SimCtrl::streamPacket(p))));
        sent_.push_back(p);
      }
    }
    EXPECT_TRUE(downlinkReaches(enbTeid_, kPacketsB + 60, 1, userPlaneKey(kKenbB)));  // what was sent before it has been handled
    const auto pdus = dataPdus();
    for (std::size_t i = seen; i < pdus.size(); ++i) {
      const long packet = SimCtrl::readAtUe(pdus[i], userPlaneKey(kKenbB)).packet;
      EXPECT_TRUE(packet < 0 || packet >= static_cast<long>(kPacketsB)) << "A's packet " << packet << " reached B";
    }
  }
  EXPECT_EQ(pdusInClear(), "") << "data PDUs in clear";
  EXPECT_EQ(fw("ue errors"), "ok 0");
  EXPECT_EQ(controllers_.failures(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Replays, CellcoreReplayTest,
    ::testing::Values(
        // Alone.
        ReplayCase{"AttachsFirstKeysOntoTheWholeUe", Procedure::Attach, "RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ", 1, Later::AWhole},
        ReplayCase{"AttachsFirstKeysOntoTheReestablishedUe", Procedure::Attach, "RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ", 1,
                   Later::AReestablished},
        ReplayCase{"AttachsTunnelOntoTheFreedIndex", Procedure::Attach, "Topic_PSRELAY", 0, Later::Freed},
        ReplayCase{"AttachsPdcpSetUpOntoTheFreedIndex", Procedure::Attach, "RRCUSER_LOCAL_PDCP_SETUP_REQ", 0, Later::Freed},
        ReplayCase{"AttachsLowerLayerSetUpOntoTheFreedIndex", Procedure::Attach, "RRCUSER_LOCAL_RLC_MAC_PHY_SETUP_REQ", 0,
                   Later::Freed},
        ReplayCase{"ReleasesPdcpReleaseOntoTheNextUe", Procedure::Release, "RRCUSER_LOCAL_PDCP_RELEASE_REQ", 0, Later::BWhole},
        ReplayCase{"ReleasesRelayUeReleaseOntoTheNextUe", Procedure::Release, "Topic_PSRELAY", 0, Later::BWhole},
        ReplayCase{"ReleasesRrcReleaseOntoTheNextUe", Procedure::Release, "RRCUSER_CONNECTION_RELEASE_REQ", 0, Later::BWhole},
        ReplayCase{"ReestablishmentsPdcpReestablishmentOntoTheWholeUe", Procedure::Reestablishment,
                   "RRCUSER_LOCAL_PDCP_RE_ESTABLISH_REQ", 0, Later::AReestablished},
        // Late: all of a procedure's requests, in order.
        ReplayCase{"WholeAttachOntoTheWholeUe", Procedure::Attach, nullptr, 0, Later::AWhole},
        ReplayCase{"WholeAttachOntoTheNextUe", Procedure::Attach, nullptr, 0, Later::BWhole},
        ReplayCase{"WholeReleaseOntoTheNextUe", Procedure::Release, nullptr, 0, Later::BWhole},
        ReplayCase{"WholeReestablishmentOntoTheWholeUe", Procedure::Reestablishment, nullptr, 0, Later::AReestablished},
        ReplayCase{"WholeReestablishmentOntoTheNextUe", Procedure::Reestablishment, nullptr, 0, Later::BWhole}),
    [](::testing::TestParamInfo<ReplayCase> const& p) { return std::string(p.param.name); });

}  // namespace
