// Handover between two upcore programs, each on its own arena, root and address, over
// loopback forwarding tunnels. The source's cellcore side is the uplane_ctrl program on the
// source's arena (its handover commands); the target's is this test (uplane_ctrl library),
// which also reads the target's downlink queue as core 2 does. The SGW is sim/gtpu.
//
// The source has sent five SDUs that are not yet confirmed; the SN status goes from the
// source's response into the target's indication; the source forwards its SDUs with their
// PDCP SNs (0xC0 extension); the SGW has switched to the target, whose new SDUs are held;
// the SGW's end marker reaches the target through the source before or after the resume. The
// target's downlink carries the forwarded SDUs first, then the held ones, each once, with
// consecutive SNs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/octeon/Arena.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "sim/gtpu/GtpuPeer.h"
#include "sim/l2phy/core2/Core2.h"
#include "sim/uplane_ctrl/Story.h"
#include "sim/uplane_ctrl/UplaneCtrl.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"
#include "upcore/main/QciTable.h"
#include "upcore/testing/GtpPayloads.h"
#include "upcore/testing/PdcpPayloads.h"

namespace {

using upcoretest::Bytes;
using upcoretest::hex;
using namespace std::chrono_literals;

constexpr std::uint16_t kSourceUe = 1, kTargetUe = 2, kIdleUe = 7;
constexpr std::uint8_t kRab = 5, kRb = 1;
constexpr std::uint32_t kSourceTeid = 0x100, kTargetTeid = 0x200, kDlFwdTeid = 0x300, kUlFwdTeid = 0x301;

// A G-PDU payload that says which SDU it is.
Bytes sduTagged(std::uint8_t tag) {
  Bytes b(24, tag);
  b[0] = 0x45;
  return b;
}

struct Variant {
  const char* name;
  bool endMarkerBeforeResume;
  bool endMarkerComes = true;  // false: it never comes, the target's wait of its boot environment ends it
};

// The target's End Marker wait from its boot environment, not the default (500 ms).
constexpr unsigned kTargetEndMarkerWaitMs = 300;

class TwoUpcores : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arenaB_.ok() && rootA_.ok() && rootB_.ok() && sgw_.ok());
    for (auto* r : {&rootA_, &rootB_}) ASSERT_TRUE(r->makeDir("/var/log"));
    ASSERT_TRUE(rootA_.writeScript("/bin/fprintenv", upcoretest::bootEnvironmentScript(addrA_)));
    ASSERT_TRUE(rootB_.writeScript("/bin/fprintenv", "[ \"$1\" = endmarkerwait ] && { echo " +
                                                         std::to_string(kTargetEndMarkerWaitMs) + "; exit 0; }\n" +
                                                         upcoretest::bootEnvironmentScript(addrB_)));
    arenaA_ = "/enb-test-ho-source-" + std::to_string(::getpid());
    octeon::unlinkArena(arenaA_);
    source_ = std::make_unique<enbtest::PeerProcess>(
        UPCORE_PATH, std::vector<std::string>{},
        std::vector<std::pair<std::string, std::string>>{
            {"UPCORE_SMALL_POOLS", "1"}, {"OCTEON_ARENA", arenaA_}, {"ENB_ROOT", rootA_.path()}});
    target_ = std::make_unique<enbtest::PeerProcess>(UPCORE_PATH, std::vector<std::string>{},
                                                     std::vector<std::pair<std::string, std::string>>{{"UPCORE_SMALL_POOLS", "1"}},
                                                     targetOutput());
    auto end = std::chrono::steady_clock::now() + 20s;
    while (!core2_.attach()) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "the target did not create its queues";
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(ctrl_.attach());
  }
  std::string targetOutput() const { return rootB_.pathOf("/var/log/upcore.out"); }
  void TearDown() override {
    source_.reset();
    target_.reset();
    octeon::unlinkArena(arenaA_);
  }

  // Runs uplane_ctrl on the source's arena with `lines`; its output.
  std::string source(const std::vector<std::string>& lines) {
    std::string script = rootA_.pathOf("/script");
    std::ofstream(script) << [&] {
      std::string s;
      for (const auto& l : lines) s += l + "\n";
      return s + "quit\n";
    }();
    std::string cmd = "OCTEON_ARENA='" + arenaA_ + "' ENB_ROOT='" + rootA_.path() + "' '" + UPLANE_CTRL_PATH + "' < '" +
                      script + "' 2>&1";
    std::string out;
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[8192];
      while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
      ::pclose(p);
    }
    return out;
  }
  static std::string send(std::uint16_t sig, const Bytes& payload) {
    char head[16];
    std::snprintf(head, sizeof head, "send 0x%04x ", sig);
    return head + hex(payload);
  }
  static std::string expect(std::uint16_t sig) {
    char line[32];
    std::snprintf(line, sizeof line, "expect 0x%04x 20000", sig);
    return line;
  }
  // The payload of the first "rx SIG" line of uplane_ctrl's output.
  static Bytes received(const std::string& out, std::uint16_t sig) {
    char head[24];
    std::snprintf(head, sizeof head, "rx 0x%04x len=", sig);
    auto at = out.find(head);
    if (at == std::string::npos) return {};
    std::istringstream line(out.substr(at + std::strlen(head)));
    std::size_t n = 0;
    std::string h;
    line >> n >> h;
    Bytes b;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<std::uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
    return b.size() == n ? b : Bytes{};
  }
  // Every datagram sent to `peer` before now has been handled once its echo is answered
  // (one socket, handled in order).
  void syncWith(std::uint32_t peer) {
    ASSERT_TRUE(sgw_.send(peer, gtpusim::echoRequest(++echoSeq_)));
    gtpusim::Datagram d;
    while (sgw_.receive(d, 20000)) {
      if (d.src == peer && d.bytes.size() > 1 && d.bytes[1] == 2) return;
    }
    FAIL() << "no echo response from " << upcoretest::dotted(peer);
  }
  // The target's ring requests are handled in order: once the answer to a release of an idle
  // UE is back, everything posted before it has been handled.
  void syncTargetRing() {
    ASSERT_TRUE(ctrl_.send(0x3019, upcoretest::ueOnlyReq(kIdleUe)));
    auto got = ctrl_.receiveUntil(0x301a, 20s);
    ASSERT_FALSE(got.empty());
    ASSERT_EQ(got.back().signal, 0x301a);
  }
  void expectTarget(std::uint16_t sig, const Bytes& payload) {
    auto got = ctrl_.receiveUntil(sig, 20s);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().signal, sig);
    EXPECT_EQ(got.back().payload, payload);
  }
  // Downlink PDUs of the target's DRB until `count` have come (a hang guard only).
  void drainTarget(std::size_t count) {
    unsigned char* q = core2_.dlQueue(kTargetUe, upcore::kQciTable[9].dlOffset[0]);
    auto end = std::chrono::steady_clock::now() + 20s;
    while (dl_.size() < count && std::chrono::steady_clock::now() < end) {
      for (auto& p : core2_.drainDl(q)) dl_.push_back(p.bytes);
      std::this_thread::sleep_for(2ms);
    }
  }
  // The target: the UE waiting (SRBs and the AM DRB of QCI 9 with `keys`), its S1-U tunnel
  // towards the SGW of the source's `s1u`, forwarding from the source; each confirmed.
  void setUpTarget(const upcoretest::Security& keys, const upcoretest::TunnelItem& s1u) {
    upcoretest::HoBearer srb1, srb2, drb;
    srb1.conf.type = srb2.conf.type = 0;
    srb2.conf.rbId = 2;
    drb.conf.rbId = kRb;
    drb.conf.qci = 9;
    ASSERT_TRUE(ctrl_.send(0x3027, upcoretest::hoSetupReq(kTargetUe, keys, {srb1, srb2, drb})));
    Bytes noFailure(27, 0);
    noFailure[1] = kTargetUe;
    expectTarget(0x3028, noFailure);
    upcoretest::TunnelItem s1uTarget = s1u;
    s1uTarget.enbTeid = kTargetTeid;
    s1uTarget.sgwTeid = 0x901;
    ASSERT_TRUE(ctrl_.send(0x301c, upcoretest::gtpSetupReq(kTargetUe, {s1uTarget})));
    expectTarget(0x301d, Bytes{0, kTargetUe, 1, kRab, kRb, 0});
    ASSERT_TRUE(ctrl_.send(0x302e, upcoretest::gtpFwdConfigReq(kTargetUe, 1, {forwarding(addrA_)})));
    expectTarget(0x302f, Bytes{0, kTargetUe, 1, kRab, kRb, 0});
  }
  void endMarkerThroughTheSource() {
    ASSERT_TRUE(sgw_.send(addrA_, gtpusim::endMarker(kSourceTeid)));
    syncWith(addrA_);  // the source has relayed it
    syncWith(addrB_);  // the target has handled it
  }
  // The source's S1-U tunnel of the UE's DRB.
  upcoretest::TunnelItem sourceTunnel() const {
    upcoretest::TunnelItem t;
    t.rab = kRab;
    t.rb = kRb;
    t.enbTeid = kSourceTeid;
    t.sgwAddr = sgwAddr_;
    t.sgwTeid = 0x900;
    return t;
  }
  upcoretest::TunnelItem forwarding(std::uint32_t peer) {
    upcoretest::TunnelItem f;
    f.rab = kRab;
    f.rb = kRb;
    f.dlFlag = f.ulFlag = 1;
    f.dlAddr = f.ulAddr = peer;
    f.dlTeid = kDlFwdTeid;
    f.ulTeid = kUlFwdTeid;
    return f;
  }

  std::uint32_t addrA_ = upcoretest::testAddress(40), addrB_ = upcoretest::testAddress(41), sgwAddr_ = upcoretest::testAddress(42);
  octeon::testing::ScopedArena arenaB_;
  enbtest::TempRoot rootA_;
  enbtest::TempRoot rootB_;  // the last root: ENB_ROOT of this process and of the target
  std::string arenaA_;
  gtpusim::GtpuPeer sgw_{sgwAddr_, upcoretest::gtpuTestPort()};
  std::unique_ptr<enbtest::PeerProcess> source_, target_;
  l2phy::Core2 core2_;
  uplanectrl::UplaneCtrl ctrl_;
  std::vector<Bytes> dl_;
  std::uint16_t echoSeq_ = 0;
};

class TwoInstanceHandoverTest : public TwoUpcores, public ::testing::WithParamInterface<Variant> {};

TEST_P(TwoInstanceHandoverTest, ForwardedDataFirstThenHeldEachOnce) {
  // The source: a UE with an AM DRB of QCI 9, its S1-U tunnel, forwarding towards the target.
  upcoretest::TunnelItem s1u = sourceTunnel();
  std::string out = source({"ue-setup 1", expect(0x3016), "ue-reconf 1 none 0 1:am:9", expect(0x3018),
                            send(0x301c, upcoretest::gtpSetupReq(kSourceUe, {s1u})), expect(0x301d),
                            send(0x302e, upcoretest::gtpFwdConfigReq(kSourceUe, 1, {forwarding(addrB_)})), expect(0x302f)});
  ASSERT_EQ(received(out, 0x301d), (Bytes{0, kSourceUe, 1, kRab, kRb, 0})) << out;
  ASSERT_EQ(received(out, 0x302f), (Bytes{0, kSourceUe, 1, kRab, kRb, 0})) << out;
  for (std::uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(sgw_.send(addrA_, gtpusim::gpdu(kSourceTeid, sduTagged(i))));
  syncWith(addrA_);

  // The target: the UE waiting, its S1-U tunnel towards the same SGW, forwarding from the source.
  ASSERT_NO_FATAL_FAILURE(setUpTarget({}, s1u));

  // SN status transfer: the source's response becomes the target's indication.
  out = source({"sn-enquiry 1 1", expect(0x302a)});
  Bytes response = received(out, 0x302a);
  ASSERT_EQ(response.size(), 3u + 526) << out;
  EXPECT_EQ(response[3], kRb);
  EXPECT_EQ(Bytes(response.begin() + 10, response.begin() + 12), (Bytes{0, 5}));  // next DL SN after five SDUs
  Bytes indication = upcoretest::snIndFromResponse(response, 1, 1);
  indication[1] = kTargetUe;
  ASSERT_TRUE(ctrl_.send(0x302c, indication));

  // Forwarding: the source's five stored SDUs go to the target with their SNs.
  out = source({"fwd-ind 1 1", "ue-release 7", expect(0x301a)});
  ASSERT_NE(out.find("rx 0x301a"), std::string::npos) << out;
  syncWith(addrB_);
  // The SGW has switched: new SDUs reach the target and are held.
  for (std::uint8_t i = 10; i < 13; ++i) ASSERT_TRUE(sgw_.send(addrB_, gtpusim::gpdu(kTargetTeid, sduTagged(i))));
  syncWith(addrB_);
  std::vector<std::uint8_t> expected = {0, 1, 2, 3, 4, 10, 11, 12};
  if (GetParam().endMarkerBeforeResume) endMarkerThroughTheSource();
  ASSERT_TRUE(ctrl_.send(0x302d, upcoretest::ueOnlyReq(kTargetUe)));
  syncTargetRing();
  if (!GetParam().endMarkerComes) {
    drainTarget(expected.size());  // the held ones once the target's wait is over
    EXPECT_TRUE(enbtest::waitForText(targetOutput(), "UE 2 RB 1: End Marker overdue " + std::to_string(kTargetEndMarkerWaitMs) +
                                                         " ms after the resume: 3 held SDUs sent\n", 20s))
        << enbtest::readFile(targetOutput());
  } else if (!GetParam().endMarkerBeforeResume) {
    drainTarget(5);
    ASSERT_EQ(dl_.size(), 5u);  // the forwarded ones; the held wait for the end marker
    ASSERT_TRUE(sgw_.send(addrB_, gtpusim::gpdu(kTargetTeid, sduTagged(13))));
    syncWith(addrB_);
    expected.push_back(13);
    endMarkerThroughTheSource();
  }
  drainTarget(expected.size());
  ASSERT_EQ(dl_.size(), expected.size());
  for (std::size_t i = 0; i < dl_.size(); ++i) {
    const Bytes& pdu = dl_[i];
    ASSERT_EQ(pdu.size(), 2u + 24) << i;
    EXPECT_EQ(((pdu[0] & 0x0f) << 8) | pdu[1], static_cast<int>(i)) << i;  // consecutive SNs from the source's
    EXPECT_EQ(Bytes(pdu.begin() + 2, pdu.end()), sduTagged(expected[i])) << i;
  }
}

// Ten bearers: the source's SN status (5,263 bytes) leaves its ring as three slots and is
// joined by the source's cellcore side; the target's indication (5,283 bytes) enters its ring
// as three slots; the target then reports exactly the counters the source reported.
TEST_F(TwoUpcores, TenBearerStatusCrossesBothRingsAsLongMessages) {
  const char* qcis[] = {"9", "1", "2", "3", "4", "5", "6", "7", "8", "1"};
  std::string reconf = "ue-reconf 1 none 0", enquiry = "sn-enquiry 1";
  std::vector<upcoretest::HoBearer> targetBearers(2);
  targetBearers[0].conf.type = targetBearers[1].conf.type = 0;
  targetBearers[1].conf.rbId = 2;
  for (int rb = 1; rb <= 10; ++rb) {
    reconf += " " + std::to_string(rb) + ":am:" + qcis[rb - 1];
    enquiry += " " + std::to_string(rb);
    upcoretest::HoBearer b;
    b.conf.rbId = static_cast<std::uint8_t>(rb);
    b.conf.qci = static_cast<std::uint16_t>(std::stoi(qcis[rb - 1]));
    targetBearers.push_back(b);
  }
  upcoretest::TunnelItem s1u = sourceTunnel();
  std::string out = source({"ue-setup 1", expect(0x3016), reconf, expect(0x3018),
                            send(0x301c, upcoretest::gtpSetupReq(kSourceUe, {s1u})), expect(0x301d)});
  Bytes noFailure(27, 0);
  noFailure[1] = kSourceUe;
  ASSERT_EQ(received(out, 0x3018), noFailure) << out;
  for (std::uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(sgw_.send(addrA_, gtpusim::gpdu(kSourceTeid, sduTagged(i))));
  syncWith(addrA_);
  out = source({enquiry, expect(0x302a)});
  Bytes response = received(out, 0x302a);
  ASSERT_EQ(response.size(), 5263u) << out.substr(0, 400);
  EXPECT_EQ(response[2], 10);
  EXPECT_EQ(Bytes(response.begin() + 10, response.begin() + 12), (Bytes{0, 5}));  // RB 1 sent five

  ASSERT_TRUE(ctrl_.send(0x3027, upcoretest::hoSetupReq(kTargetUe, {}, targetBearers)));
  noFailure[1] = kTargetUe;
  expectTarget(0x3028, noFailure);
  Bytes indication = upcoretest::snIndFromResponse(response, 1, 1);
  indication[1] = kTargetUe;
  ASSERT_EQ(indication.size(), 5283u);
  ASSERT_TRUE(ctrl_.send(0x302c, indication));
  std::vector<std::pair<std::uint8_t, std::uint8_t>> all;
  for (std::uint8_t rb = 1; rb <= 10; ++rb) all.emplace_back(rb, 1);
  ASSERT_TRUE(ctrl_.send(0x3029, upcoretest::snEnquiry(kTargetUe, all)));
  Bytes expected = response;
  expected[1] = kTargetUe;
  expectTarget(0x302a, expected);
}

// The SN status never reaches the target (lost with the source's broker, or left out): the
// target sends the source's stored SDUs with the SNs they came with, each ciphered with the
// COUNT of its SN, and numbers what follows after them (a forwarded SDU that came without SN
// after the resume, then the held ones), reusing none: the UE deciphers every PDU (tshark's
// pdcp-lte with the target's keys) and gets each SDU once, SN 0 upwards.
TEST_F(TwoUpcores, WithoutAnSnStatusTheTargetNumbersAfterWhatItSentAndTheUeDeciphersAll) {
  if (std::system("tshark --version >/dev/null 2>&1") != 0 || std::system("text2pcap -h >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tshark or text2pcap is not installed";
  upcoretest::TunnelItem s1u = sourceTunnel();
  std::string out = source({"ue-setup 1", expect(0x3016), "ue-reconf 1 none 0 1:am:9", expect(0x3018),
                            send(0x301c, upcoretest::gtpSetupReq(kSourceUe, {s1u})), expect(0x301d),
                            send(0x302e, upcoretest::gtpFwdConfigReq(kSourceUe, 1, {forwarding(addrB_)})), expect(0x302f)});
  ASSERT_EQ(received(out, 0x302f), (Bytes{0, kSourceUe, 1, kRab, kRb, 0})) << out;
  for (std::uint8_t i = 0; i < 4; ++i) ASSERT_TRUE(sgw_.send(addrA_, gtpusim::gpdu(kSourceTeid, sduTagged(i))));
  syncWith(addrA_);

  const upcoretest::Security keys = upcoretest::protectedSecurity(2, 0x11, 0x22, 0x33);
  ASSERT_NO_FATAL_FAILURE(setUpTarget(keys, s1u));

  // The source gives its SN status to nobody and forwards its four stored SDUs (SNs 0..3).
  out = source({"sn-enquiry 1 1", expect(0x302a), "fwd-ind 1 1", "ue-release 7", expect(0x301a)});
  ASSERT_NE(out.find("rx 0x301a"), std::string::npos) << out;
  syncWith(addrB_);
  for (std::uint8_t i = 10; i < 12; ++i) ASSERT_TRUE(sgw_.send(addrB_, gtpusim::gpdu(kTargetTeid, sduTagged(i))));
  syncWith(addrB_);
  ASSERT_TRUE(ctrl_.send(0x302d, upcoretest::ueOnlyReq(kTargetUe)));
  syncTargetRing();
  drainTarget(4);
  ASSERT_EQ(dl_.size(), 4u);
  // Late at the source, after the resume: one more SDU from the SGW goes to the target without
  // SN, then the End Marker lets the held ones go.
  ASSERT_TRUE(sgw_.send(addrA_, gtpusim::gpdu(kSourceTeid, sduTagged(4))));
  syncWith(addrA_);
  syncWith(addrB_);
  endMarkerThroughTheSource();
  const std::vector<std::uint8_t> expected = {0, 1, 2, 3, 4, 10, 11};
  drainTarget(expected.size());
  ASSERT_EQ(dl_.size(), expected.size());

  const std::string home = rootB_.pathOf("/home");
  ASSERT_TRUE(rootB_.makeDir("/home/wireshark"));
  ASSERT_TRUE(uplanectrl::writeDlCapture(home + "/dl.pcap", kTargetUe, kRb, dl_));
  ASSERT_TRUE(uplanectrl::writeUeKeys(home, kTargetUe, keys.kRrcEnc, keys.kUpEnc, keys.kRrcInt));
  auto got = uplanectrl::tsharkFields(home, home + "/dl.pcap",
                                      std::string(uplanectrl::kPdcpDecipherOptions) + " -e pdcp-lte.seq-num -e pdcp-lte.user-data");
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(got[i], std::to_string(i) + "|" + hex(sduTagged(expected[i]))) << i << "\n" << enbtest::readFile(targetOutput());
}

INSTANTIATE_TEST_SUITE_P(EndMarker, TwoInstanceHandoverTest,
                         ::testing::Values(Variant{"BeforeResume", true}, Variant{"AfterResume", false},
                                           Variant{"NeverComes", false, false}),
                         [](const ::testing::TestParamInfo<Variant>& p) { return std::string(p.param.name); });

}  // namespace
