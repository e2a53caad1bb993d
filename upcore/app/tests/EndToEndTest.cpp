// End to end with upcore as its own process: cellcore's side on the rings (uplane_ctrl), an
// SGW on GTP-U (sim/gtpu), core 2 on the shared queues (sim/l2phy/core2). A UE with SRBs, EEA2
// and EIA2 keys and an AM DRB of QCI 9 is set up and its tunnel confirmed byte for byte;
// downlink G-PDUs leave the DL queue and tshark's pdcp-lte deciphers them to what the SGW
// sent; uplink PDUs from core 2 reach the SGW as G-PDUs that tshark's gtp decodes; a 4,096-byte
// signalling message reaches cellcore's side as 2,048/2,048/0 slots.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/octeon/testing/ScopedArena.h"
#include "sim/gtpu/GtpuPeer.h"
#include "sim/l2phy/core2/Core2.h"
#include "sim/l2phy/core2/LteFrames.h"
#include "sim/uplane_ctrl/Story.h"
#include "sim/uplane_ctrl/UplaneCtrl.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"
#include "upcore/main/QciTable.h"
#include "upcore/testing/GtpPayloads.h"
#include "upcore/testing/PdcpPayloads.h"
#include "upcore/testing/RlcPduGen.h"

namespace {

using upcoretest::Bytes;
using namespace std::chrono_literals;

using upcoretest::hex;

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("tshark --version >/dev/null 2>&1") != 0 || std::system("text2pcap -h >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "tshark or text2pcap is not installed";
    ASSERT_TRUE(arena_.ok());
    ASSERT_TRUE(root_.ok());
    ASSERT_TRUE(root_.makeDir("/var/log"));
    ASSERT_TRUE(root_.makeDir("/home/wireshark"));
    ASSERT_TRUE(root_.writeScript("/bin/fprintenv", upcoretest::bootEnvironmentScript(enb_)));
    ASSERT_TRUE(sgw_.ok());
    output_ = root_.path() + "/upcore.out";
    upcore_ = std::make_unique<enbtest::PeerProcess>(UPCORE_PATH, std::vector<std::string>{},
                                                     std::vector<std::pair<std::string, std::string>>{{"UPCORE_SMALL_POOLS", "1"}},
                                                     output_);
    auto end = std::chrono::steady_clock::now() + 20s;
    while (!core2_.attach()) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "upcore did not create its queues";
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(ctrl_.attach());
  }
  void expectCnf(std::uint16_t sig, const Bytes& expected) {
    auto got = ctrl_.receiveUntil(sig, 20s);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().signal, sig);
    EXPECT_EQ(got.back().payload, expected);
  }

  // A UE on `ue` as cellcore sets one up: SRBs, then keys of `seed` and an AM DRB `rb` of QCI 9,
  // then its tunnel (eNB TEID `enbTeid`, SGW TEID `sgwTeid`), each confirmed.
  void setUpUe(std::uint16_t ue, std::uint8_t rb, const upcoretest::Security& s, std::uint32_t enbTeid, std::uint32_t sgwTeid) {
    Bytes noFailure(27, 0);
    noFailure[1] = static_cast<std::uint8_t>(ue);
    ASSERT_TRUE(ctrl_.send(0x3015, upcoretest::setupReq(ue, {upcoretest::setupEntry(0, 1, 0), upcoretest::setupEntry(0, 2, 0)})));
    expectCnf(0x3016, noFailure);
    upcoretest::BearerConf drb;
    drb.rbId = rb;
    drb.qci = 9;
    ASSERT_TRUE(ctrl_.send(0x3017, upcoretest::reconfReq(ue, s, {drb})));
    expectCnf(0x3018, noFailure);
    upcoretest::TunnelItem t;
    t.rab = 5;
    t.rb = rb;
    t.enbTeid = enbTeid;
    t.sgwAddr = sgwAddr_;
    t.sgwTeid = sgwTeid;
    ASSERT_TRUE(ctrl_.send(0x301c, upcoretest::gtpSetupReq(ue, {t})));
    expectCnf(0x301d, Bytes{0, static_cast<std::uint8_t>(ue), 1, 5, rb, 0});
  }

  std::string output_;
  std::uint32_t enb_ = upcoretest::testAddress(230), sgwAddr_ = upcoretest::testAddress(231);
  octeon::testing::ScopedArena arena_;
  enbtest::TempRoot root_;
  gtpusim::GtpuPeer sgw_{sgwAddr_, upcoretest::gtpuTestPort()};
  std::unique_ptr<enbtest::PeerProcess> upcore_;
  l2phy::Core2 core2_;
  uplanectrl::UplaneCtrl ctrl_;
};

TEST_F(EndToEndTest, UeDataBothWaysThroughTheProgram) {
  constexpr std::uint16_t ue = 3;
  constexpr std::uint8_t rb = 3;
  upcoretest::Security s = upcoretest::protectedSecurity(2, 0x21, 0x42, 0x63);
  // Core 2 sets the uplink queues up before upcore binds the bearers.
  unsigned char* srbQueue = core2_.ulSrbQueue(ue, 1);
  unsigned char* drbQueue = core2_.ulDrbQueue(ue, 9);
  core2_.setUpUlQueue(srbQueue, 1024);
  core2_.setUpUlQueue(drbQueue, 1024);

  ASSERT_NO_FATAL_FAILURE(setUpUe(ue, rb, s, 0x100, 0x900));

  // Downlink: 20 timestamped G-PDUs.
  ASSERT_EQ(sgw_.sendGpdus(enb_, 0x100, 20, 200), 20u);
  std::vector<l2phy::DlPdu> pdus;
  unsigned char* dlQueue = core2_.dlQueue(ue, upcore::kQciTable[9].dlOffset[0]);
  auto end = std::chrono::steady_clock::now() + 20s;
  while (pdus.size() < 20 && std::chrono::steady_clock::now() < end) {
    for (auto& p : core2_.drainDl(dlQueue)) pdus.push_back(p);
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(pdus.size(), 20u);
  std::string home = root_.pathOf("/home");
  std::vector<Bytes> dlPdus;
  for (const auto& p : pdus) dlPdus.push_back(p.bytes);
  ASSERT_TRUE(uplanectrl::writeDlCapture(home + "/dl.pcap", ue, rb, dlPdus));
  ASSERT_TRUE(uplanectrl::writeUeKeys(home, ue, s.kRrcEnc, s.kUpEnc, s.kRrcInt));
  auto dl = uplanectrl::tsharkFields(home, home + "/dl.pcap",
                                     std::string(uplanectrl::kPdcpDecipherOptions) + " -e pdcp-lte.seq-num -e pdcp-lte.user-data");
  ASSERT_EQ(dl.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    const Bytes& sent = sgw_.record()[i].bytes;
    EXPECT_EQ(dl[i], std::to_string(i) + "|" + hex(Bytes(sent.begin() + 8, sent.end()))) << i;
  }

  // Uplink: three IP packets as the UE protects them, one RLC AMD PDU each.
  std::vector<Bytes> packets;
  for (std::uint16_t i = 0; i < 3; ++i) {
    Bytes ip = gtpusim::ipv4Udp({true, 0x0a000002, 0x08080800u + i, 1000, 53, 0, upcoretest::sdu(40 + 100u * i, static_cast<std::uint8_t>(i))});
    packets.push_back(ip);
    Bytes pdu = uplanectrl::ueDrbPdu(i, rb, s.kUpEnc, ip);
    auto r = upcoretest::makeRlcPdu(upcoretest::RlcFormat::kAm, i, 0, {pdu});
    ASSERT_TRUE(core2_.postUl(drbQueue, i, r.bytes, r.hdrLen, r.dataLen));
  }
  core2_.setVrR(drbQueue, 3);
  for (int i = 0; i < 3; ++i) {
    gtpusim::Datagram d;
    ASSERT_TRUE(sgw_.receive(d, 20000)) << "uplink G-PDU " << i;
  }
  ASSERT_TRUE(sgw_.writeCapture(home + "/sgw.pcap"));
  // The test's GTP-U port is not 2152: tshark is told to decode it as GTP.
  auto ul = uplanectrl::tsharkFields(home, home + "/sgw.pcap", "-d udp.port==" + std::to_string(upcoretest::gtpuTestPort()) +
                                                       ",gtp -Y 'gtp.message == 255 && ip.src == " + upcoretest::dotted(enb_) +
                                                       "' -e gtp.teid -e gtp.length -e ip.dst");
  ASSERT_EQ(ul.size(), 3u);
  for (std::uint16_t i = 0; i < 3; ++i)
    EXPECT_EQ(ul[i], "0x00000900|" + std::to_string(packets[i].size()) + "|8.8.8." + std::to_string(i)) << ul[i];

  // Signalling: a 4,091-byte RRC message on SRB1 is a 4,096-byte PdcpDataInd: 2,048/2,048/0.
  Bytes rrc = upcoretest::sdu(4091, 9);
  Bytes pdu = uplanectrl::ueSrbPdu(0, 1, s.kRrcInt, s.kRrcEnc, rrc);
  auto r = upcoretest::makeRlcPdu(upcoretest::RlcFormat::kAm, 0, 0, {pdu});
  ASSERT_TRUE(core2_.postUl(srbQueue, 0, r.bytes, r.hdrLen, r.dataLen));
  core2_.setVrR(srbQueue, 1);
  auto ind = ctrl_.receiveUntil(0x4000, 20s);
  ASSERT_FALSE(ind.empty());
  ASSERT_EQ(ind.back().signal, 0x4000);
  ASSERT_EQ(ind.back().payload.size(), 4096u);
  EXPECT_EQ(Bytes(ind.back().payload.begin() + 5, ind.back().payload.end()), rrc);
  EXPECT_EQ(Bytes(ind.back().payload.begin(), ind.back().payload.begin() + 3), (Bytes{0, ue, 1}));
}

// An uplink PDU that core 2 queues for an index after its UE's release (in flight at the release)
// belongs to no later UE of that index: the next UE's first uplink PDU (the same SN) reaches the
// SGW on the next UE's tunnel, the stale one is dropped with its line and reaches no tunnel.
TEST_F(EndToEndTest, AnUplinkPduQueuedForAReleasedUeNeverReachesTheNextUeOnItsIndex) {
  constexpr std::uint16_t ue = 3;
  constexpr std::uint8_t rb = 3;
  unsigned char* drbQueue = core2_.ulDrbQueue(ue, 9);
  core2_.setUpUlQueue(core2_.ulSrbQueue(ue, 1), 1024);
  core2_.setUpUlQueue(drbQueue, 1024);
  upcoretest::Security a = upcoretest::protectedSecurity(2, 0x21, 0x42, 0x63);
  upcoretest::Security b = upcoretest::protectedSecurity(2, 0x31, 0x52, 0x73);
  ASSERT_NO_FATAL_FAILURE(setUpUe(ue, rb, a, 0x100, 0x900));

  // A released, as cellcore releases a UE: its tunnel, then its PDCP.
  upcoretest::TunnelItem t;
  t.rab = 5;
  t.rb = rb;
  t.enbTeid = 0x100;
  ASSERT_TRUE(ctrl_.send(0x3020, upcoretest::gtpReleaseReq(ue, {t})));
  auto released = ctrl_.receiveUntil(0x3021, 20s);
  ASSERT_TRUE(!released.empty() && released.back().signal == 0x3021);
  ASSERT_TRUE(ctrl_.send(0x3019, upcoretest::ueOnlyReq(ue)));
  released = ctrl_.receiveUntil(0x301a, 20s);
  ASSERT_TRUE(!released.empty() && released.back().signal == 0x301a);

  // A's PDU of SN 0 still comes through the firmware for index 3.
  auto ip = [](std::uint8_t who, std::uint16_t i) {
    return gtpusim::ipv4Udp({true, 0x0a000002, 0x08080800u + i, 1000, 53, 0, upcoretest::sdu(60 + 10u * i, who)});
  };
  auto post = [&](std::uint16_t sn, const upcoretest::Security& s, const Bytes& packet) {
    auto r = upcoretest::makeRlcPdu(upcoretest::RlcFormat::kAm, sn, 0, {uplanectrl::ueDrbPdu(sn, rb, s.kUpEnc, packet)});
    ASSERT_TRUE(core2_.postUl(drbQueue, sn, r.bytes, r.hdrLen, r.dataLen));
    core2_.setVrR(drbQueue, sn + 1u);
  };
  ASSERT_NO_FATAL_FAILURE(post(0, a, ip(0xAA, 0)));

  // B on index 3 with a tunnel of its own; the firmware numbers B's PDUs from 0.
  ASSERT_NO_FATAL_FAILURE(setUpUe(ue, rb, b, 0x101, 0x901));
  std::vector<Bytes> sent{ip(0xBB, 0), ip(0xBB, 1)};
  for (std::uint16_t sn = 0; sn < 2; ++sn) {
    ASSERT_NO_FATAL_FAILURE(post(sn, b, sent[sn]));
    gtpusim::Datagram d;
    ASSERT_TRUE(sgw_.receive(d, 20000)) << "B's uplink PDU " << sn << "\n" << enbtest::readFile(output_);
    // Each G-PDU the SGW gets is B's next packet on B's tunnel: 8-byte header, TEID 0x901.
    ASSERT_GE(d.bytes.size(), 8u);
    EXPECT_EQ(hex(Bytes(d.bytes.begin() + 4, d.bytes.begin() + 8)), "00000901") << sn;
    EXPECT_EQ(hex(Bytes(d.bytes.begin() + 8, d.bytes.end())), hex(sent[sn])) << sn;
  }
  EXPECT_TRUE(enbtest::waitForText(output_, "UE 3 RB 3: 1 uplink PDU(s) queued for no bearer of this UE dropped at the bearer's set-up",
                                   20s))
      << enbtest::readFile(output_);
}

}  // namespace
