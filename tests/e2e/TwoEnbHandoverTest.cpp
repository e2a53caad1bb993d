// A UE with a downlink UDP stream handed over between two eNBs on one machine, each its own
// cellcore, upcore and l2phy_sim, datastore namespace, arena and ENB_ROOT, on one Redis and one
// NATS. The simulated controllers play the core network: the MME's preparation of the target
// (lower layers and PDCP of the UE handed in, its tunnels by the target's relay), the
// target's HandoverCommand, the SN status transfer, forwarding from the source (directly to
// the target, or indirectly through the SGW), the path switch with its end marker; an SGW
// model sends the stream as GTP-U.
//
// The story: the UE attaches at eNB 1 (security, a QCI 9 bearer in RLC AM), the SGW sends
// packets 0..19, core 2 takes their PDUs (SN 0..19) but the radio brings only 0..11 to the UE
// (RLC confirms up to SN 11); the UE reports the neighbour, the target is prepared, the UE
// takes the command at the source and leaves; the source reports its SN status (next DL SN
// 20), the target takes it, the source forwards what the UE did not confirm (12..19, with
// their SNs) and the packets 20..24 the SGW still sends it (without SN); the UE's random
// access at the target and its RRCConnectionReconfigurationComplete (ciphered with keys from
// KeNB*) reach the target's controllers, the target resumes, the SGW switches its path
// (packets 25..34 to the target) and ends the old one with an end marker. The UE's stream,
// deciphered with the source's and then the target's user-plane key, is packets 0..34 each
// once, in order, with PDCP SNs 0..34.

#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <openssl/hmac.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "application/stacks/cavium/cavium/keys/UeSecurityKeys.h"
#include "cfgctrlLower.pb.h"
#include "dscRrc.pb.h"
#include "platform/crypto/Crypto3gpp.h"
#include "sim/controllers/CoreNetwork.h"
#include "sim/gtpu/GtpuPeer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Tshark.h"
#include "TwoEnbs.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);

constexpr unsigned kErab = 5;       // the bearer's E-RAB, which the cell also gives its radio bearer
constexpr unsigned kSourceUe = 7, kTargetUe = 3;
constexpr std::uint8_t kProbeUe = 60;  // an index no UE has: drainRing's tunnel
constexpr std::uint16_t kSourceCrnti = 17931, kTargetCrnti = 17990;
constexpr unsigned kSent = 20;       // packets to the source before the handover
constexpr unsigned kOnAir = 12;      // of them, delivered to the UE and confirmed by RLC
constexpr unsigned kLate = 5;        // to the source once it forwards
constexpr unsigned kSwitched = 10;   // to the target after the path switch
constexpr std::uint32_t kSgwTeidSource = 0x5001, kSgwTeidTarget = 0x5002, kSgwForwardingTeid = 0x5f05;

GBL::IpAddressH ipv4(std::uint32_t address) {
  GBL::IpAddressH a{};
  a.type = GBL::IpAddrType_IPv4;
  a.in4Addr = address;
  return a;
}

std::string hexOf(Bytes const& b) { return enbtest::hexOf(b); }
Bytes bytesOf(std::string const& s) { return Bytes(s.begin(), s.end()); }
using enbtest::bytesOfHex;

// The stream's packet `n`: IPv4/UDP from 10.1.0.1 to the UE, its number in the first four
// payload bytes.
Bytes packet(unsigned n) {
  Bytes payload(64, static_cast<std::uint8_t>(n));
  payload[0] = static_cast<std::uint8_t>(n >> 24);
  payload[1] = static_cast<std::uint8_t>(n >> 16);
  payload[2] = static_cast<std::uint8_t>(n >> 8);
  payload[3] = static_cast<std::uint8_t>(n);
  gtpusim::Datagram d;
  d.sent = true;
  d.src = 0x0a010001;
  d.dst = 0x0a000002;
  d.srcPort = 5001;
  d.dstPort = 5001;
  d.bytes = payload;
  return gtpusim::ipv4Udp(d);
}

// K_UPenc for 128-EEA2 of `kenb`.
Bytes upKey(std::string const& kenb) {
  GBL::UeSecurityKey key{};
  std::memcpy(key.key, kenb.data(), sizeof key.key);
  Bytes out(16);
  EXPECT_EQ(StackRrcUser::rrcUserCalculateKey(StackRrcUser::kAlgTypeUpEnc, out.data(), 2, key), 0u);
  OPENSSL_cleanse(key.key, sizeof key.key);
  return out;
}

// One downlink PDU of the 12-bit AM bearer as the UE reads it: its SN and deciphered SDU.
struct UePdu {
  unsigned sn;
  Bytes sdu;
};
UePdu decipher(Bytes const& pdu, Bytes const& key) {
  UePdu out{0, {}};
  if (pdu.size() < 2 || (pdu[0] & 0x80) == 0) return out;
  out.sn = static_cast<unsigned>((pdu[0] & 0x0F) << 8 | pdu[1]);
  out.sdu.resize(pdu.size() - 2);
  f8_eea2(out.sn, kErab - 1, 1, key.data(), static_cast<std::uint32_t>(8 * out.sdu.size()), pdu.data() + 2,
                      out.sdu.data());
  return out;
}

// The data PDUs core 2 took for `ue` (l2phy_sim 'dldrb'), oldest first.
std::vector<Bytes> dataPdus(l2phytest::SimProcess& sim, unsigned ue) {
  std::vector<Bytes> out;
  const std::string count = sim.command("dldrb count");
  const unsigned long n = count.rfind("ok ", 0) == 0 ? std::strtoul(count.c_str() + 3, nullptr, 10) : 0;
  const std::string prefix = "ok " + std::to_string(ue) + " 9 ";
  for (unsigned long i = 1; i <= n; ++i) {
    const std::string answer = sim.command("dldrb " + std::to_string(i));
    if (answer.rfind(prefix, 0) == 0) out.push_back(bytesOfHex(answer.substr(prefix.size())));
  }
  return out;
}

std::vector<Bytes> waitForDataPdus(l2phytest::SimProcess& sim, unsigned ue, std::size_t n) {
  std::vector<Bytes> pdus;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while ((pdus = dataPdus(sim, ue)).size() < n && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  return pdus;
}

// The packet number a deciphered SDU carries (its UDP payload's first four bytes), or -1.
long packetNumber(Bytes const& sdu) {
  if (sdu.size() < 28 + 4) return -1;
  return static_cast<long>(static_cast<std::uint32_t>(sdu[28]) << 24 | static_cast<std::uint32_t>(sdu[29]) << 16 |
                           static_cast<std::uint32_t>(sdu[30]) << 8 | sdu[31]);
}

struct Way {
  const char* name;
  bool direct;  // forwarded straight to the target; else through the SGW
};

class TwoEnbHandoverTest : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(source_.prepare()) << source_.error;
    ASSERT_TRUE(target_.prepare()) << target_.error;
    ASSERT_TRUE(source_.start()) << source_.error;
    ASSERT_TRUE(target_.start()) << target_.error;
    ASSERT_TRUE(sgw_.ok());
  }
  void TearDown() override {
    source_.stop();
    target_.stop();
    // Nothing of either eNB is left behind: their processes ended (SIGTERM: cellcore 0),
    // their arenas are gone.
    EXPECT_EQ(source_.cellcoreStatus, 0) << source_.logText().substr(0, 2000);
    EXPECT_EQ(target_.cellcoreStatus, 0);
    EXPECT_NE(source_.upcoreStatus, -1);
    EXPECT_NE(target_.upcoreStatus, -1);
    EXPECT_FALSE(source_.arenaExists());
    EXPECT_FALSE(target_.arenaExists());
  }

  // The UE attached at the source with security and its QCI 9 bearer; its tunnel to the SGW.
  void attachAtSource() {
    auto& c = source_.controllers;
    c.setFirstUeIndex(kSourceUe);
    const std::string crnti = std::to_string(kSourceCrnti);
    ASSERT_EQ(source_.sim->command("ue add " + crnti + " random 0102030407 mo-Data 8"), "ok");
    ASSERT_EQ(source_.sim->command("ue key " + crnti + " " + hexOf(bytesOf(kenb_))), "ok");
    ASSERT_EQ(source_.sim->command("ue moving " + crnti), "ok");
    ASSERT_EQ(source_.sim->command("ue start " + crnti), "ok");
    ASSERT_TRUE(c.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 1, 20s)) << source_.sim->command("ue state " + crnti);
    SimCtrl::UeControllers::SecurityPlan plan;
    plan.kenb = kenb_;
    plan.cipherOnComplete = true;
    ASSERT_TRUE(c.publishSecurity(kSourceUe, plan));
    ASSERT_TRUE(c.waitFor("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", 1, 20s)) << source_.sim->command("ue state " + crnti);
    ASSERT_TRUE(c.waitFor("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", 2, 20s));
    ASSERT_TRUE(c.publishBearerSetup(kSourceCrnti, kSourceUe));
    ASSERT_TRUE(c.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", 1, 20s));
    GBL::StackPsRelay_tunnelSetupReq setup{};
    setup.ueIdx = kSourceUe;
    setup.crnti = kSourceCrnti;
    setup.first = 1;
    setup.tunnelList.numConfigs = 1;
    setup.tunnelList.config[0] = {kErab, ipv4(sgw_.address()), kSgwTeidSource, 9, {}};
    setup.tunnelList.config[0].rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
    SimCtrl::RelayCompletion done;
    ASSERT_TRUE(source_.dsc.send(setup) && source_.dsc.next(done, 20s)) << source_.logText().substr(0, 100);
    ASSERT_EQ(done.result, 0u) << done.text();
    ASSERT_EQ(done.enbTeIds.size(), 1u);
    sourceTeid_ = done.enbTeIds[0];
  }

  // Everything the controllers asked of `enb`'s upcore before now has been handled: cellcore
  // hands the broker's requests to the ring to upcore in their order, upcore handles the ring
  // in order, so once the completion of a probe tunnel (an idle UE index) and of its release
  // are back, so is every request before them.
  void drainRing(e2etest::Enb& enb) {
    GBL::StackPsRelay_tunnelSetupReq probe{};
    probe.ueIdx = kProbeUe;
    probe.first = 1;
    probe.tunnelList.numConfigs = 1;
    probe.tunnelList.config[0] = {9, ipv4(sgw_.address()), 0x6060, 9, {}};
    probe.tunnelList.config[0].rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
    SimCtrl::RelayCompletion done;
    ASSERT_TRUE(enb.dsc.send(probe) && enb.dsc.next(done, 20s));
    ASSERT_EQ(done.result, 0u) << done.text();
    ASSERT_TRUE(enb.dsc.send(GBL::StackPsRelay_ueReleaseReq{kProbeUe}) && enb.dsc.next(done, 20s));
    ASSERT_EQ(done.result, 0u) << done.text();
  }

  // Packets [first, first + n) to `enb` on `teid`.
  void stream(std::uint32_t enb, std::uint32_t teid, unsigned first, unsigned n) {
    for (unsigned i = first; i < first + n; ++i) ASSERT_TRUE(sgw_.send(enb, gtpusim::gpdu(teid, packet(i))));
  }

  e2etest::Enb source_{"enb1", 101, 61};
  e2etest::Enb target_{"enb2", 102, 62};
  gtpusim::GtpuPeer sgw_{upcoretest::testAddress(63)};
  const std::string kenb_ = std::string(32, '\x42');
  std::uint32_t sourceTeid_ = 0;
};

TEST_P(TwoEnbHandoverTest, TheStreamFollowsTheUeNoneLostNoneTwiceInOrder) {
  // Two systems: their programs are distinct processes on arenas of their own.
  ASSERT_NE(source_.cellcore->pid(), target_.cellcore->pid());
  ASSERT_NE(source_.upcore->pid(), target_.upcore->pid());
  ASSERT_NE(source_.sim->pid(), target_.sim->pid());
  ASSERT_NE(source_.arena, target_.arena);
  ASSERT_TRUE(source_.arenaExists());
  ASSERT_TRUE(target_.arenaExists());

  ASSERT_NO_FATAL_FAILURE(attachAtSource());
  // Before the handover: 20 packets; the radio brings 12 to the UE, RLC confirms them.
  ASSERT_NO_FATAL_FAILURE(stream(source_.gtpAddress, sourceTeid_, 0, kSent));
  const std::vector<Bytes> atSource = waitForDataPdus(*source_.sim, kSourceUe, kSent);
  ASSERT_EQ(atSource.size(), kSent);
  ASSERT_EQ(source_.sim->command("dlcnf " + std::to_string(kSourceUe) + " 9 " + std::to_string(kOnAir - 1)), "ok");

  // The UE reports the target cell stronger; the MME prepares the target: its lower layers and
  // PDCP for the UE with KeNB* of the target cell, its tunnels (S1-U to the SGW, downlink
  // forwarding) by its relay.
  const std::string crnti = std::to_string(kSourceCrnti);
  ASSERT_EQ(source_.sim->command("ue meas " + crnti + " 1 40 15 " + std::to_string(target_.pci) + ":60:25"), "ok");
  ASSERT_TRUE(source_.controllers.waitFor("DSC_RRC_MEASUREMENT_REPORT", 1, 20s));
  DscRRCPB::StackRrcUser_measurementReport report;
  ASSERT_TRUE(report.ParseFromString(source_.controllers.reports("DSC_RRC_MEASUREMENT_REPORT").at(0)));
  ASSERT_EQ(report.measreportresults().numcellinfos(), 1u);
  ASSERT_EQ(report.measreportresults().cellinfo(0).physicalcellid(), target_.pci);
  const auto targetRf = e2etest::datastoreObject(target_.instance, "/enb/cu-cell-list/cell[local-cell-id='1']/rf");
  const auto targetPhy = e2etest::datastoreObject(target_.instance, "/enb/cu-cell-list/cell[local-cell-id='1']/phy");
  const auto earfcn = static_cast<std::uint32_t>(std::stoul(targetRf.at("downlink-earfcn")));
  const auto pci = static_cast<std::uint16_t>(std::stoul(targetPhy.at("physical-cell-id")));
  const std::string keyStar = SimCtrl::keyForTargetCell(kenb_, pci, earfcn);
  ASSERT_EQ(keyStar.size(), 32u);
  ASSERT_TRUE(target_.controllers.publishHandedIn(kTargetUe, kTargetCrnti, keyStar, true));
  ASSERT_TRUE(target_.controllers.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF", 1, 20s));
  ASSERT_TRUE(target_.controllers.waitFor("STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF", 1, 20s));
  StackCfgCtrlLowerPB::StackRrcUser_pdcpHoSetupCnf pdcpCnf;
  ASSERT_TRUE(pdcpCnf.ParseFromString(target_.controllers.reports("STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF").at(0)));
  ASSERT_EQ(pdcpCnf.result(), NETWORKBUFFER::RESULT_SUCCESS);
  GBL::StackPsRelay_tunnelHoSetupReq ho{};
  ho.ueIdx = kTargetUe;
  ho.crnti = kTargetCrnti;
  ho.first = 1;
  ho.tunnelList.numBearers = 1;
  ho.tunnelList.bearer[0] = {kErab, ipv4(sgw_.address()), kSgwTeidTarget, {}, 1, 0};
  ho.tunnelList.bearer[0].rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
  SimCtrl::RelayCompletion done;
  ASSERT_TRUE(target_.dsc.send(ho) && target_.dsc.next(done, 20s));
  ASSERT_EQ(done.result, 0u) << done.text();
  ASSERT_EQ(done.enbTeIds.size(), 1u);
  const std::uint32_t targetTeid = done.enbTeIds[0];
  const std::uint32_t forwardingTeid = SimCtrl::downlinkForwardingTeid(kTargetUe, kErab);

  // The target's HandoverCommand reaches the UE through the source, which leaves.
  SimCtrl::HandoverCommand command;
  std::string err;
  ASSERT_TRUE(SimCtrl::handoverCommandFor(pci, kTargetCrnti, 0, 1, command, err)) << err;
  ASSERT_TRUE(source_.controllers.publishHandoverCommand(kSourceUe, std::string(command.encoded.begin(), command.encoded.end())));
  std::string took;
  for (int i = 0; i < 400 && (took = source_.sim->command("ue handovers " + crnti)).rfind("ok 1 ", 0) != 0; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(took, "ok 1 " + hexOf(command.reconfiguration));
  ASSERT_EQ(source_.sim->command("ue state " + crnti).rfind("ok handedOver 7 ", 0), 0u) << source_.sim->command("ue state " + crnti);
  ASSERT_TRUE(source_.link.publish("RRCUSER_LOCAL_RLC_MAC_PHY_HO_PREPARE_REQ", SimCtrl::lowerLayersLeaving(kSourceUe, kSourceCrnti)));
  ASSERT_EQ(source_.sim->command("wait 3036 1 20000"), "ok");

  // SN status transfer: the source's status (next downlink SN 20) becomes the target's.
  ASSERT_TRUE(source_.link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_SN_REQ", SimCtrl::snEnquiry(kSourceUe, kErab)));
  ASSERT_TRUE(source_.controllers.waitFor("STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP", 1, 20s));
  const std::string snResponse = source_.controllers.reports("STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP").at(0);
  ASSERT_EQ(SimCtrl::nextDownlinkSn(snResponse), static_cast<int>(kSent));
  const std::string snStatus = SimCtrl::snStatusFor(kTargetUe, snResponse, false, err);
  ASSERT_FALSE(snStatus.empty()) << err;
  ASSERT_TRUE(target_.link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_SN_IND", snStatus));
  ASSERT_NO_FATAL_FAILURE(drainRing(target_));  // the target holds the status before any forwarded data

  // Forwarding: the target's forwarding tunnel learns its real peer (the source eNB, or the SGW
  // that holds the UE's tunnel), the source forwards towards it.
  const bool direct = GetParam().direct;
  if (direct) {
    GBL::StackPsRelay_tunnelDataFwdSetupReq_t named{};
    named.ueIdx = kTargetUe;
    named.tunnelList.numBearers = 1;
    named.tunnelList.bearer[0].bearerId = kErab;
    named.tunnelList.bearer[0].gtpFwdInfo.presence = GBL::kFwdDlPresent;
    named.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo = {ipv4(source_.gtpAddress), forwardingTeid};
    ASSERT_TRUE(target_.dsc.send(named) && target_.dsc.next(done, 20s));
    ASSERT_EQ(done.result, 0u) << done.text();
  }
  GBL::StackPsRelay_tunnelDataFwdSetupReq_t fwd{};
  fwd.ueIdx = kSourceUe;
  fwd.tunnelList.numBearers = 1;
  fwd.tunnelList.bearer[0].bearerId = kErab;
  fwd.tunnelList.bearer[0].gtpFwdInfo.presence = GBL::kFwdDlPresent;
  fwd.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo = direct ? GBL::TunnelForwardEndpoint{ipv4(target_.gtpAddress), forwardingTeid}
                                                            : GBL::TunnelForwardEndpoint{ipv4(sgw_.address()), kSgwForwardingTeid};
  ASSERT_TRUE(source_.dsc.send(fwd) && source_.dsc.next(done, 20s));
  ASSERT_EQ(done.result, 0u) << done.text();
  ASSERT_TRUE(source_.link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_IND", SimCtrl::forwardingOn(kSourceUe, kErab, true, false)));
  ASSERT_NO_FATAL_FAILURE(drainRing(source_));  // the source forwards from now on
  // The SGW still sends to the source for a while: forwarded as they come.
  ASSERT_NO_FATAL_FAILURE(stream(source_.gtpAddress, sourceTeid_, kSent, kLate));
  const unsigned forwarded = kSent - kOnAir + kLate;
  unsigned relayed = 0;
  if (!direct) {
    // The SGW relays what the source forwards to it onto the target's forwarding TEID.
    gtpusim::Datagram d;
    while (relayed < forwarded && sgw_.receive(d, 20000)) {
      if (d.src != source_.gtpAddress || d.bytes.size() < 8 || d.bytes[1] != 255) continue;
      ASSERT_TRUE(sgw_.send(target_.gtpAddress, SimCtrl::relayOnTeid(d.bytes, forwardingTeid)));
      ++relayed;
    }
    ASSERT_EQ(relayed, forwarded);
  }

  // The UE's random access at the target and its complete, protected with its new keys.
  ASSERT_EQ(target_.sim->command("ue handin " + std::to_string(kTargetCrnti) + " " + std::to_string(kTargetUe) + " " +
                                 std::to_string(earfcn) + " " + hexOf(bytesOf(kenb_)) + " " + hexOf(command.reconfiguration)),
            "ok");
  ASSERT_TRUE(target_.controllers.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", 1, 20s))
      << target_.sim->command("ue state " + std::to_string(kTargetCrnti));
  const std::string handedIn = std::to_string(kTargetCrnti);
  EXPECT_EQ(target_.sim->command("ue state " + handedIn), "ok connected 3 rach");
  EXPECT_EQ(target_.sim->command("ue security " + handedIn), "ok eea2/eia2 pdcpErrors=0");
  ASSERT_TRUE(target_.link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_RESUME_IND", SimCtrl::resumeAt(kTargetUe)));

  // Path switch: new packets to the target, the end marker on the old path (relayed by the SGW
  // onto the target's forwarding tunnel when forwarding goes through it).
  ASSERT_NO_FATAL_FAILURE(stream(target_.gtpAddress, targetTeid, kSent + kLate, kSwitched));
  ASSERT_TRUE(sgw_.send(source_.gtpAddress, gtpusim::endMarker(sourceTeid_)));
  if (!direct) {
    gtpusim::Datagram d;
    bool marker = false;
    while (!marker && sgw_.receive(d, 20000)) marker = d.src == source_.gtpAddress && d.bytes.size() >= 8 && d.bytes[1] == 254;
    ASSERT_TRUE(marker);
    ASSERT_TRUE(sgw_.send(target_.gtpAddress, SimCtrl::relayOnTeid(d.bytes, forwardingTeid)));
  }
  const unsigned atTargetExpected = forwarded + kSwitched;
  const std::vector<Bytes> atTarget = waitForDataPdus(*target_.sim, kTargetUe, atTargetExpected);
  ASSERT_EQ(atTarget.size(), atTargetExpected) << "forwarded " << forwarded;

  // The UE's stream: what it received at the source (the first 12), then at the target.
  const Bytes sourceKey = upKey(kenb_);
  const Bytes targetKey = upKey(keyStar);
  std::vector<long> numbers;
  std::vector<unsigned> sns;
  for (unsigned i = 0; i < kOnAir; ++i) {
    const UePdu p = decipher(atSource[i], sourceKey);
    sns.push_back(p.sn);
    numbers.push_back(packetNumber(p.sdu));
  }
  for (const Bytes& pdu : atTarget) {
    const UePdu p = decipher(pdu, targetKey);
    sns.push_back(p.sn);
    numbers.push_back(packetNumber(p.sdu));
  }
  const unsigned total = kSent + kLate + kSwitched;
  ASSERT_EQ(numbers.size(), total);
  for (unsigned i = 0; i < total; ++i) {
    EXPECT_EQ(numbers[i], static_cast<long>(i)) << "packet at position " << i;
    EXPECT_EQ(sns[i], i) << "PDCP SN at position " << i;
  }
  EXPECT_EQ(std::set<long>(numbers.begin(), numbers.end()).size(), total) << "a packet twice";
  EXPECT_EQ(source_.controllers.failures(), 0u);
  EXPECT_EQ(target_.controllers.failures(), 0u);
  EXPECT_EQ(target_.sim->command("ue errors"), "ok 0");
  std::printf("handover (%s forwarding): %u packets from the SGW (%u to the source, %u after the path switch); the UE "
              "received %u at the source and %u at the target (%u forwarded: %u with their SNs %u..%u, %u without), PDCP SN "
              "0..%u, each packet once in order\n",
              GetParam().name, total, kSent + kLate, kSwitched, kOnAir, static_cast<unsigned>(atTarget.size()), forwarded,
              kSent - kOnAir, kOnAir, kSent - 1, kLate, total - 1);
  RecordProperty("packets", static_cast<int>(total));
  RecordProperty("forwarded", static_cast<int>(forwarded));

  // The source lets the UE go: its forwarding tunnel and its tunnels released, its context
  // released (the UE is gone: nothing more of it is carried).
  GBL::StackPsRelay_tunnelDataFwdReleaseReq_t fwdRelease{};
  fwdRelease.ueIdx = kSourceUe;
  fwdRelease.tunnelList.numBearers = 1;
  fwdRelease.tunnelList.bearer[0] = {kErab, GBL::kFwdDlPresent, fwd.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo.transportLayerAddress,
                                     0, fwd.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo.teid};
  ASSERT_TRUE(source_.dsc.send(fwdRelease) && source_.dsc.next(done, 20s));
  EXPECT_EQ(done.result, 0u) << done.text();
  ASSERT_TRUE(source_.dsc.send(GBL::StackPsRelay_ueReleaseReq{static_cast<std::uint8_t>(kSourceUe)}) && source_.dsc.next(done, 20s));
  EXPECT_EQ(done.result, 0u) << done.text();
}

INSTANTIATE_TEST_SUITE_P(Forwarding, TwoEnbHandoverTest,
                         ::testing::Values(Way{"Direct", true}, Way{"ThroughTheSgw", false}),
                         [](::testing::TestParamInfo<Way> const& p) { return std::string(p.param.name); });

}  // namespace
