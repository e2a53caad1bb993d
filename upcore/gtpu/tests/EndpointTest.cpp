// The GTP-U endpoint over real UDP: input checks, peer checks, answers and their limit, echo
// supervision on ticks, uplink and forwarding sends, end markers, the downlink hand-over.
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "GtpuFixture.h"
#include "platform/crypto/Crypto3gpp.h"
#include "platform/octeon/BigEndian.h"
#include "sim/l2phy/core2/Core2.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/pdcp/PdcpEntries.h"
#include "upcore/pdcp/SduQueue.h"
#include "upcore/testing/HeapBytes.h"
#include "upcore/testing/PdcpPayloads.h"

namespace gtputest {
namespace {

using upcoretest::gtpu;

// Fills the stack below the caller's frame with ones, as an earlier call's locals would leave
// it: the next call's locals that it does not write itself are then not 0.
__attribute__((noinline)) void leaveOnesOnTheStack() {
  volatile unsigned char locals[16384];
  for (auto& b : locals) b = 0xFF;
}

// Downlink forwarding alone of E-RAB `rab`, RB `rb` towards `peer` on TEID `teid`.
upcoretest::TunnelItem dlForwardingItem(std::uint32_t peer, std::uint32_t teid, std::uint8_t rab = 5,
                                        std::uint8_t rb = 1) {
  upcoretest::TunnelItem f;
  f.rab = rab;
  f.rb = rb;
  f.dlFlag = 1;
  f.dlAddr = peer;
  f.dlTeid = teid;
  return f;
}

class EndpointTest : public GtpuFixture {
 protected:
  void bootEnvironmentChecks();
  void bindRefusedNamesTheHolder(std::uint32_t address, std::uint32_t holderAddress, bool everyFamily = false);
  upcore::GtpuCounters& counters() { return upcore::gtpuCounters(); }
  // UE 1 with its PDCP entities (SRB1, SRB2, a DRB) and the DRB's tunnel from sgwA_ (TEID 0x100).
  void ueWithTunnel() {
    auto setup = upcoretest::setupReq(1, {upcoretest::setupEntry(0, 1, 0), upcoretest::setupEntry(0, 2, 0)});
    upcore::fn_pdcpSetupReqProc(setup.data(), setup.size());
    upcoretest::BearerConf drb;
    auto reconf = upcoretest::reconfReq(1, {}, {drb});
    upcore::fn_pdcpReconfReqProc(reconf.data(), reconf.size());
    tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  }
  // UE 1 with EEA2 on two DRBs and their tunnels from sgwA_: RB 1 12-bit AM, QCI 9 (TEID 0x100)
  // and RB 2 7-bit UM, QCI 8 (TEID 0x101).
  void ueWithProtectedAmAndUm() {
    auto setup = upcoretest::setupReq(1, {upcoretest::setupEntry(0, 1, 0), upcoretest::setupEntry(0, 2, 0)});
    upcore::fn_pdcpSetupReqProc(setup.data(), setup.size());
    upcoretest::BearerConf am, um;
    am.rbId = 1;
    um.rbId = 2;
    um.rlcMode = 1;
    um.snSizeCode = 0;  // 7-bit SN: a 1-byte header
    um.qci = 8;
    auto reconf = upcoretest::reconfReq(1, upcoretest::protectedSecurity(2, 1, 2, 3), {am, um});
    upcore::fn_pdcpReconfReqProc(reconf.data(), reconf.size());
    tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
    tunnel(1, 6, 2, 0x101, sgwA_, 0x901);
  }
  // From here on, the forwarded data that reaches PDCP: (downlink, descriptor) per datagram.
  static std::vector<std::pair<bool, upcore::SduKey>>& recordForwardedData() {
    static std::vector<std::pair<bool, upcore::SduKey>> seen;
    seen.clear();
    upcore::setForwardedDataSink([](bool dl, upcore::SduKey d, const std::uint8_t*) { seen.emplace_back(dl, d); });
    return seen;
  }
  // From here on, the End Markers that reach PDCP: (UE, RB) per marker.
  static std::vector<std::pair<std::uint16_t, std::uint8_t>>& recordEndMarkers() {
    static std::vector<std::pair<std::uint16_t, std::uint8_t>> ended;
    ended.clear();
    upcore::setEndMarkerSink([](std::uint16_t ue, std::uint8_t rb) { ended.emplace_back(ue, rb); });
    return ended;
  }
  // Makes peerX_ a peer eNB: UE 1's downlink forwarding towards it (TEID 0x70).
  void forwardTowardsPeerX() {
    request(upcoretest::gtpFwdConfigReq(1, 1, {dlForwardingItem(peerX_.address(), 0x70)}),
            upcore::gtp_datafwdconf_request_handler);
  }
  // UE 1's S1-U tunnel of E-RAB 5 towards sgwA_ (eNB TEID 0x100, SGW TEID 0x900) with
  // forwarding both ways on TEIDs 0x70 / 0x71, whose DL peer (peerX_) is not its UL peer
  // (peerY_); set up and confirmed. `bearer` is its item.
  void setUpWithApartForwardingPeers(upcoretest::TunnelItem& bearer) {
    bearer = forwardingItem(peerX_.address(), 0x70, 0x71);
    bearer.ulAddr = peerY_.address();
    bearer.enbTeid = 0x100;
    bearer.sgwAddr = sgwA_.address();
    bearer.sgwTeid = 0x900;
    request(upcoretest::gtpSetupReq(1, {bearer}), upcore::gtp_setup_request_handler);
    ASSERT_EQ(cellcore_.of(upcore::GtpSetupCnf).back().payload, (Bytes{0, 1, 1, 5, 1, 0}));
  }
};

TEST_F(EndpointTest, MalformedDatagramsAreDroppedAndCounted) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  Bytes good = gtpu(255, 0x100, Bytes(20, 0x45));
  struct Case {
    const char* what;
    Bytes datagram;
  } cases[] = {
      {"shorter than the header", Bytes(good.begin(), good.begin() + 7)},
      {"version 0", [&] { Bytes b = good; b[0] = 0x10; return b; }()},
      {"version 0, protocol type 0", [&] { Bytes b = good; b[0] = 0x00; return b; }()},
      {"version 2", [&] { Bytes b = good; b[0] = 0x50; return b; }()},
      {"version 3", [&] { Bytes b = good; b[0] = 0x70; return b; }()},
      {"version 4", [&] { Bytes b = good; b[0] = 0x90; return b; }()},
      {"version 5", [&] { Bytes b = good; b[0] = 0xB0; return b; }()},
      {"version 6", [&] { Bytes b = good; b[0] = 0xD0; return b; }()},
      {"version 7 with every flag", [&] { Bytes b = good; b[0] = 0xFF; return b; }()},
      {"protocol type 0", [&] { Bytes b = good; b[0] = 0x20; return b; }()},
      {"length field 0", [&] { Bytes b = good; b[2] = b[3] = 0; return b; }()},
      {"length field of the whole datagram", [&] { Bytes b = good; b[3] += 8; return b; }()},
      {"length field's high byte set", [&] { Bytes b = good; b[2] = 1; return b; }()},
      {"length field too long", [&] { Bytes b = good; b[3] += 1; return b; }()},
      {"length field too short", [&] { Bytes b = good; b[3] -= 1; return b; }()},
      {"S set, no room for its fields", gtpu(255, 0x100, Bytes(2, 0), 0x32)},
      {"S set, one byte short of its fields", gtpu(255, 0x100, Bytes(3, 0), 0x32)},
      {"PN alone set, no room for the fields it brings", gtpu(255, 0x100, Bytes(2, 0), 0x31)},
      {"E alone set, one byte short of the fields it brings", gtpu(255, 0x100, Bytes(3, 0), 0x34)},
      {"E set, an extension announced and none after the fields", gtpu(255, 0x100, Bytes{0, 0, 0, 0xC0}, 0x34)},
      {"E set, the last extension announcing another", gtpu(255, 0x100, Bytes{0, 0, 0, 0xC0, 1, 0, 1, 0x40}, 0x34)},
      {"Error Indication with its TEID cut short", gtpu(26, 0, Bytes{16, 0, 0, 0x09})},
      {"Error Indication whose first IE is not the TEID", gtpu(26, 0, Bytes{133, 0, 4, 1, 2, 3, 4, 16, 0, 0, 0x09, 0})},
      {"extension of length 0", gtpu(255, 0x100, Bytes{0, 0, 0, 0xC0, 0, 1, 2, 0}, 0x34)},
      {"extension past the datagram", gtpu(255, 0x100, Bytes{0, 0, 0, 0xC0, 3, 1, 2, 0}, 0x34)},
  };
  for (const auto& c : cases) sgwA_.sendTo(enb_, c.datagram);
  pump(std::size(cases));
  EXPECT_EQ(counters().malformed.load(), std::size(cases));
  EXPECT_EQ(counters().dlToPdcp.load(), 0u);
  EXPECT_TRUE(answersTo(sgwA_).empty());  // nothing answered
  // An unknown sender's well-formed datagram is dropped too.
  peerX_.sendTo(enb_, good);
  pump(1);
  EXPECT_EQ(counters().unknownPeer.load(), 1u);
}

// Every datagram that is dropped without an action is counted once, under its own reason; one
// that is handled (a counter of nullptr) moves none of them.
TEST_F(EndpointTest, DropsWithoutAnActionAreCountedUnderTheirReason) {
  using Counter = std::atomic<std::uint64_t> upcore::GtpuCounters::*;
  const Counter every[] = {&upcore::GtpuCounters::malformed,   &upcore::GtpuCounters::unknownPeer,
                           &upcore::GtpuCounters::noTunnel,    &upcore::GtpuCounters::empty,
                           &upcore::GtpuCounters::unknownType, &upcore::GtpuCounters::echoWithoutSequence,
                           &upcore::GtpuCounters::notFromSgw,  &upcore::GtpuCounters::unsupported,
                           &upcore::GtpuCounters::poolShort};
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  tunnel(2, 5, 1, 0, sgwA_, 0x800);
  forwardTowardsPeerX();
  const Bytes errorIndication{16, 0, 0, 0x09, 0x00, 133, 0, 4, 1, 2, 3, 4};
  struct Case {
    const char* what;
    const UdpPeer& from;
    Bytes datagram;
    Counter counter;
    std::uint64_t toPdcp = 0;
  } cases[] = {
      {"a datagram of 0 bytes", sgwA_, {}, &upcore::GtpuCounters::empty},
      {"message type 99", sgwA_, gtpu(99, 0x100, Bytes(4, 0)), &upcore::GtpuCounters::unknownType},
      {"message type 0", sgwA_, gtpu(0, 0x100, Bytes(4, 0)), &upcore::GtpuCounters::unknownType},
      {"message type 3", sgwA_, gtpu(3, 0, Bytes{0, 7, 0, 0}, 0x32), &upcore::GtpuCounters::unknownType},
      {"message type 25", sgwA_, gtpu(25, 0, errorIndication), &upcore::GtpuCounters::unknownType},
      {"message type 27", sgwA_, gtpu(27, 0, errorIndication), &upcore::GtpuCounters::unknownType},
      {"message type 253", sgwA_, gtpu(253, 0x100, {}), &upcore::GtpuCounters::unknownType},
      {"message type 99 from a peer eNB", peerX_, gtpu(99, 0x70, Bytes(4, 0)), &upcore::GtpuCounters::unknownType},
      {"Supported Extension Headers Notification", sgwA_, gtpu(31, 0, Bytes{0, 0, 0, 0, 141, 1, 0xC0}, 0x32),
       &upcore::GtpuCounters::unknownType},
      {"Echo Request without S", sgwA_, gtpu(1, 0, Bytes{0, 7, 0, 0}), &upcore::GtpuCounters::echoWithoutSequence},
      {"Echo Request without S from a peer eNB", peerX_, gtpu(1, 0, Bytes{0, 7, 0, 0}),
       &upcore::GtpuCounters::echoWithoutSequence},
      {"Echo Request from a stranger", peerY_, upcoretest::echoRequest(3), &upcore::GtpuCounters::unknownPeer},
      {"End Marker from a stranger", peerY_, gtpu(254, 0x70, {}), &upcore::GtpuCounters::unknownPeer},
      {"Echo Request with PN, not S", sgwA_, gtpu(1, 0, Bytes{0, 7, 0, 0}, 0x31), &upcore::GtpuCounters::echoWithoutSequence},
      {"Echo Response from the SGW", sgwA_, gtpu(2, 0, Bytes{0, 6, 0, 0, 14, 0}, 0x32), nullptr},
      {"Error Indication from a peer eNB", peerX_, gtpu(26, 0, errorIndication), &upcore::GtpuCounters::notFromSgw},
      {"Echo Response from a peer eNB", peerX_, gtpu(2, 0, Bytes{0, 6, 0, 0, 14, 0}, 0x32),
       &upcore::GtpuCounters::notFromSgw},
      {"G-PDU with PN", sgwA_, gtpu(255, 0x100, Bytes{0, 1, 0, 0, 0x45}, 0x31), &upcore::GtpuCounters::unsupported},
      {"G-PDU with an extension header", sgwA_, upcoretest::gtpuWithSn(0x100, 1, Bytes(10, 0)),
       &upcore::GtpuCounters::unsupported},
      {"G-PDU whose extension header ends the datagram", sgwA_, upcoretest::gtpuWithSn(0x100, 1, {}),
       &upcore::GtpuCounters::unsupported},
      {"G-PDU with S and PN", sgwA_, gtpu(255, 0x100, Bytes{0, 1, 0, 0, 0x45}, 0x33), &upcore::GtpuCounters::unsupported},
      {"G-PDU with E and S", sgwA_, gtpu(255, 0x100, Bytes{0, 1, 0, 0xC0, 1, 0, 1, 0, 0x45}, 0x36),
       &upcore::GtpuCounters::unsupported},
      {"G-PDU with E and PN", sgwA_, gtpu(255, 0x100, Bytes{0, 1, 0, 0xC0, 1, 0, 1, 0, 0x45}, 0x35),
       &upcore::GtpuCounters::unsupported},
      {"G-PDU with E, S and PN", sgwA_, gtpu(255, 0x100, Bytes{0, 1, 0, 0xC0, 1, 0, 1, 0, 0x45}, 0x37),
       &upcore::GtpuCounters::unsupported},
      {"forwarded G-PDU with no PDCP to take it", peerX_, gtpu(255, 0x70, Bytes(20, 0x45)), &upcore::GtpuCounters::noTunnel},
      {"G-PDU", sgwA_, gtpu(255, 0x100, Bytes(20, 0x45)), nullptr, 1},
      {"G-PDU with S", sgwA_, gtpu(255, 0x100, Bytes{0, 1, 0, 0, 0x45}, 0x32), nullptr, 1},
      {"G-PDU with the spare bit set", sgwA_, gtpu(255, 0x100, Bytes(20, 0x45), 0x38), nullptr, 1},
      {"G-PDU on TEID 0", sgwA_, gtpu(255, 0, Bytes(20, 0x45)), nullptr, 1},
      {"G-PDU of one payload byte", sgwA_, gtpu(255, 0x100, Bytes(1, 0x45)), nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    upcore::resetGtpuCounters();
    c.from.sendTo(enb_, c.datagram);
    pump(1);
    for (Counter k : every) EXPECT_EQ((counters().*k).load(), k == c.counter ? 1u : 0u);
    EXPECT_EQ(counters().dlToPdcp.load(), c.toPdcp);
    EXPECT_EQ(counters().fwdToPdcp.load(), 0u);
    EXPECT_EQ(counters().received.load(), c.datagram.empty() ? 0u : 1u);
  }
  EXPECT_TRUE(cellcore_.of(upcore::GtpErrorInd).empty());
}

std::uint64_t gFloodNow = 0;
std::uint64_t floodClock() { return gFloodNow; }

// A confirmed tunnel whose UE has no PDCP entity: the two lines of the first G-PDU, then the
// pair once per second with the count of G-PDUs held back, however many arrive.
// A G-PDU with a PN flag is dropped with its line only at the GTP-U log level; one with an
// extension header is dropped with its line at every level (the operator's only sign of it).
TEST_F(EndpointTest, AGpduWithPnSaysSoOnlyAtTheLogLevel) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  const std::string pnLine = "gtp_udp_data_recv_handler : GTPHeader->PN is set true, not supported ";
  const std::string eLine = "gtp_udp_data_recv_handler : GTPHeader->E is set true ";
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    lines_.clear();
    upcore::resetRateLimits();
    upcore::gtpuLogLevel.store(level);
    sgwA_.sendTo(enb_, gtpu(255, 0x100, Bytes{0, 1, 0, 0, 0x45}, 0x31));
    pump(1);
    EXPECT_EQ(lines_.has(pnLine), level != 0);
    EXPECT_FALSE(lines_.has(eLine));
    lines_.clear();
    upcore::gtpTick();
    sgwA_.sendTo(enb_, upcoretest::gtpuWithSn(0x100, 1, Bytes(10, 0)));
    pump(1);
    upcore::gtpuLogLevel.store(0);
    EXPECT_TRUE(lines_.has(eLine));
    EXPECT_FALSE(lines_.has(pnLine));
  }
}

// The endpoint's drop lines: the first 16 of a flood, then one a second that says how many
// were held back.
TEST_F(EndpointTest, DropLinesOfAFloodAreTheFirstSixteenThenOneASecond) {
  gFloodNow = 1000000000ull;
  upcore::setMonotonicClock(floodClock);
  upcore::resetRateLimits();
  forwardTowardsPeerX();
  char line[160];
  std::snprintf(line, sizeof line,
                "gtp_udp_data_recv_handler[Fwd Data] : sgwipaddress 0x%x, teid[%d] FwdTeidIndex is not confiigured \n",
                peerX_.address(), 0x99);
  auto flood = [&](int n) {
    for (int i = 0; i < n; ++i) {
      peerX_.sendTo(enb_, gtpu(255, 0x99, Bytes(9, 2)));
      pump(1);
    }
  };
  lines_.clear();
  flood(20);
  EXPECT_EQ(lines_.count(line), 16u);
  EXPECT_EQ(lines_.all().size(), 16u);
  gFloodNow += 1000000000ull;
  flood(2);
  std::string suppressed(line, std::strlen(line) - 1);
  suppressed += " [4 more suppressed]\n";
  EXPECT_TRUE(lines_.has(suppressed)) << ::testing::PrintToString(lines_.all());
  EXPECT_EQ(lines_.all().size(), 17u);
  upcore::setMonotonicClock(nullptr);
}

TEST_F(EndpointTest, GpdusForAUeWithoutPdcpEntityPrintTheirLinesOncePerSecond) {
  gFloodNow = 1000000000ull;
  upcore::setMonotonicClock(floodClock);
  tunnel(7, 5, 1, 0x100, sgwA_, 0x900);
  auto flood = [&](int n) {
    for (int i = 0; i < n; ++i) {  // one at a time: a burst could overrun the socket's buffer
      sgwA_.sendTo(enb_, gtpu(255, 0x100, Bytes(40, 0x45)));
      pump(1);
    }
  };
  flood(300);
  EXPECT_EQ(counters().dlToPdcp.load(), 300u);
  EXPECT_EQ(lines_.all(), (std::vector<std::string>{"UE does not have been established: ueid: 7\n",
                                                    "CPDCP UE DB Getting Failure  UE ID = 7 \n"}));
  gFloodNow += 1000000000ull;
  flood(2);
  EXPECT_EQ(lines_.all(), (std::vector<std::string>{"UE does not have been established: ueid: 7\n",
                                                    "CPDCP UE DB Getting Failure  UE ID = 7 \n",
                                                    "UE does not have been established: ueid: 7 [299 more suppressed]\n",
                                                    "CPDCP UE DB Getting Failure  UE ID = 7 \n"}));
  upcore::setMonotonicClock(nullptr);
}

TEST_F(EndpointTest, UnknownTeidIsAnsweredWithErrorIndicationToTheSgwGtpuPort) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  UdpPeer otherPort(sgwA_.address(), 0);  // a port the system picks, not the GTP-U port
  otherPort.sendTo(enb_, gtpu(255, 0xdead, Bytes(10, 1)));
  pump(1);
  Bytes got;
  ASSERT_TRUE(sgwA_.receive(got));
  // Peer address: the bound address while the ring's trailing word is unset.
  EXPECT_EQ(got, (Bytes{0x30, 26, 0, 12, 0, 0, 0, 0, 16, 0, 0, 0xde, 0xad, 133, 0, 4,
                        static_cast<std::uint8_t>(enb_ >> 24), static_cast<std::uint8_t>(enb_ >> 16),
                        static_cast<std::uint8_t>(enb_ >> 8), static_cast<std::uint8_t>(enb_)}));
  upcore::setOwnAddressSource([]() -> std::uint32_t { return 0xc0a80001; });
  otherPort.sendTo(enb_, gtpu(255, 0xdead, Bytes(10, 1)));
  pump(1);
  ASSERT_TRUE(sgwA_.receive(got));
  EXPECT_EQ(Bytes(got.begin() + 16, got.end()), (Bytes{0xc0, 0xa8, 0, 1}));
}

TEST_F(EndpointTest, GpduActsOnlyOnTunnelsOfTheSender) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  tunnel(2, 5, 1, 0x200, sgwB_, 0x901);
  // SGW B sends on SGW A's tunnel: treated as a TEID without tunnel.
  sgwB_.sendTo(enb_, gtpu(255, 0x100, Bytes(30, 1)));
  // SGW B claims an Error Indication for SGW A's tunnel.
  sgwB_.sendTo(enb_, gtpu(26, 0, Bytes{16, 0, 0, 0x09, 0x00, 133, 0, 4, 1, 2, 3, 4}));
  // SGW B ends SGW A's tunnel.
  sgwB_.sendTo(enb_, gtpu(254, 0x100, {}));
  pump(3);
  EXPECT_EQ(counters().dlToPdcp.load(), 0u);
  EXPECT_EQ(counters().noTunnel.load(), 3u);
  EXPECT_TRUE(cellcore_.of(upcore::GtpErrorInd).empty());
  EXPECT_EQ(answersTo(sgwB_).size(), 1u);  // the Error Indication for the unknown TEID
  // The real SGW's Error Indication reaches cellcore: UE 1, eNB TEID 0x100.
  sgwA_.sendTo(enb_, gtpu(26, 0, Bytes{16, 0, 0, 0x09, 0x00, 133, 0, 4, 1, 2, 3, 4}));
  pump(1);
  ASSERT_EQ(cellcore_.of(upcore::GtpErrorInd).size(), 1u);
  EXPECT_EQ(cellcore_.of(upcore::GtpErrorInd)[0].payload, (Bytes{0, 1, 0, 0, 1, 0}));
}

// A datagram refused for want of its tunnel says so in its line: an Error Indication naming
// an SGW TEID of no tunnel, and a peer eNB's End Marker or G-PDU on a TEID of no forwarding.
TEST_F(EndpointTest, DatagramsWithoutTheirTunnelSayWhyInTheirLine) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  forwardTowardsPeerX();
  struct Case {
    const char* what;
    const UdpPeer& from;
    Bytes datagram;
    std::string line;
  } cases[] = {
      {"an Error Indication for an SGW TEID of no tunnel", sgwA_, gtpu(26, 0, Bytes{16, 0, 0, 0x09, 0x01}),
       "gtp_udp_data_recv_handler :  GTP_ERROR_IND recv, cannot find the mapped sGwTeid 2305 \n "},
      {"a peer eNB's End Marker on a TEID of no forwarding", peerX_, gtpu(254, 0x77, {}),
       "gtp_udp_data_recv_handler[EndMarker from ENB] : enbindex 8, fwdteidindex -1 is not configured in EnbInfo or FwdInfo\n"},
      {"a peer eNB's G-PDU on a TEID of no forwarding", peerX_, gtpu(255, 0x77, Bytes(4, 1)),
       "gtp_udp_data_recv_handler[Fwd Data] : sgwipaddress 0x" + [&] {
         char hex[9];
         std::snprintf(hex, sizeof hex, "%x", peerX_.address());
         return std::string(hex);
       }() + ", teid[119] FwdTeidIndex is not confiigured \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    upcore::resetRateLimits();
    upcore::resetGtpuCounters();
    lines_.clear();
    c.from.sendTo(enb_, c.datagram);
    pump(1);
    EXPECT_EQ(lines_.all(), std::vector<std::string>{c.line});
    EXPECT_EQ(counters().noTunnel.load(), 1u);
  }
  EXPECT_TRUE(cellcore_.of(upcore::GtpErrorInd).empty());
}

// TEIDs use all 32 bits: a TEID that differs from another only above bit 15 names its own tunnel.
TEST_F(EndpointTest, ErrorIndicationsCarryAndMatchWholeTeids) {
  tunnel(1, 5, 1, 0x12340100, sgwA_, 0x00010900);
  tunnel(2, 5, 1, 0x00000200, sgwA_, 0x00000900);
  // The SGW's Error Indication for its TEID 0x00010900 is UE 1's, not UE 2's (TEID 0x0900).
  sgwA_.sendTo(enb_, gtpu(26, 0, Bytes{16, 0x00, 0x01, 0x09, 0x00, 133, 0, 4, 1, 2, 3, 4}));
  pump(1);
  ASSERT_EQ(cellcore_.of(upcore::GtpErrorInd).size(), 1u);
  EXPECT_EQ(cellcore_.of(upcore::GtpErrorInd)[0].payload, (Bytes{0, 1, 0x12, 0x34, 1, 0}));
  // The TEID IE alone (five bytes) is enough.
  sgwA_.sendTo(enb_, gtpu(26, 0, Bytes{16, 0x00, 0x00, 0x09, 0x00}));
  pump(1);
  ASSERT_EQ(cellcore_.of(upcore::GtpErrorInd).size(), 2u);
  EXPECT_EQ(cellcore_.of(upcore::GtpErrorInd)[1].payload, (Bytes{0, 2, 0, 0, 2, 0}));
  // The answer to a G-PDU on an unknown TEID names the whole TEID.
  sgwA_.sendTo(enb_, gtpu(255, 0xcafe0100, Bytes(10, 1)));
  pump(1);
  Bytes got;
  ASSERT_TRUE(sgwA_.receive(got));
  ASSERT_GE(got.size(), 13u);
  EXPECT_EQ(Bytes(got.begin() + 8, got.begin() + 13), (Bytes{16, 0xca, 0xfe, 0x01, 0x00}));
}

TEST_F(EndpointTest, EchoRequestsAreAnsweredWithinTheTickBudget) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  sgwA_.sendTo(enb_, gtpu(1, 0, Bytes{0, 7, 0, 0}, 0x30));  // without S: not answered
  pump(1);
  EXPECT_TRUE(answersTo(sgwA_).empty());
  upcore::gtpTick();
  for (std::uint16_t s = 0; s < 20; ++s) sgwA_.sendTo(enb_, upcoretest::echoRequest(s));
  pump(20);
  auto answers = answersTo(sgwA_);
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(upcore::kAnswersPerTick));
  EXPECT_EQ(answers[3], (Bytes{0x32, 2, 0, 6, 0, 0, 0, 0, 0, 3, 0, 0, 14, 0}));
  EXPECT_EQ(counters().answersLimited.load(), 20u - upcore::kAnswersPerTick);
  upcore::gtpTick();
  sgwA_.sendTo(enb_, upcoretest::echoRequest(99));
  pump(1);
  EXPECT_EQ(answersTo(sgwA_).size(), 1u);
  // An SGW is answered at its GTP port, whatever port its request came from.
  UdpPeer sgwOtherPort(sgwA_.address(), 0);
  upcore::gtpTick();
  sgwOtherPort.sendTo(enb_, upcoretest::echoRequest(6));
  pump(1);
  Bytes atGtpPort;
  ASSERT_TRUE(sgwA_.receive(atGtpPort));
  EXPECT_EQ(atGtpPort, (Bytes{0x32, 2, 0, 6, 0, 0, 0, 0, 0, 6, 0, 0, 14, 0}));
  // A peer eNB is answered at the request's source address.
  forwardTowardsPeerX();
  UdpPeer peerOtherPort(peerX_.address(), 0);
  peerOtherPort.sendTo(enb_, upcoretest::echoRequest(5));
  pump(1);
  Bytes answer;
  EXPECT_TRUE(peerOtherPort.receive(answer));
}

TEST_F(EndpointTest, EchoSupervisionIsTickExact) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  tunnel(1, 6, 2, 0x101, sgwA_, 0x901);
  upcore::gs32GtpEchoOnOff = 1;
  std::vector<unsigned> requests, failures;
  std::size_t failuresSeen = 0;
  for (unsigned tick = 0; tick <= 120010; ++tick) {
    std::uint16_t seq = upcore::gstSGwInfo[0].u16EchoSeq;
    upcore::gtpTick();
    if (upcore::gstSGwInfo[0].u16EchoSeq != seq) requests.push_back(tick);
    auto f = cellcore_.of(upcore::GtpPathFailureInd);
    if (f.size() != failuresSeen) {
      EXPECT_EQ(f.size(), failuresSeen + 2);  // one per tunnel of the SGW
      failuresSeen = f.size();
      failures.push_back(tick);
    }
  }
  // What the SGW received: six requests, sequence numbers 0 to 5.
  for (std::uint8_t s = 0; s < 6; ++s) {
    Bytes b;
    ASSERT_TRUE(sgwA_.receive(b));
    EXPECT_EQ(b, (Bytes{0x32, 1, 0, 4, 0, 0, 0, 0, 0, s, 0, 0}));
  }
  EXPECT_EQ(requests, (std::vector<unsigned>{0, 10001, 20002, 30003, 40004, 50005}));
  EXPECT_EQ(failures, (std::vector<unsigned>{60006, 120007}));
  EXPECT_EQ(cellcore_.of(upcore::GtpPathFailureInd)[1].payload, (Bytes{0, 1, 0, 0, 1, 1}));
  EXPECT_EQ(lines_.count("gtp_sendSig2Core0 : CGE2CCC_GtpPathFailureInd_SIG, eNb teid 0x100 \n"), 2u);
  EXPECT_EQ(lines_.count("gtp_sendSig2Core0 : CGE2CCC_GtpPathFailureInd_SIG, eNb teid 0x101 \n"), 2u);
  // An answer restarts the minute, without a line at the default level.
  lines_.clear();
  sgwA_.sendTo(enb_, gtpu(2, 0, Bytes{0, 6, 0, 0, 14, 0}, 0x32));
  pump(1);
  EXPECT_TRUE(lines_.all().empty()) << "a line of the GTP-U log level at level 0: " << lines_.all().front();
  EXPECT_EQ(upcore::gstSGwInfo[0].s32EchoMissCnt, 0);
  EXPECT_EQ(upcore::gstSGwInfo[0].s32EchoTimer, 60000);
}

TEST_F(EndpointTest, UplinkSduLeavesAsGpduToTheSgw) {
  tunnel(4, 5, 3, 0x100, sgwA_, 0xabcdef01);
  Bytes sdu(2050, 0x5a);  // the largest SDU PDCP keeps fits the send buffer
  ASSERT_EQ(upcore::fn_SendPdcp2GtpData(upcore::pdcpDataIndKey(4, 3, 2050), sdu.data()), 0);
  Bytes got;
  ASSERT_TRUE(sgwA_.receive(got));
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), (Bytes{0x30, 255, 0x08, 0x02, 0xab, 0xcd, 0xef, 0x01}));
  EXPECT_EQ(Bytes(got.begin() + 8, got.end()), sdu);
  EXPECT_EQ(upcore::fn_SendPdcp2GtpData(upcore::pdcpDataIndKey(4, 4, 10), sdu.data()), -1);  // no tunnel
  // A reconfiguration that names a new SGW: the uplink goes to it, on its TEID, from the next SDU on.
  request(upcoretest::gtpReconfReq(4, {upcoretest::ReconfItem{5, 3, 1, sgwB_.address(), 0x777}}),
          upcore::gtp_reconfig_request_handler);
  ASSERT_EQ(upcore::fn_SendPdcp2GtpData(upcore::pdcpDataIndKey(4, 3, 10), sdu.data()), 0);
  ASSERT_TRUE(sgwB_.receive(got)) << "the uplink did not reach the new SGW";
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), (Bytes{0x30, 255, 0x00, 0x0a, 0x00, 0x00, 0x07, 0x77}));
  EXPECT_FALSE(sgwA_.receive(got, 0)) << "the uplink still reached the old SGW";
}

// Within a send batch the G-PDUs wait until it ends, then leave in order, each counted.
TEST_F(EndpointTest, UplinkGpdusOfABatchLeaveTogetherInOrderWhenItEnds) {
  tunnel(4, 5, 3, 0x100, sgwA_, 0xabcdef01);
  const std::uint64_t sentBefore = upcore::gtpuCounters().ulSent.load();
  Bytes got;
  {
    upcore::GtpSendBatch batch;
    upcore::GtpSendBatch inner;  // does nothing: the outer one holds the G-PDUs
    for (std::uint8_t i = 0; i < 3; ++i) {
      Bytes sdu(20 + i, i);
      ASSERT_EQ(upcore::fn_SendPdcp2GtpData(upcore::pdcpDataIndKey(4, 3, static_cast<std::uint16_t>(sdu.size())), sdu.data()), 0);
    }
    EXPECT_FALSE(sgwA_.receive(got, 0));
    EXPECT_EQ(upcore::gtpuCounters().ulSent.load(), sentBefore);
  }
  for (std::uint8_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(sgwA_.receive(got)) << int{i};
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 8),
              (Bytes{0x30, 255, 0, static_cast<std::uint8_t>(20 + i), 0xab, 0xcd, 0xef, 0x01}));
    EXPECT_EQ(Bytes(got.begin() + 8, got.end()), Bytes(20 + i, i));
  }
  EXPECT_EQ(upcore::gtpuCounters().ulSent.load(), sentBefore + 3);
  // Past the batch, at once again.
  Bytes sdu(10, 7);
  ASSERT_EQ(upcore::fn_SendPdcp2GtpData(upcore::pdcpDataIndKey(4, 3, 10), sdu.data()), 0);
  ASSERT_TRUE(sgwA_.receive(got));
  EXPECT_EQ(Bytes(got.begin() + 8, got.end()), sdu);
}

// A batch holds at most kGtpSendBatch G-PDUs: the one that fills it sends them all at once,
// and what comes after waits for the batch's end.
TEST_F(EndpointTest, AFullUplinkBatchLeavesAtOnceAndTheRestWhenItEnds) {
  tunnel(4, 5, 3, 0x100, sgwA_, 0xabcdef01);
  const std::uint64_t before = upcore::gtpuCounters().ulSent.load();
  const Bytes sdu(1, 9);
  const auto key = upcore::pdcpDataIndKey(4, 3, 1);
  {
    upcore::GtpSendBatch batch;
    for (unsigned i = 0; i + 1 < upcore::kGtpSendBatch; ++i) ASSERT_EQ(upcore::fn_SendPdcp2GtpData(key, sdu.data()), 0);
    EXPECT_EQ(upcore::gtpuCounters().ulSent.load(), before) << "one short of the batch: all held";
    ASSERT_EQ(upcore::fn_SendPdcp2GtpData(key, sdu.data()), 0);
    EXPECT_EQ(upcore::gtpuCounters().ulSent.load(), before + upcore::kGtpSendBatch) << "the full batch has left";
    ASSERT_EQ(upcore::fn_SendPdcp2GtpData(key, sdu.data()), 0);
    EXPECT_EQ(upcore::gtpuCounters().ulSent.load(), before + upcore::kGtpSendBatch);
  }
  EXPECT_EQ(upcore::gtpuCounters().ulSent.load(), before + upcore::kGtpSendBatch + 1);
}

// A G-PDU the system refuses to send (an SGW at the broadcast address, which the socket may not
// send to) is counted as a send failure with its line, alone or within a batch; the G-PDUs
// around it leave all the same.
TEST_F(EndpointTest, AFailedUplinkSendIsCountedAndTheOthersLeave) {
  tunnel(4, 5, 3, 0x100, sgwA_, 0xabcdef01);
  tunnel(5, 5, 3, 0x200, UdpPeer(INADDR_BROADCAST, 0), 0x900);
  const Bytes sdu(10, 7);
  for (bool batched : {false, true}) {
    SCOPED_TRACE(batched ? "within a batch" : "alone");
    lines_.clear();
    upcore::resetRateLimits();
    const std::uint64_t sent = counters().ulSent.load(), failed = counters().sendFailures.load();
    {
      std::unique_ptr<upcore::GtpSendBatch> batch(batched ? new upcore::GtpSendBatch : nullptr);
      EXPECT_EQ(upcore::fn_SendPdcp2GtpData(upcore::pdcpDataIndKey(4, 3, 10), sdu.data()), 0);
      EXPECT_EQ(upcore::fn_SendPdcp2GtpData(upcore::pdcpDataIndKey(5, 3, 10), sdu.data()), batched ? 0 : -1);
      EXPECT_EQ(upcore::fn_SendPdcp2GtpData(upcore::pdcpDataIndKey(4, 3, 10), sdu.data()), 0);
    }
    Bytes got;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(sgwA_.receive(got)) << i;
      EXPECT_EQ(Bytes(got.begin() + 8, got.end()), sdu);
    }
    EXPECT_EQ(counters().ulSent.load() - sent, 2u);
    EXPECT_EQ(counters().sendFailures.load() - failed, 1u);
    EXPECT_EQ(lines_.count("Failure UDP sendto : GTP_DATA (UL) "), 1u);
  }
}

// Every send that is refused or fails says why in its line and is counted as its kind of
// send failure; one that leaves is counted as sent. Uplink and forwarding, both directions,
// with and without the SN extension; the SDU of the send buffer's room and one byte more.
TEST_F(EndpointTest, RefusedAndFailedSendsSayWhyAndCountOnlyWhatLeft) {
  tunnel(4, 5, 3, 0x100, sgwA_, 0xabcdef01);
  request(upcoretest::gtpFwdConfigReq(6, 1, {forwardingItem(peerX_.address(), 0x70, 0x71)}),
          upcore::gtp_datafwdconf_request_handler);
  request(upcoretest::gtpFwdConfigReq(7, 1, {forwardingItem(INADDR_BROADCAST, 0x80, 0x81)}),
          upcore::gtp_datafwdconf_request_handler);
  tunnel(7, 5, 1, 0x300, sgwA_, 0x903);  // its End Marker goes on to the peer the system refuses
  upcoretest::TunnelItem refusedSgw;
  refusedSgw.rb = 3;
  refusedSgw.enbTeid = 0x400;
  refusedSgw.sgwAddr = INADDR_BROADCAST;
  refusedSgw.sgwTeid = 0x904;
  request(upcoretest::gtpSetupReq(8, {refusedSgw}), upcore::gtp_setup_request_handler);
  const int refusedSgwEntry = upcore::gtp_find_sgw_index(INADDR_BROADCAST);
  ASSERT_GE(refusedSgwEntry, 0);
  const Bytes sdu(2051, 0x33);
  auto ul = [&](std::uint16_t ue, std::uint16_t n) { return upcore::fn_SendPdcp2GtpData(upcore::pdcpDataIndKey(ue, 3, n), sdu.data()); };
  auto fwd = [&](bool dl, std::uint16_t ue, bool hasSn, std::uint16_t n) {
    const auto key = upcore::fwdDescriptor(ue, 1, hasSn, hasSn ? 9 : 0, n);
    dl ? upcore::gtp_send_dl_fwd_data_handler(key, sdu.data()) : upcore::gtp_send_ul_fwd_data_handler(key, sdu.data());
  };
  struct Case {
    const char* what;
    std::function<void()> send;
    const char* line;  // nullptr: none
    std::uint64_t ulSent, fwdSent, failures;
  } cases[] = {
      {"an uplink SDU of 2,050 bytes", [&] { EXPECT_EQ(ul(4, 2050), 0); }, nullptr, 1, 0, 0},
      {"an uplink SDU of 2,051 bytes", [&] { EXPECT_EQ(ul(4, 2051), -1); },
       "gtp_ul_data_handler : SDU of 2051 bytes exceeds the send buffer, not sent\n", 0, 0, 0},
      {"an uplink SDU without tunnel", [&] { EXPECT_EQ(ul(9, 10), -1); },
       "gtp_ul_data_handler : cannot find the mapped teid for ueid 9 \n", 0, 0, 0},
      {"an uplink SDU the system refuses", [&] { EXPECT_EQ(ul(8, 10), -1); }, "Failure UDP sendto : GTP_DATA (UL) ", 0, 0, 1},
      {"a DL-forwarded SDU of 2,050 bytes with SN", [&] { fwd(true, 6, true, 2050); }, nullptr, 0, 1, 0},
      {"a UL-forwarded SDU of 2,050 bytes", [&] { fwd(false, 6, false, 2050); }, nullptr, 0, 1, 0},
      {"a DL-forwarded SDU of 2,051 bytes", [&] { fwd(true, 6, true, 2051); },
       "gtp_dl_fwd_data_handler : SDU of 2051 bytes exceeds the send buffer, not forwarded\n", 0, 0, 0},
      {"a UL-forwarded SDU of 2,051 bytes", [&] { fwd(false, 6, false, 2051); },
       "gtp_ul_fwd_data_handler : SDU of 2051 bytes exceeds the send buffer, not forwarded\n", 0, 0, 0},
      {"a DL-forwarded SDU without forwarding", [&] { fwd(true, 9, false, 10); },
       "gtp_dl_fwd_data_handler : cannot find the mapped teid for ueid 9 \n", 0, 0, 0},
      {"a UL-forwarded SDU without forwarding", [&] { fwd(false, 9, false, 10); },
       "gtp_ul_fwd_data_handler : cannot find the mapped teid for ueid 9 \n", 0, 0, 0},
      {"a DL-forwarded SDU with SN the system refuses", [&] { fwd(true, 7, true, 10); },
       "Failure UDP sendto : GTP_FWD_DATA_WITH_SN (DL) ", 0, 0, 1},
      {"a DL-forwarded SDU without SN the system refuses", [&] { fwd(true, 7, false, 10); },
       "Failure UDP sendto : GTP_FWD_DATA_WITHOUT_SN (DL) ", 0, 0, 1},
      {"a UL-forwarded SDU with SN the system refuses", [&] { fwd(false, 7, true, 10); },
       "Failure UDP sendto : GTP_FWD_DATA_WITH_SN (UL) ", 0, 0, 1},
      {"a UL-forwarded SDU without SN the system refuses", [&] { fwd(false, 7, false, 10); },
       "Failure UDP sendto : GTP_FWD_DATA_WITHOUT_SN (UL) ", 0, 0, 1},
      {"an Echo Request to an SGW the system refuses", [&] { upcore::gtp_send_echo_request(refusedSgwEntry); },
       " Failure UDP sendto : GTP_ECHO_REQUEST ", 0, 0, 1},
      {"an End Marker on to a peer the system refuses",
       [&] {
         sgwA_.sendTo(enb_, gtpu(254, 0x300, {}));
         pump(1);
       },
       " Failure UDP sendto : GTP_END_MARKER ", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    upcore::resetRateLimits();
    lines_.clear();
    const std::uint64_t ulSent = counters().ulSent.load(), fwdSent = counters().fwdSent.load(),
                        failures = counters().sendFailures.load();
    c.send();
    EXPECT_EQ(counters().ulSent.load() - ulSent, c.ulSent);
    EXPECT_EQ(counters().fwdSent.load() - fwdSent, c.fwdSent);
    EXPECT_EQ(counters().sendFailures.load() - failures, c.failures);
    if (c.line != nullptr)
      EXPECT_EQ(lines_.all(), std::vector<std::string>{c.line});
    else
      EXPECT_TRUE(lines_.all().empty());
  }
  Bytes got;
  ASSERT_TRUE(sgwA_.receive(got));
  EXPECT_EQ(got.size(), 8u + 2050);
  ASSERT_TRUE(peerX_.receive(got));
  EXPECT_EQ(got.size(), 16u + 2050);
  ASSERT_TRUE(peerX_.receive(got));
  EXPECT_EQ(got.size(), 8u + 2050);
  EXPECT_FALSE(sgwA_.receive(got, 0));
  EXPECT_FALSE(peerX_.receive(got, 0));
  EXPECT_EQ(upcore::gstSGwInfo[refusedSgwEntry].s32EchoMissCnt, 0) << "an Echo Request that did not leave awaits an answer";
}

// A reset clears every counter a user reads and gives the tick's answers back.
TEST_F(EndpointTest, AResetClearsEveryCounter) {
  upcore::GtpuCounters& c = counters();
  std::atomic<std::uint64_t>* every[] = {&c.received,   &c.malformed,  &c.unknownPeer, &c.noTunnel,  &c.empty,
                                         &c.unknownType, &c.echoWithoutSequence,     &c.notFromSgw, &c.unsupported,
                                         &c.answersLimited, &c.poolShort, &c.dlToPdcp, &c.fwdToPdcp, &c.ulSent,
                                         &c.fwdSent,     &c.sendFailures};
  static_assert(sizeof every / sizeof every[0] * sizeof(std::atomic<std::uint64_t>) == sizeof(upcore::GtpuCounters),
                "every counter is listed");
  for (auto* k : every) k->store(7);
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  for (std::uint16_t s = 0; s < upcore::kAnswersPerTick; ++s) sgwA_.sendTo(enb_, upcoretest::echoRequest(s));
  pump(upcore::kAnswersPerTick);
  upcore::resetGtpuCounters();
  for (std::size_t i = 0; i < std::size(every); ++i) EXPECT_EQ(every[i]->load(), 0u) << "counter " << i;
  sgwA_.sendTo(enb_, upcoretest::echoRequest(0x4444));
  pump(1);
  EXPECT_EQ(c.answersLimited.load(), 0u) << "the tick's answers were not given back";
}

// A thread's batch storage is taken from the heap once and holds whatever that memory held
// before: every message header is written whole before the send, so the G-PDUs leave. (The
// allocator is told to fill what it hands out, and to take large blocks from its heap, where
// memory is reused, not from fresh zeroed pages.)
TEST_F(EndpointTest, ABatchSendsFromStorageThatHeldOtherBytes) {
  tunnel(4, 5, 3, 0x100, sgwA_, 0xabcdef01);
  const std::uint64_t sent = counters().ulSent.load();
  std::thread uplink([] {  // a thread of its own: its storage is taken now
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's allocator takes no settings: it fills new memory itself
    ASSERT_EQ(::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024), 1);
    ASSERT_EQ(::mallopt(M_PERTURB, 0x5a), 1);
#endif
    {
      upcore::GtpSendBatch batch;
      ::mallopt(M_PERTURB, 0);
      for (std::uint8_t i = 0; i < 3; ++i) {
        const Bytes sdu(20 + i, i);
        EXPECT_EQ(upcore::fn_SendPdcp2GtpData(upcore::pdcpDataIndKey(4, 3, static_cast<std::uint16_t>(sdu.size())), sdu.data()), 0);
      }
    }
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  });
  uplink.join();
  Bytes got;
  for (std::uint8_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(sgwA_.receive(got)) << int{i};
    EXPECT_EQ(Bytes(got.begin() + 8, got.end()), Bytes(20 + i, i));
  }
  EXPECT_EQ(counters().ulSent.load() - sent, 3u);
  EXPECT_EQ(counters().sendFailures.load(), 0u);
}

// Error Indications are answers outside input provokes: within the tick's budget, the rest
// counted as limited.
TEST_F(EndpointTest, ErrorIndicationsAreAnsweredWithinTheTickBudget) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  upcore::gtpTick();
  const std::uint64_t limited = counters().answersLimited.load();
  for (std::uint32_t teid = 0; teid < 20; ++teid) sgwA_.sendTo(enb_, gtpu(255, 0x5000 + teid, Bytes(10, 1)));
  pump(20);
  auto answers = answersTo(sgwA_);
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(upcore::kAnswersPerTick));
  for (const Bytes& a : answers) EXPECT_EQ(a.at(1), 26) << "an Error Indication";
  EXPECT_EQ(counters().answersLimited.load() - limited, 20u - upcore::kAnswersPerTick);
}

TEST_F(EndpointTest, ForwardingBothWaysWithThePdcpNumberExtension) {
  request(upcoretest::gtpFwdConfigReq(6, 1, {forwardingItem(peerX_.address(), 0x70, 0x71)}),
          upcore::gtp_datafwdconf_request_handler);
  // Source side: a DL SDU with SN 0x123 and one without SN.
  Bytes sdu(2050, 0x11);
  // The header's last byte (no extension follows) is written, not left as the stack held it.
  leaveOnesOnTheStack();
  upcore::gtp_send_dl_fwd_data_handler(upcore::fwdDescriptor(6, 1, true, 0x123, 2050), sdu.data());
  upcore::gtp_send_ul_fwd_data_handler(upcore::fwdDescriptor(6, 1, false, 0, 3), sdu.data());
  // An SDU whose SN is the no-SN mark 0xFFFF goes without the extension.
  upcore::gtp_send_dl_fwd_data_handler(upcore::fwdDescriptor(6, 1, true, 0xFFFF, 2), sdu.data());
  Bytes got;
  ASSERT_TRUE(peerX_.receive(got));
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 16),
            (Bytes{0x34, 255, 0x08, 0x0a, 0, 0, 0, 0x70, 0, 0, 0, 0xC0, 1, 0x01, 0x23, 0}));
  EXPECT_EQ(got.size(), 16u + 2050);
  ASSERT_TRUE(peerX_.receive(got));
  EXPECT_EQ(got, (Bytes{0x30, 255, 0, 3, 0, 0, 0, 0x71, 0x11, 0x11, 0x11}));
  ASSERT_TRUE(peerX_.receive(got));
  EXPECT_EQ(got, (Bytes{0x30, 255, 0, 2, 0, 0, 0, 0x70, 0x11, 0x11}));
  // Target side: forwarded G-PDUs from the peer reach the sink with their SN.
  auto& seen = recordForwardedData();
  peerX_.sendTo(enb_, upcoretest::gtpuWithSn(0x70, 77, Bytes(40, 2)));
  peerX_.sendTo(enb_, gtpu(255, 0x71, Bytes(9, 2)));
  // An SGW that holds no tunnel of UE 6 is a stranger to its forwarding tunnels.
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  sgwA_.sendTo(enb_, gtpu(255, 0x70, Bytes(9, 2)));
  pump(3);
  EXPECT_EQ(seen, (std::vector<std::pair<bool, upcore::SduKey>>{{true, upcore::fwdDescriptor(6, 1, true, 77, 40)},
                                                              {false, upcore::fwdDescriptor(6, 1, false, 0, 9)}}));
  EXPECT_EQ(counters().noTunnel.load(), 1u);
}

// The handover target of an S1 handover with indirect forwarding: its forwarding endpoints carry
// its own address, and the forwarded data comes from the SGW that holds the UE's S1-U tunnel.
TEST_F(EndpointTest, IndirectForwardingFromTheUesSgwReachesPdcpAsForwardedData) {
  handedIn();
  tunnel(7, 5, 1, 0x200, sgwB_, 0x901);  // another UE's SGW
  auto& seen = recordForwardedData();
  sgwA_.sendTo(enb_, upcoretest::gtpuWithSn(0x70, 300, Bytes(40, 2)));
  sgwA_.sendTo(enb_, gtpu(255, 0x71, Bytes(9, 2)));
  sgwB_.sendTo(enb_, gtpu(255, 0x70, Bytes(9, 2)));  // a stranger to UE 6's forwarding
  pump(3);
  EXPECT_EQ(seen, (std::vector<std::pair<bool, upcore::SduKey>>{{true, upcore::fwdDescriptor(6, 1, true, 300, 40)},
                                                              {false, upcore::fwdDescriptor(6, 1, false, 0, 9)}}));
  EXPECT_EQ(counters().fwdToPdcp.load(), 2u);
  EXPECT_EQ(counters().noTunnel.load(), 1u);
  EXPECT_TRUE(answersTo(sgwA_).empty());
  auto toB = answersTo(sgwB_);
  ASSERT_EQ(toB.size(), 1u);  // the Error Indication for the TEID it has no tunnel of
  EXPECT_EQ(toB[0][1], 26);
  for (const std::string& l : lines_.all())
    EXPECT_EQ(l.find("[Fwd Data]"), std::string::npos) << "a log level 1 line at level 0: " << l;
}

// Indirect forwarding with another UE's handover forwarding on an earlier peer entry: the SGW's
// G-PDUs are looked for in every used peer entry, not only the first.
TEST_F(EndpointTest, IndirectForwardingIsFoundPastAnEarlierPeerEntryWithoutItsTeid) {
  upcoretest::TunnelItem other = forwardingItem(peerX_.address(), 0x60, 0x61);
  other.enbTeid = 0x200;
  other.sgwAddr = sgwB_.address();
  other.sgwTeid = 0x901;
  request(upcoretest::gtpSetupReq(8, {other}), upcore::gtp_setup_request_handler);  // peer entry of peerX_ first
  handedIn();
  auto& seen = recordForwardedData();
  sgwA_.sendTo(enb_, gtpu(255, 0x71, Bytes(9, 2)));
  pump(1);
  EXPECT_EQ(seen, (std::vector<std::pair<bool, upcore::SduKey>>{{false, upcore::fwdDescriptor(6, 1, false, 0, 9)}}));
  EXPECT_EQ(counters().noTunnel.load(), 0u);
}

// Forwarded G-PDUs that the batch reads into pool buffers stay the batch's: PDCP gets their
// payload, and every buffer is back in the pool once the batch ends.
TEST_F(EndpointTest, ForwardedGpdusReadByTheBatchLeaveThePoolWhole) {
  handedIn();
  auto& seen = recordForwardedData();
  const std::uint32_t before = upcore::poolFreeCount(upcore::rlc_sdu_pool);
  {
    std::unique_ptr<upcore::GtpRxBatch> batch(new upcore::GtpRxBatch);
    for (int i = 0; i < 3; ++i) sgwA_.sendTo(enb_, gtpu(255, 0x70, Bytes(40, 2)));
    unsigned read = 0;
    while (read < 3) {
      pollfd p{upcore::gs32GtpUdpSockFd, POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 10000), 1) << read << " of 3 datagrams arrived";
      read += upcore::gtp_receiveDownlinkBatch(*batch);
    }
  }
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_sdu_pool), before) << "a forwarded G-PDU kept its pool buffer";
}

// The handover target of a handover with direct forwarding: its handover set-up gives its
// forwarding endpoints its own address; the data session control's forwarding set-up then
// names the source eNB as the peer of those tunnels (the same TEIDs). The source's forwarded
// data and its end marker reach PDCP; another eNB on the same TEID is a stranger.
TEST_F(EndpointTest, DirectForwardingFromTheSourceTheControllerNamedReachesPdcp) {
  handedIn();
  auto& seen = recordForwardedData();
  peerX_.sendTo(enb_, gtpu(255, 0x70, Bytes(9, 1)));  // not named yet: a stranger
  pump(1);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(counters().unknownPeer.load(), 1u);
  request(upcoretest::gtpFwdConfigReq(6, 1, {forwardingItem(peerX_.address(), 0x70, 0x71)}),
          upcore::gtp_datafwdconf_request_handler);
  peerX_.sendTo(enb_, upcoretest::gtpuWithSn(0x70, 300, Bytes(40, 2)));
  peerX_.sendTo(enb_, gtpu(255, 0x70, Bytes(9, 2)));
  peerY_.sendTo(enb_, gtpu(255, 0x70, Bytes(9, 3)));  // a stranger to UE 6's forwarding
  pump(3);
  EXPECT_EQ(seen, (std::vector<std::pair<bool, upcore::SduKey>>{{true, upcore::fwdDescriptor(6, 1, true, 300, 40)},
                                                              {true, upcore::fwdDescriptor(6, 1, false, 0, 9)}}));
  EXPECT_EQ(counters().fwdToPdcp.load(), 2u);
  EXPECT_EQ(counters().unknownPeer.load(), 2u);
  // At the GTP-U log level each forwarded G-PDU from the source names its UE and TEID.
  EXPECT_FALSE(lines_.has("gtp_udp_data_recv_handler[Fwd Data] :UeId [6], eNbTeid[70]\n"));
  upcore::gtpuLogLevel.store(1);
  peerX_.sendTo(enb_, gtpu(255, 0x70, Bytes(9, 2)));
  pump(1);
  upcore::gtpuLogLevel.store(0);
  EXPECT_TRUE(lines_.has("gtp_udp_data_recv_handler[Fwd Data] :UeId [6], eNbTeid[70]\n"));
}

// A bearer set up with forwarding whose UL peer is not its DL peer: the UL peer gets its own
// entry, which holds the tunnel. Its UL-forwarded SDUs go to it, its forwarded G-PDUs on the UL
// TEID are taken; the bearer's release frees that entry, after which the UL peer is a stranger
// and the bearer forwards nothing.
TEST_F(EndpointTest, UlForwardingTowardsAPeerApartFromTheDlPeerEndsWithTheBearersRelease) {
  upcoretest::TunnelItem i;
  ASSERT_NO_FATAL_FAILURE(setUpWithApartForwardingPeers(i));
  const int ulPeer = upcore::gtp_find_enb_index(peerY_.address());
  ASSERT_GE(ulPeer, 0);
  int enb = 0, slot = 0;
  ASSERT_EQ(upcore::gtp_find_gtpfwdinfo_with_ueid(1, 1, enb, slot), 0);
  EXPECT_EQ(enb, ulPeer) << "the UL peer's entry holds the tunnel";

  Bytes sdu(3, 0x44);
  upcore::gtp_send_ul_fwd_data_handler(upcore::fwdDescriptor(1, 1, false, 0, 3), sdu.data());
  Bytes got;
  ASSERT_TRUE(peerY_.receive(got));
  EXPECT_EQ(got, (Bytes{0x30, 255, 0, 3, 0, 0, 0, 0x71, 0x44, 0x44, 0x44}));
  auto& seen = recordForwardedData();
  peerY_.sendTo(enb_, gtpu(255, 0x71, Bytes(9, 2)));
  pump(1);
  EXPECT_EQ(seen, (std::vector<std::pair<bool, upcore::SduKey>>{{false, upcore::fwdDescriptor(1, 1, false, 0, 9)}}));

  request(upcoretest::gtpReleaseReq(1, {i}), upcore::gtp_release_request_handler);
  ASSERT_EQ(cellcore_.of(upcore::GtpReleaseCnf).back().payload, (Bytes{0, 1, 1, 5, 1, 0}));
  EXPECT_EQ(upcore::gstENbInfo[ulPeer].used, 0) << "the UL peer's entry is freed";
  EXPECT_EQ(upcore::gtp_find_enb_index(peerY_.address()), -1);
  EXPECT_EQ(upcore::gtp_find_gtpfwdinfo_with_ueid(1, 1, enb, slot), -1);
  const auto sentBefore = counters().fwdSent.load();
  upcore::gtp_send_ul_fwd_data_handler(upcore::fwdDescriptor(1, 1, false, 0, 3), sdu.data());
  EXPECT_EQ(counters().fwdSent.load(), sentBefore);
  const auto strangersBefore = counters().unknownPeer.load();
  peerY_.sendTo(enb_, gtpu(255, 0x71, Bytes(9, 2)));
  pump(1);
  EXPECT_EQ(seen.size(), 1u) << "a G-PDU of the released tunnel reached PDCP";
  EXPECT_EQ(counters().unknownPeer.load(), strangersBefore + 1);
  EXPECT_FALSE(peerY_.receive(got, 0));
}

// A bearer whose DL and UL forwarding peers differ sends each direction to its own peer: its
// DL-forwarded SDUs and its End Marker to the DL peer, its UL-forwarded SDUs to the UL peer,
// though the UL peer's entry holds the tunnel.
TEST_F(EndpointTest, ForwardedSdusOfApartPeersGoToTheirOwnDirectionsPeer) {
  upcoretest::TunnelItem i;
  ASSERT_NO_FATAL_FAILURE(setUpWithApartForwardingPeers(i));
  Bytes sdu(3, 0x44);
  upcore::gtp_send_dl_fwd_data_handler(upcore::fwdDescriptor(1, 1, true, 0x12, 3), sdu.data());
  upcore::gtp_send_ul_fwd_data_handler(upcore::fwdDescriptor(1, 1, false, 0, 3), sdu.data());
  sgwA_.sendTo(enb_, gtpu(254, 0x100, {}));
  pump(1);
  const Bytes dlSdu{0x34, 255, 0, 11, 0, 0, 0, 0x70, 0, 0, 0, 0xC0, 1, 0, 0x12, 0, 0x44, 0x44, 0x44};
  const Bytes endMarker{0x30, 254, 0, 0, 0, 0, 0, 0x70};
  const Bytes ulSdu{0x30, 255, 0, 3, 0, 0, 0, 0x71, 0x44, 0x44, 0x44};
  EXPECT_EQ(answersTo(peerX_), (std::vector<Bytes>{dlSdu, endMarker}));
  EXPECT_EQ(answersTo(peerY_), std::vector<Bytes>{ulSdu});
}

// A UE handed in and handed straight back (a ping-pong) is set up to forward as a source while
// it still holds its forwarding tunnel of the target, which the data session control has not
// released yet: the set-up replaces that tunnel, and the bearer's forwarded SDUs and the End
// Marker of its path switch go on the tunnel it named, through the SGW or straight to the eNB
// the UE came from (which the target's tunnel had taken as its peer), none back to this eNB.
TEST_F(EndpointTest, AUeHandedStraightBackForwardsOnTheLatestSetUp) {
  struct Case {
    const char* what;
    bool direct;
  } cases[] = {{"through the SGW", false}, {"direct", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    upcore::clearTunnelTables();
    handedIn();
    ASSERT_EQ(cellcore_.of(upcore::GtpSetupCnf).back().payload, (Bytes{0, 6, 1, 5, 1, 0}));
    upcoretest::TunnelItem f;
    f.dlFlag = 1;
    if (c.direct) {
      // The target's forwarding tunnel told its peer: the source eNB.
      f.dlAddr = peerX_.address();
      f.dlTeid = 0x70;
      request(upcoretest::gtpFwdConfigReq(6, 1, {f}), upcore::gtp_datafwdconf_request_handler);
      ASSERT_EQ(cellcore_.of(upcore::GtpDataFwdConfigCnf).back().payload, (Bytes{0, 6, 1, 5, 1, 0}));
    }
    const UdpPeer& next = c.direct ? peerX_ : sgwA_;
    f.dlAddr = next.address();
    f.dlTeid = 0x5f06;
    request(upcoretest::gtpFwdConfigReq(6, 1, {f}), upcore::gtp_datafwdconf_request_handler);
    EXPECT_EQ(cellcore_.of(upcore::GtpDataFwdConfigCnf).back().payload, (Bytes{0, 6, 1, 5, 1, 0}));
    const Bytes sdu(3, 0x44);
    upcore::gtp_send_dl_fwd_data_handler(upcore::fwdDescriptor(6, 1, true, 0x12, 3), sdu.data());
    sgwA_.sendTo(enb_, gtpu(254, 0x100, {}));
    pump(1);
    const Bytes dlSdu{0x34, 255, 0, 11, 0, 0, 0x5f, 0x06, 0, 0, 0, 0xC0, 1, 0, 0x12, 0, 0x44, 0x44, 0x44};
    const Bytes endMarker{0x30, 254, 0, 0, 0, 0, 0x5f, 0x06};
    EXPECT_EQ(answersTo(next), (std::vector<Bytes>{dlSdu, endMarker}));
    EXPECT_EQ(counters().fwdToPdcp.load(), 0u) << "a forwarded G-PDU came back to this eNB";
  }
}

TEST_F(EndpointTest, EndMarkersFollowTheirTunnels) {
  upcoretest::TunnelItem i = dlForwardingItem(peerX_.address(), 0x70);
  i.enbTeid = 0x100;
  i.sgwAddr = sgwA_.address();
  i.sgwTeid = 0x900;
  request(upcoretest::gtpSetupReq(1, {i}), upcore::gtp_setup_request_handler);
  const auto& ended = recordEndMarkers();
  lines_.clear();
  sgwA_.sendTo(enb_, gtpu(254, 0x100, {}));
  pump(1);
  Bytes got;
  ASSERT_TRUE(peerX_.receive(got));
  EXPECT_EQ(got, (Bytes{0x30, 254, 0, 0, 0, 0, 0, 0x70}));
  EXPECT_TRUE(lines_.all().empty()) << "a line of the GTP-U log level at level 0: " << lines_.all().front();
  peerY_.sendTo(enb_, gtpu(254, 0x70, {}));  // not a peer: nothing
  peerX_.sendTo(enb_, gtpu(254, 0x70, {}));
  pump(2);
  EXPECT_EQ(ended, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{1, 1}}));
}

// An End Marker from the SGW on a tunnel without forwarding goes nowhere, and its line says
// why: no peer eNB at all, or peer eNBs of which none forwards this bearer.
TEST_F(EndpointTest, AnEndMarkerOfATunnelWithoutForwardingSaysWhyItGoesNowhere) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  char noPeer[160], notThisBearer[160];
  std::snprintf(noPeer, sizeof noPeer,
                "gtp_udp_data_recv_handler[EndMarker from SGW] : sgwipaddress 0x%x, teid[256] EnbIndex is not confiigured \n",
                sgwA_.address());
  std::snprintf(notThisBearer, sizeof notThisBearer,
                "gtp_udp_data_recv_handler[EndMarker from SGW] : sgwindex 0, teidindex 0 is not configured in EnbInfo or FwdInfo\n");
  for (const char* expected : {noPeer, notThisBearer}) {
    SCOPED_TRACE(expected);
    if (expected == notThisBearer) {  // a peer eNB forwarding another UE's bearer
      request(upcoretest::gtpFwdConfigReq(2, 1, {dlForwardingItem(peerX_.address(), 0x70)}),
              upcore::gtp_datafwdconf_request_handler);
      ASSERT_GE(upcore::gtp_find_enb_index(peerX_.address()), 0);
    }
    lines_.clear();
    upcore::resetRateLimits();
    sgwA_.sendTo(enb_, gtpu(254, 0x100, {}));
    pump(1);
    EXPECT_EQ(lines_.all(), std::vector<std::string>{expected});
  }
  Bytes got;
  EXPECT_FALSE(peerX_.receive(got, 0));
  // A bearer forwarded uplink only: its End Marker goes nowhere and says nothing (it has no
  // downlink peer to go to; an address of 0 would have it come back to this endpoint).
  upcoretest::TunnelItem ul;
  ul.ulFlag = 1;
  ul.ulAddr = peerX_.address();
  ul.ulTeid = 0x71;
  request(upcoretest::gtpFwdConfigReq(1, 1, {ul}), upcore::gtp_datafwdconf_request_handler);
  lines_.clear();
  upcore::resetGtpuCounters();
  sgwA_.sendTo(enb_, gtpu(254, 0x100, {}));
  pump(1);
  EXPECT_TRUE(lines_.all().empty());
  EXPECT_TRUE(answersTo(sgwA_).empty());
  EXPECT_EQ(counters().unknownPeer.load(), 0u) << "the End Marker came back to this endpoint";
  EXPECT_FALSE(peerX_.receive(got, 0));
}

// The GTP-U log level's lines: each event's line is written at level 1, and only there.
TEST_F(EndpointTest, EachDebugLineIsWrittenAtTheGtpuLogLevelOnly) {
  const Bytes sdu(10, 0x5a);
  struct Case {
    const char* line;
    std::function<void()> setUp, event;
  } cases[] = {
      {" UDP sendto : GTP_EX_HEAD_NTY ", [&] { tunnel(1, 5, 1, 0x100, sgwA_, 0x900); },
       [&] {
         sgwA_.sendTo(enb_, upcoretest::gtpuWithSn(0x100, 1, Bytes(10, 0)));
         pump(1);
       }},
      {"gtp_udp_data_rev_handler[EndMarker from SGW] Teid=[256]\n", [&] { tunnel(1, 5, 1, 0x100, sgwA_, 0x900); },
       [&] {
         sgwA_.sendTo(enb_, gtpu(254, 0x100, {}));
         pump(1);
       }},
      {"gtp_udp_data_recv_handler[EndMarker from SGW] :UeId [1], eNbTeid[100]\n",
       [&] {
         tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
         forwardTowardsPeerX();
       },
       [&] {
         sgwA_.sendTo(enb_, gtpu(254, 0x100, {}));
         pump(1);
       }},
      {"gtp_udp_data_recv_handler: S1 HO [EndMarker] :UeId [6], FwdTeid[70]\n", [&] { handedIn(); },
       [&] {
         sgwA_.sendTo(enb_, gtpu(254, 0x70, {}));
         pump(1);
       }},
      {"gtp_udp_data_recv_handler: S1 HO [Fwd Data] :UeId [6], FwdTeid[70]\n", [&] { handedIn(); },
       [&] {
         sgwA_.sendTo(enb_, gtpu(255, 0x70, Bytes(9, 2)));
         pump(1);
       }},
      {"gtp_udp_data_recv_handler :  GTP_ECHO_RESPONSE receive, reset echo counter for sgwIndex[0] \n",
       [&] { tunnel(1, 5, 1, 0x100, sgwA_, 0x900); },
       [&] {
         sgwA_.sendTo(enb_, gtpu(2, 0, Bytes{0, 6, 0, 0, 14, 0}, 0x32));
         pump(1);
       }},
      {" gtp_fwd_release_request_by_teid : cannot find the mapped , UeId[1], Enbidx[8] Teididx[-1], RelRab[5] \n",
       [&] { tunnel(1, 5, 1, 0x100, sgwA_, 0x900); },
       [&] {
         upcoretest::TunnelItem i;
         i.enbTeid = 0x100;
         request(upcoretest::gtpReleaseReq(1, {i}), upcore::gtp_release_request_handler);
       }},
      {"gtp_sendSig2Core0 : CGP2CCC_GtpReleaseCnf_SIG ", [&] { tunnel(1, 5, 1, 0x100, sgwA_, 0x900); },
       [&] {
         upcoretest::TunnelItem i;
         i.enbTeid = 0x100;
         request(upcoretest::gtpReleaseReq(1, {i}), upcore::gtp_release_request_handler);
       }},
      {"gtp_reconfig_request_handler: bSGwConfigInfo is FALSE !!", [&] { tunnel(1, 5, 1, 0x100, sgwA_, 0x900); },
       [&] {
         request(upcoretest::gtpReconfReq(1, {upcoretest::ReconfItem{5, 1, 0, 0, 0}}), upcore::gtp_reconfig_request_handler);
       }},
      {"Fail=> gtp_find_gtpinfo_with_ueid:Not Find  SgwIndex[12],TeidIndex[-1]\n", [&] {},
       [&] { EXPECT_EQ(upcore::fn_SendPdcp2GtpData(upcore::pdcpDataIndKey(4, 4, 10), sdu.data()), -1); }},
  };
  for (const auto& c : cases) {
    for (int level : {0, 1}) {
      SCOPED_TRACE(std::string(c.line) + " at level " + std::to_string(level));
      upcore::clearTunnelTables();
      c.setUp();
      upcore::gtpTick();
      upcore::resetRateLimits();
      lines_.clear();
      upcore::gtpuLogLevel.store(level);
      c.event();
      upcore::gtpuLogLevel.store(0);
      EXPECT_EQ(lines_.count(c.line), level != 0 ? 1u : 0u) << ::testing::PrintToString(lines_.all());
    }
  }
}

// The release confirm's line names the release confirm: the other requests' confirms, at the
// log level too, do not write it.
TEST_F(EndpointTest, TheReleaseConfirmsLineIsWrittenForAReleaseOnly) {
  const std::string line = "gtp_sendSig2Core0 : CGP2CCC_GtpReleaseCnf_SIG ";
  upcore::gtpuLogLevel.store(1);
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  request(upcoretest::gtpReconfReq(1, {upcoretest::ReconfItem{5, 1, 0, 0, 0}}), upcore::gtp_reconfig_request_handler);
  upcoretest::TunnelItem f;
  f.ulFlag = 1;
  f.ulAddr = peerX_.address();
  f.ulTeid = 0x71;
  request(upcoretest::gtpFwdConfigReq(1, 1, {f}), upcore::gtp_datafwdconf_request_handler);
  const std::size_t others = lines_.count(line);
  upcoretest::TunnelItem released;
  released.enbTeid = 0x100;
  request(upcoretest::gtpReleaseReq(1, {released}), upcore::gtp_release_request_handler);
  upcore::gtpuLogLevel.store(0);
  EXPECT_EQ(others, 0u) << ::testing::PrintToString(lines_.all());
  EXPECT_EQ(lines_.count(line), 1u);
}

// The end of an S1 handover's indirect forwarding at the target: the UE's SGW ends it with an
// end marker on the forwarding TEID (the target's own endpoint), as it forwarded the data
// there; another SGW's end marker on that TEID ends nothing.
TEST_F(EndpointTest, AnEndMarkerFromTheUesSgwOnTheForwardingTeidEndsIndirectForwarding) {
  handedIn();
  tunnel(7, 5, 1, 0x200, sgwB_, 0x901);  // another UE's SGW
  const auto& ended = recordEndMarkers();
  sgwB_.sendTo(enb_, gtpu(254, 0x70, {}));  // a stranger to UE 6's forwarding
  pump(1);
  EXPECT_TRUE(ended.empty());
  sgwA_.sendTo(enb_, gtpu(254, 0x70, {}));
  pump(1);
  EXPECT_EQ(ended, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{6, 1}}));
  EXPECT_TRUE(answersTo(sgwA_).empty());  // nothing sent on: the target is the end of the path
}

TEST_F(EndpointTest, GpduWithExtensionIsAnsweredWithSupportedExtensionHeaders) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  sgwA_.sendTo(enb_, upcoretest::gtpuWithSn(0x100, 1, Bytes(10, 0)));
  pump(1);
  Bytes got;
  ASSERT_TRUE(sgwA_.receive(got));
  EXPECT_EQ(got, (Bytes{0x32, 31, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 141, 1, 0xC0}));
  EXPECT_EQ(counters().dlToPdcp.load(), 0u);
}

// Where the payload starts and where the SN comes from: after the optional fields when only S is
// set, after the whole extension chain otherwise; the SN only from a PDCP PDU number extension
// of one unit, wherever it is in the chain.
TEST_F(EndpointTest, PayloadFollowsEveryOptionalPartAndTheSnAOneUnitNumberExtension) {
  request(upcoretest::gtpFwdConfigReq(6, 1, {forwardingItem(peerX_.address(), 0x70, 0x71)}),
          upcore::gtp_datafwdconf_request_handler);
  static std::vector<std::pair<upcore::SduKey, Bytes>> seen;
  seen.clear();
  upcore::setForwardedDataSink([](bool, upcore::SduKey d, const std::uint8_t* p) { seen.emplace_back(d, Bytes(p, p + d.length)); });
  struct Case {
    const char* what;
    Bytes datagram;
    upcore::SduKey descriptor;
    Bytes payload;
  } cases[] = {
      {"S only", gtpu(255, 0x70, Bytes{0, 9, 0, 0, 1, 2, 3}, 0x32), upcore::fwdDescriptor(6, 1, false, 0, 3), Bytes{1, 2, 3}},
      {"PN only", gtpu(255, 0x70, Bytes{0, 0, 0x12, 0, 1, 2, 3}, 0x31), upcore::fwdDescriptor(6, 1, false, 0, 3), Bytes{1, 2, 3}},
      {"a number extension of one unit", upcoretest::gtpuWithSn(0x70, 77, Bytes{4, 5}),
       upcore::fwdDescriptor(6, 1, true, 77, 2), Bytes{4, 5}},
      {"a number extension of two units is no SN",
       gtpu(255, 0x70, Bytes{0, 0, 0, 0xC0, 2, 0x01, 0x23, 0, 0, 0, 0, 0, 6, 7}, 0x34),
       upcore::fwdDescriptor(6, 1, false, 0, 2), Bytes{6, 7}},
      {"the number extension second in the chain",
       gtpu(255, 0x70, Bytes{0, 0, 0, 0x40, 1, 0x08, 0x68, 0xC0, 1, 0x00, 0x2A, 0, 8, 9, 10}, 0x34),
       upcore::fwdDescriptor(6, 1, true, 42, 3), Bytes{8, 9, 10}},
  };
  for (const Case& c : cases) peerX_.sendTo(enb_, c.datagram);
  pump(std::size(cases));
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(seen[i].first, cases[i].descriptor);
    EXPECT_EQ(seen[i].second, cases[i].payload);
  }
  // A downlink G-PDU with S set: PDCP keeps the payload after the four optional bytes.
  ueWithTunnel();
  sgwA_.sendTo(enb_, gtpu(255, 0x100, Bytes{0, 5, 0, 0, 0x45, 0x46, 0x47}, 0x32));
  pump(1);
  upcore::PdcpUeDbInfo* ue = nullptr;
  upcore::PdcpDrbDbInfo* drb = nullptr;
  std::uint32_t cause = 0;
  ASSERT_EQ(upcore::fn_GetPdcpUeDbInfo(ue, 1, cause), 0);
  ASSERT_EQ(upcore::fn_GetPdcpDrbDbInfo(drb, *ue, 1, cause), 0);
  ASSERT_NE(drb->storage.head, nullptr);
  const unsigned char* stored = drb->storage.head;
  EXPECT_EQ(Bytes(upcore::nodeSdu(stored), upcore::nodeSdu(stored) + upcore::nodeLength(stored)), (Bytes{0x45, 0x46, 0x47}));
}

// The downlink pools are checked on every 16th G-PDU while they are healthy and on every G-PDU
// while they are short; short is fewer than 49 free buffers.
TEST_F(EndpointTest, DownlinkPoolsAreCheckedEverySixteenthGpduAgainstFortyNineFree) {
  tunnel(7, 5, 1, 0x100, sgwA_, 0x900);  // no PDCP entity: the G-PDUs take no buffer
  for (unsigned char* pool : {upcore::pdcp_stQ_pool, upcore::rlc_sdu_pool}) {
    SCOPED_TRACE(pool == upcore::rlc_sdu_pool ? "RLC_SDU_POOL" : "PDCP storage-queue pool");
    upcore::resetGtpuCounters();
    const std::uint32_t drops = upcore::gstpdcpglobalstats().get(upcore::kDlNoBufferDrop);
    std::vector<unsigned char*> taken;
    while (upcore::poolFreeCount(pool) > 48) taken.push_back(upcore::alloc_fixed_size_buf(pool));
    ASSERT_EQ(upcore::poolFreeCount(pool), 48u);
    auto send = [&](int n) {
      for (int i = 0; i < n; ++i) sgwA_.sendTo(enb_, gtpu(255, 0x100, Bytes(20, 0x45)));
      pump(n);
    };
    send(15);
    EXPECT_EQ(counters().dlToPdcp.load(), 15u);
    EXPECT_EQ(counters().poolShort.load(), 0u);
    send(2);  // the 16th is checked and dropped, and so is every one after it
    EXPECT_EQ(counters().dlToPdcp.load(), 15u);
    EXPECT_EQ(counters().poolShort.load(), 2u);
    EXPECT_EQ(upcore::gstpdcpglobalstats().get(upcore::kDlNoBufferDrop) - drops, 2u) << "PDCP counts them as no-buffer drops";
    upcore::free_fixed_size_buf(pool, taken.back());
    taken.pop_back();
    send(1);  // 49 free: healthy again
    EXPECT_EQ(counters().dlToPdcp.load(), 16u);
    EXPECT_EQ(counters().poolShort.load(), 2u);
    // Checked and healthy: the next 15 go unchecked again, short pools or not, the 16th is checked.
    taken.push_back(upcore::alloc_fixed_size_buf(pool));
    send(15);
    EXPECT_EQ(counters().dlToPdcp.load(), 31u);
    EXPECT_EQ(counters().poolShort.load(), 2u);
    send(1);
    EXPECT_EQ(counters().dlToPdcp.load(), 31u);
    EXPECT_EQ(counters().poolShort.load(), 3u);
    for (unsigned char* b : taken) upcore::free_fixed_size_buf(pool, b);
  }
}

// The buffers the main task keeps from core 2's returns are RLC_SDU_POOL's: they count as free
// in its check, not in the PDCP storage-queue pool's.
TEST_F(EndpointTest, TheKeptSduBuffersCountAsFreeInTheRlcPoolsCheckOnly) {
  tunnel(7, 5, 1, 0x100, sgwA_, 0x900);  // no PDCP entity: the G-PDUs take no buffer
  unsigned char* ring = upcore::gptrrlc_sdu_buffpool_free;
  ASSERT_NE(ring, nullptr);
  const std::uint32_t write = octeon::loadBe32(ring);
  for (std::uint32_t i = 0; i < 2; ++i)
    octeon::storeBe64(ring + 8 + 8 * ((write + i) % upcore::dlq::kSduFreeEntries),
                      upcore::toAddr(upcore::alloc_fixed_size_buf(upcore::rlc_sdu_pool)));
  ASSERT_TRUE(upcore::startHandedSduRecord());  // the two as core 2's (as a start finds them)
  octeon::storeBe32(ring, write + 2);
  ASSERT_EQ(upcore::fn_ReleaseTxSduBufferpool(512, true), 2u);
  ASSERT_EQ(upcore::dlSduBuffersKept(), 2u);
  auto sixteen = [&] {
    upcore::resetGtpuCounters();
    for (int i = 0; i < 16; ++i) sgwA_.sendTo(enb_, gtpu(255, 0x100, Bytes(20, 0x45)));
    pump(16);
    return counters().poolShort.load();
  };
  for (unsigned char* pool : {upcore::rlc_sdu_pool, upcore::pdcp_stQ_pool}) {
    const bool rlc = pool == upcore::rlc_sdu_pool;
    SCOPED_TRACE(rlc ? "RLC_SDU_POOL" : "PDCP storage-queue pool");
    std::vector<unsigned char*> taken;
    while (upcore::poolFreeCount(pool) > 47) taken.push_back(upcore::alloc_fixed_size_buf(pool));
    // 47 free and 2 kept: 49 for RLC_SDU_POOL, 47 for the PDCP pool.
    EXPECT_EQ(sixteen(), rlc ? 0u : 1u);
    for (unsigned char* b : taken) upcore::free_fixed_size_buf(pool, b);
  }
  upcore::giveBackKeptSduBuffers();
}

TEST_F(EndpointTest, DownlinkGpduReachesPdcpAndItsQueue) {
  ueWithTunnel();
  std::uint32_t before = upcore::gstpdcpglobalstats().get(upcore::kDlPduToQueue);
  for (int i = 0; i < 20; ++i) sgwA_.sendTo(enb_, gtpu(255, 0x100, Bytes(100, static_cast<std::uint8_t>(i))));
  // A datagram of 2,057 bytes is handled, one of 2,058 is not.
  sgwA_.sendTo(enb_, gtpu(255, 0x100, Bytes(2057 - 8, 1)));
  sgwA_.sendTo(enb_, gtpu(255, 0x100, Bytes(2058 - 8, 1)));
  pump(22);
  EXPECT_EQ(counters().dlToPdcp.load(), 21u);
  EXPECT_EQ(counters().malformed.load(), 1u);
  EXPECT_EQ(upcore::gstpdcpglobalstats().get(upcore::kDlPduToQueue) - before, 21u);  // every G-PDU became a PDU
}

// The socket holds a burst of a few milliseconds: its receive buffer is as large as the system
// lets it be, up to kGtpSocketRcvBytes (the system's default holds about 270 small G-PDUs).
TEST_F(EndpointTest, SocketReceiveBufferHoldsABurst) {
  long rmemMax = 0;
  if (std::FILE* f = std::fopen("/proc/sys/net/core/rmem_max", "r")) {
    if (std::fscanf(f, "%ld", &rmemMax) != 1) rmemMax = 0;
    std::fclose(f);
  }
  int got = 0;
  socklen_t len = sizeof got;
  ASSERT_EQ(::getsockopt(upcore::gs32GtpUdpSockFd, SOL_SOCKET, SO_RCVBUF, &got, &len), 0);
  EXPECT_GE(got, std::min<long>(rmemMax, upcore::kGtpSocketRcvBytes));
}

// A burst of 1,400-byte G-PDUs from six SGW sender sockets at once, 13.8 MB as the system
// counts them (2,304 bytes each), waits in the socket while nothing reads and is read whole:
// beyond net.core.rmem_max (4 MiB here, 8 MiB as the system doubles it) the process asks for
// the buffer with its privilege. Skipped where the system gives less (no CAP_NET_ADMIN and a
// small rmem_max).
TEST_F(EndpointTest, ABurstOfSixSendersWithinTheReceiveBufferLosesNothing) {
  constexpr int kSenders = 6, kEach = 1000;
  constexpr long kCounted = 2304L * kSenders * kEach;
  // Whether the system can give a socket room for the burst (what it gives is double the ask).
  int want = static_cast<int>((kCounted + kCounted / 4) / 2);
  int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(probe, 0);
  const bool privileged = ::setsockopt(probe, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof want) == 0;
  ::close(probe);
  long rmemMax = 0;
  if (std::FILE* f = std::fopen("/proc/sys/net/core/rmem_max", "r")) {
    if (std::fscanf(f, "%ld", &rmemMax) != 1) rmemMax = 0;
    std::fclose(f);
  }
  if (!privileged && rmemMax < want) GTEST_SKIP() << "no room for the burst: rmem_max " << rmemMax << ", no CAP_NET_ADMIN";
  tunnel(7, 5, 1, 0x100, sgwA_, 0x900);  // no PDCP entity: the G-PDUs take no buffer
  const Bytes gpdu = gtpu(255, 0x100, Bytes(1400, 0x45));
  std::vector<std::unique_ptr<UdpPeer>> senders;
  for (int s = 0; s < kSenders; ++s) senders.emplace_back(new UdpPeer(sgwA_.address(), 0));
  std::vector<std::thread> threads;
  for (auto& sender : senders) {
    ASSERT_TRUE(sender->ok());
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) sender->sendTo(enb_, gpdu);
    });
  }
  for (auto& t : threads) t.join();
  std::unique_ptr<upcore::GtpRxBatch> batch(new upcore::GtpRxBatch);
  while (upcore::gtp_receiveDownlinkBatch(*batch) > 0) {
  }
  EXPECT_EQ(counters().dlToPdcp.load(), static_cast<std::uint64_t>(kSenders * kEach));
}

// The main task reads what is waiting in batches: every datagram of a batch gets the checks
// and counters of a single read, in arrival order.
TEST_F(EndpointTest, WaitingDatagramsAreReadInBatchesWithEveryCheck) {
  ueWithTunnel();
  Bytes good = gtpu(255, 0x100, Bytes(64, 0x45));
  Bytes badVersion = good;
  badVersion[0] = 0x50;
  // 40 datagrams, more than one batch: per group of 10, 6 good, one each of version 2,
  // 0 bytes, 2,058 bytes (past the room) and from an unknown sender.
  for (int g = 0; g < 4; ++g) {
    for (int i = 0; i < 6; ++i) sgwA_.sendTo(enb_, good);
    sgwA_.sendTo(enb_, badVersion);
    sgwA_.sendTo(enb_, Bytes{});
    sgwA_.sendTo(enb_, gtpu(255, 0x100, Bytes(2058 - 8, 1)));
    peerX_.sendTo(enb_, good);
  }
  std::unique_ptr<upcore::GtpRxBatch> batch(new upcore::GtpRxBatch);
  unsigned read = 0, calls = 0, most = 0;
  while (read < 40) {
    pollfd p{upcore::gs32GtpUdpSockFd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << read << " of 40 datagrams arrived";
    unsigned got = upcore::gtp_receiveDownlinkBatch(*batch);
    ASSERT_LE(got, upcore::kGtpRxBatch);
    read += got;
    most = std::max(most, got);
    ++calls;
  }
  EXPECT_GT(most, 1u) << "one datagram per call in " << calls << " calls";
  EXPECT_EQ(upcore::gtp_receiveDownlinkBatch(*batch), 0u);  // nothing left, no wait
  EXPECT_EQ(counters().dlToPdcp.load(), 24u);
  EXPECT_EQ(counters().malformed.load(), 8u);
  EXPECT_EQ(counters().empty.load(), 4u);
  EXPECT_EQ(counters().unknownPeer.load(), 4u);
  EXPECT_EQ(counters().received.load(), 32u);  // all but the empty and the oversized ones reached the handler
}

// The batch reads into RLC_SDU_POOL's buffers only when one holds the largest datagram handled
// (kGtpRxRoom - 1 bytes) whole; a pool of smaller buffers (one that another start of PDCP left
// behind) is not touched, and every datagram is read into the batch's own buffers.
TEST_F(EndpointTest, TheBatchReadsIntoThePoolOnlyWhenItsBuffersHoldTheLargestDatagram) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  unsigned char* const started = upcore::rlc_sdu_pool;
  const struct Case {
    std::uint32_t bufferBytes;
    bool readInto;
  } cases[] = {{upcore::kGtpRxRoom - 2, false}, {upcore::kGtpRxRoom - 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("buffers of " + std::to_string(c.bufferBytes) + " bytes");
    unsigned char descriptor[upcore::pool::kDescriptorBytes] = {};
    ASSERT_EQ(upcore::create_fixed_size_buf_pool(descriptor, "RLC_SDU_POOL", c.bufferBytes, upcore::kGtpRxBatch + 8), 1);
    const std::uint32_t freeBefore = upcore::poolFreeCount(descriptor);
    struct Restore {
      unsigned char* pool;
      ~Restore() { upcore::rlc_sdu_pool = pool; }
    } restore{started};
    upcore::rlc_sdu_pool = descriptor;
    {
      std::unique_ptr<upcore::GtpRxBatch> batch(new upcore::GtpRxBatch);
      sgwA_.sendTo(enb_, upcoretest::echoRequest(7));
      pollfd p{upcore::gs32GtpUdpSockFd, POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 10000), 1);
      ASSERT_EQ(upcore::gtp_receiveDownlinkBatch(*batch), 1u);
      EXPECT_EQ(batch->pooled[0] != nullptr, c.readInto);
      EXPECT_EQ(batch->iov[0].iov_base == batch->buffers[0] + upcore::kGtpRxFront, !c.readInto);
      EXPECT_EQ(upcore::poolFreeCount(descriptor) != freeBefore, c.readInto);
    }
    EXPECT_EQ(upcore::poolFreeCount(descriptor), freeBefore) << "the batch gave its buffers back";
    Bytes got;
    ASSERT_TRUE(sgwA_.receive(got));
    EXPECT_EQ(got.at(1), 2) << "the Echo Request was answered";
  }
}

// A datagram longer than the room is dropped whole, as malformed, also when the pool buffer it is
// read into holds all of it but its last byte: its full length is what is looked at, not the part
// the buffer took (a G-PDU whose header counts just that part would pass otherwise).
TEST_F(EndpointTest, ADatagramLongerThanTheRoomIsDroppedWholeFromAPoolBuffer) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  unsigned char* const started = upcore::rlc_sdu_pool;
  unsigned char descriptor[upcore::pool::kDescriptorBytes] = {};
  ASSERT_EQ(upcore::create_fixed_size_buf_pool(descriptor, "RLC_SDU_POOL", upcore::kGtpRxRoom - 1, upcore::kGtpRxBatch + 8), 1);
  struct Restore {
    unsigned char* pool;
    ~Restore() { upcore::rlc_sdu_pool = pool; }
  } restore{started};
  upcore::rlc_sdu_pool = descriptor;
  Bytes datagram = gtpu(255, 0x100, Bytes(upcore::kGtpRxRoom - 9, 0x45));
  datagram.push_back(0);  // a byte past what the header counts: kGtpRxRoom bytes in all
  upcore::resetGtpuCounters();
  {
    std::unique_ptr<upcore::GtpRxBatch> batch(new upcore::GtpRxBatch);
    sgwA_.sendTo(enb_, datagram);
    pollfd p{upcore::gs32GtpUdpSockFd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    ASSERT_EQ(upcore::gtp_receiveDownlinkBatch(*batch), 1u);
    EXPECT_NE(batch->pooled[0], nullptr) << "read into the pool buffer";
  }
  EXPECT_EQ(counters().malformed.load(), 1u);
  EXPECT_EQ(counters().received.load(), 0u);
}

// The counts of a receive batch are held back while it runs and are all in the shared counters
// (GTP-U, PDCP, ciphering row, per-QCI, RLC) once it ends: after every batch, each counter has
// grown by exactly the batch's datagrams times what one adds. Per case, datagrams of one kind:
// G-PDUs on a 12-bit AM (QCI 9) and a 7-bit UM (QCI 8) bearer with EEA2, and malformed ones.
TEST_F(EndpointTest, EveryCountOfABatchIsInTheSharedCountersOnceItEnds) {
  ueWithProtectedAmAndUm();
  l2phy::Core2 core2;
  ASSERT_TRUE(core2.attach());
  struct Case {
    std::uint8_t rb;  // 0: a malformed datagram (version 2)
    std::size_t sduBytes;
    unsigned datagrams;
  };
  const Case cases[] = {{1, 64, 1}, {1, 1400, 32}, {2, 64, 40}, {2, 1, 3}, {1, 2049, 5}, {0, 64, 7}};
  using upcore::gstpdcpglobalstats;
  using upcore::gstpdcpqcistats;
  using upcore::gRlcStats;
  // Every counter a downlink G-PDU adds to, and what one of the case's datagrams adds.
  struct Watched {
    const char* name;
    std::function<std::uint64_t()> value;
    std::function<std::uint64_t(const Case&)> perDatagram;
  };
  const auto pdu = [](const Case& c) -> std::uint64_t { return c.rb == 0 ? 0 : 1; };
  const auto onRb = [](std::uint8_t rb) { return [rb](const Case& c) -> std::uint64_t { return c.rb == rb ? 1 : 0; }; };
  const auto sduBytes = [](const Case& c) -> std::uint64_t { return c.rb == 0 ? 0 : c.sduBytes; };
  const auto bytesOnQci = [](std::uint8_t rb) {
    return [rb](const Case& c) -> std::uint64_t { return c.rb == rb ? c.sduBytes : 0; };
  };
  const std::vector<Watched> watched = {
      {"received", [&] { return counters().received.load(); }, [](const Case&) -> std::uint64_t { return 1; }},
      {"malformed", [&] { return counters().malformed.load(); }, onRb(0)},
      {"dlToPdcp", [&] { return counters().dlToPdcp.load(); }, pdu},
      {"DL SDUs", [] { return gstpdcpglobalstats().get(upcore::kDlSduRecv); }, pdu},
      {"DL SDU bytes", [] { return gstpdcpglobalstats().get(upcore::kDlBytesRecv); }, sduBytes},
      {"DL PDUs queued", [] { return gstpdcpglobalstats().get(upcore::kDlPduToQueue); }, pdu},
      {"DL PDU bytes queued", [] { return gstpdcpglobalstats().get(upcore::kDlPduBytesToQueue); },
       [](const Case& c) -> std::uint64_t { return c.rb == 0 ? 0 : c.sduBytes + (c.rb == 1 ? 2 : 1); }},
      {"EEA2 DL PDUs", [] { return gstpdcpglobalstats().get(upcore::cipherRow(2) + 4); }, pdu},
      {"QCI 9 SDUs", [] { return gstpdcpqcistats().get(4 * (10 + 9)); }, onRb(1)},
      {"QCI 8 SDUs", [] { return gstpdcpqcistats().get(4 * (10 + 8)); }, onRb(2)},
      {"QCI 9 bytes", [] { return gstpdcpqcistats().get(4 * (60 + 9)); }, bytesOnQci(1)},
      {"QCI 8 bytes", [] { return gstpdcpqcistats().get(4 * (60 + 8)); }, bytesOnQci(2)},
      {"RLC AM puts", [] { return gRlcStats().get(4 * upcore::kRlcAmDlPut); }, onRb(1)},
      {"RLC UM puts", [] { return gRlcStats().get(4 * upcore::kRlcUmDlPut); }, onRb(2)},
  };
  std::unique_ptr<upcore::GtpRxBatch> batch(new upcore::GtpRxBatch);
  for (const Case& c : cases) {
    SCOPED_TRACE("rb " + std::to_string(c.rb) + ", " + std::to_string(c.sduBytes) + " B x " + std::to_string(c.datagrams));
    Bytes datagram = gtpu(255, c.rb == 2 ? 0x101 : 0x100, upcoretest::sdu(c.sduBytes, 7));
    if (c.rb == 0) datagram[0] = 0x50;
    std::vector<std::uint64_t> before;
    for (const Watched& w : watched) before.push_back(w.value());
    for (unsigned k = 0; k < c.datagrams; ++k) sgwA_.sendTo(enb_, datagram);
    unsigned read = 0;
    while (read < c.datagrams) {
      pollfd p{upcore::gs32GtpUdpSockFd, POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 10000), 1) << read << " of " << c.datagrams << " arrived";
      read += upcore::gtp_receiveDownlinkBatch(*batch);
      for (std::size_t w = 0; w < watched.size(); ++w)
        EXPECT_EQ(watched[w].value() - before[w], read * watched[w].perDatagram(c)) << watched[w].name << " after " << read;
    }
    ASSERT_EQ(read, c.datagrams);
  }
}

// A G-PDU read by the batch lands whole in the slot's pool buffer (one scatter entry), and its
// PDU is built, ciphered and queued in that same buffer: the bytes core 2 reads are the
// PDU the copy path builds (header, EEA2 over the SDU), on a 12-bit AM and a 7-bit UM bearer,
// 1 to 2,049 bytes. A G-PDU with the optional part is joined and queued from a copy; its slot
// keeps its buffer. Every buffer is back in the pool once core 2 hands them back and the batch
// ends.
TEST_F(EndpointTest, AGpdusPduIsBuiltInThePoolBufferItWasReadInto) {
  const upcoretest::Security sec = upcoretest::protectedSecurity(2, 1, 2, 3);  // the fixture's keys
  ueWithProtectedAmAndUm();
  l2phy::Core2 core2;
  ASSERT_TRUE(core2.attach());
  const std::uint32_t freeBefore = upcore::poolFreeCount(upcore::rlc_sdu_pool);
  struct Case {
    std::uint8_t rb;
    std::size_t sduBytes;
    bool optionalPart;  // S flag: 4 more header bytes, joined and copied
  };
  const std::vector<Case> cases = {{1, 1, false},  {1, 64, false}, {1, 1400, false}, {1, 2049, false},
                                   {2, 64, false}, {2, 1400, false}, {1, 100, true}, {2, 100, true}};
  std::vector<Bytes> sdus;
  {
    std::unique_ptr<upcore::GtpRxBatch> batch(new upcore::GtpRxBatch);
    std::vector<unsigned char*> readInto;  // per datagram, the pool buffer it was read into
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const Case& c = cases[k];
      sdus.push_back(upcoretest::sdu(c.sduBytes, static_cast<std::uint8_t>(k)));
      const std::uint32_t teid = c.rb == 1 ? 0x100 : 0x101;
      if (c.optionalPart) {
        Bytes body{0x12, 0x34, 0, 0};
        body.insert(body.end(), sdus.back().begin(), sdus.back().end());
        sgwA_.sendTo(enb_, gtpu(255, teid, body, 0x32));
      } else {
        sgwA_.sendTo(enb_, gtpu(255, teid, sdus.back()));
      }
      pollfd p{upcore::gs32GtpUdpSockFd, POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 10000), 1) << "datagram " << k;
      ASSERT_EQ(upcore::gtp_receiveDownlinkBatch(*batch), 1u) << "datagram " << k;
      // Read whole, with one scatter entry, into a pool buffer.
      ASSERT_EQ(batch->msgs[0].msg_hdr.msg_iovlen, 1u) << "datagram " << k;
      readInto.push_back(static_cast<unsigned char*>(batch->iov[0].iov_base));
      ASSERT_TRUE(upcore::isTakenBuffer(upcore::rlc_sdu_pool, readInto.back())) << "slot 0 has no pool buffer";
      if (c.optionalPart) {
        EXPECT_EQ(batch->pooled[0], readInto.back()) << "datagram " << k << ": the slot keeps its buffer";
      } else {
        EXPECT_EQ(batch->pooled[0], nullptr) << "datagram " << k << ": the buffer went into the queue";
      }
    }
    EXPECT_EQ(counters().dlToPdcp.load(), cases.size());
    // The queued elements' buffers, before core 2 takes them.
    std::map<std::uint8_t, std::vector<unsigned char*>> queued;
    for (std::uint8_t rb : {1, 2}) {
      const unsigned char* q = upcore::pstShmPdcp[1].drb[rb - 1].dlQueue;
      ASSERT_NE(q, nullptr);
      const std::uint32_t depth = octeon::loadBe32(q + upcore::dlq::kMent);
      const unsigned char* base = upcore::toPtr(octeon::loadBe64(q + upcore::dlq::kBase));
      for (std::uint32_t i = octeon::loadBe32(q + upcore::dlq::kOutp); i != octeon::loadBe32(q + upcore::dlq::kInpo);
           i = (i + 1) % depth)
        queued[rb].push_back(upcore::toPtr(octeon::loadBe64(base + upcore::dlq::kElementBytes * i + upcore::dlq::kSduBuf)));
    }
    std::map<std::uint8_t, std::vector<l2phy::DlPdu>> pdus;
    for (std::uint8_t rb : {1, 2}) pdus[rb] = core2.drainDl(upcore::pstShmPdcp[1].drb[rb - 1].dlQueue);
    std::map<std::uint8_t, std::uint16_t> nextSn;
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const Case& c = cases[k];
      const std::uint16_t sn = nextSn[c.rb]++;
      ASSERT_LT(sn, pdus[c.rb].size()) << "datagram " << k << " was not queued";
      const bool twelve = c.rb == 1;
      Bytes expected(twelve ? 2 : 1);
      expected[0] = static_cast<std::uint8_t>(0x80 | (twelve ? sn >> 8 : sn & 0x7f));
      if (twelve) expected[1] = static_cast<std::uint8_t>(sn);
      Bytes body = sdus[k];
      f8_eea2(sn, c.rb - 1u, 1, sec.kUpEnc.data(), static_cast<std::uint32_t>(8 * body.size()), body.data(), body.data());
      expected.insert(expected.end(), body.begin(), body.end());
      EXPECT_EQ(pdus[c.rb][sn].bytes, expected) << "datagram " << k;
      EXPECT_EQ(pdus[c.rb][sn].sn, sn) << "datagram " << k;
      if (c.optionalPart)
        EXPECT_NE(queued[c.rb][sn], readInto[k]) << "datagram " << k << " queued from a copy";
      else
        EXPECT_EQ(queued[c.rb][sn], readInto[k]) << "datagram " << k << " built where it was read";
    }
  }
  upcore::fn_ReleaseTxSduBufferpool();
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_sdu_pool), freeBefore);
}

}  // namespace
}  // namespace gtputest

namespace gtputest {
namespace {

// Runs `body` in a child process in a network namespace of its own, so that the default port
// 2152 it binds meets no other program of the machine; the child's failures are reported by
// it and counted here. Where namespaces are refused (not root) the child runs in the machine's
// network and needs 2152 free there.
void inOwnNetwork(const std::function<void()>& body) {
  std::fflush(stdout);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)upcoretest::ownNetworkNamespace();
    body();
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failures are above";
}

// The descriptors this process holds open.
std::size_t openDescriptors() {
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return 0;
  std::size_t n = 0;
  while (::readdir(d) != nullptr) ++n;
  ::closedir(d);
  return n;
}

// A new start leaves nothing of the last one: its tunnels, peers and SGWs, echo supervision,
// log level and counters are gone, and its socket is closed (one descriptor held, not two);
// the old tunnel's SGW is then a stranger.
TEST_F(EndpointTest, ANewStartLeavesNothingOfTheLastOne) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  forwardTowardsPeerX();
  upcore::gs32GtpEchoOnOff = 1;
  upcore::gtpuLogLevel.store(1);
  sgwA_.sendTo(enb_, gtpu(255, 0x100, Bytes(20, 0x45)));
  sgwA_.sendTo(enb_, gtpu(99, 0x100, {}));
  pump(2);
  ASSERT_EQ(counters().dlToPdcp.load(), 1u);
  const std::size_t open = openDescriptors();
  ASSERT_GE(upcore::gtp_main(), 0);
  EXPECT_EQ(openDescriptors(), open);
  EXPECT_EQ(upcore::gs32GtpEchoOnOff.load(), 0);
  EXPECT_EQ(upcore::gtpuLogLevel.load(), 0);
  EXPECT_EQ(counters().received.load() + counters().dlToPdcp.load() + counters().unknownType.load(), 0u);
  for (int i = 0; i < upcore::kMaxSgw; ++i) EXPECT_EQ(upcore::gstSGwInfo[i].used, 0) << "SGW " << i;
  for (int i = 0; i < upcore::kMaxPeerEnb; ++i) EXPECT_EQ(upcore::gstENbInfo[i].used, 0) << "peer " << i;
  EXPECT_EQ(upcore::gstGtpInfo[0][0].bUsedFlag, 0);
  EXPECT_EQ(upcore::gtp_find_teid(0, 0x100), -1);
  int sgw = 0, slot = 0;
  EXPECT_EQ(upcore::gtp_find_gtpinfo_with_ueid(1, 1, sgw, slot), -1);
  sgwA_.sendTo(enb_, gtpu(255, 0x100, Bytes(20, 0x45)));
  pump(1);
  EXPECT_EQ(counters().unknownPeer.load(), 1u);
  EXPECT_EQ(counters().dlToPdcp.load(), 0u);
}

// A stopped endpoint holds no socket: the descriptor it closed may be another's by the next
// start, which then closes nothing but its own.
TEST_F(EndpointTest, AStoppedEndpointHoldsNoSocketAndItsNextStartClosesNothingElse) {
  upcore::gtp_stop();
  EXPECT_EQ(upcore::gs32GtpUdpSockFd, -1);
  const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // likely the number just freed
  ASSERT_GE(other, 0);
  struct stat before {};
  ASSERT_EQ(::fstat(other, &before), 0);
  ASSERT_GE(upcore::gtp_main(), 0);
  EXPECT_NE(upcore::gs32GtpUdpSockFd, other);
  struct stat after {};
  EXPECT_EQ(::fstat(other, &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the start closed a descriptor it did not hold";
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  ::close(other);
}

// The defaults (2152 for both ports) are checked in a network of the test's own.
TEST_F(EndpointTest, BootEnvironmentIsReadWholeAndChecked) {
  inOwnNetwork([&] { bootEnvironmentChecks(); });
}

void EndpointTest::bootEnvironmentChecks() {
  auto script = [&](const std::string& ip, const std::string& port, const std::string& sgwPort) {
    ASSERT_TRUE(root_.writeScript("/bin/fprintenv", "case \"$1\" in\n  gtpip) echo " + ip + " ;;\n  gtpport) echo " + port +
                                                        " ;;\n  mmegtpport) echo " + sgwPort + " ;;\nesac\n"));
  };
  auto boundPort = [] {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(upcore::gs32GtpUdpSockFd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  };
  script("127.100.100.100", "0", "2153");
  EXPECT_EQ(upcore::readBootEnv("gtpip", 64), std::optional<std::string>("127.100.100.100"));  // 15 characters, whole
  // A one-character value without its line end arrives in a read of one byte: it is kept.
  ASSERT_TRUE(root_.writeScript("/bin/fprintenv", "printf 7\n"));
  EXPECT_EQ(upcore::readBootEnv("gtpport", 64), std::optional<std::string>("7"));
  // Each read closes both ends of its pipe, also when the tool fails or does not exist.
  const std::size_t openBefore = openDescriptors();
  for (int k = 0; k < 8; ++k) EXPECT_EQ(upcore::readBootEnv("gtpport", 64), std::optional<std::string>("7"));
  ASSERT_TRUE(root_.writeScript("/bin/fprintenv", "exit 3\n"));
  for (int k = 0; k < 8; ++k) upcore::readBootEnv("gtpport", 64);
  EXPECT_LE(openDescriptors(), openBefore + 2) << "16 reads left their descriptors open";
  // ...and gives back the memory it asked for to start the tool (a few hundred bytes a start).
  const long long heapBefore = upcoretest::heapBytesInUse();
  for (int k = 0; k < 16; ++k) upcore::readBootEnv("gtpport", 64);
  EXPECT_LT(upcoretest::heapBytesInUse(), heapBefore + 1024) << "16 reads kept memory";
  ASSERT_TRUE(root_.writeScript("/bin/fprintenv", "printf 7\n"));
  // The tool starts with no signal blocked, whatever the caller blocks (its shell reads its
  // own mask: exec, so no child of the shell is asked while the shell starts it).
  ASSERT_TRUE(root_.writeScript("/bin/fprintenv", "exec sed -n 's/^SigBlk:[[:space:]]*//p' /proc/self/status\n"));
  sigset_t stop, before;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stop, &before), 0);
  leaveOnesOnTheStack();  // a mask the tool is started with is one it was given, not what the stack held
  const auto mask = upcore::readBootEnv("gtpip", 64);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  EXPECT_EQ(mask, std::optional<std::string>("0000000000000000"));
  script(upcoretest::dotted(enb_), "0", "2153");
  ASSERT_GE(upcore::gtp_main(), 0);
  EXPECT_EQ(boundPort(), 2152);  // "0": the default port
  for (const std::string& l : lines_.all())
    EXPECT_EQ(l.find("s32SockFd is"), std::string::npos) << "a log level 1 line at level 0: " << l;
  EXPECT_EQ(upcore::gtp_getToSgw_port(), 2153);
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  EXPECT_EQ(ntohs(upcore::gstSGwInfo[0].stPeerAddr.sin_port), 2153);
  script(upcoretest::dotted(enb_), "", "21520");  // an empty port; a five-digit SGW port is not cut to 2152
  ASSERT_GE(upcore::gtp_main(), 0);
  EXPECT_EQ(boundPort(), 2152);
  EXPECT_EQ(upcore::gtp_getToSgw_port(), 21520);
  script(upcoretest::dotted(enb_), "70000", "abc");  // not ports: the defaults, with a line for the bound one
  ASSERT_GE(upcore::gtp_main(), 0);
  EXPECT_EQ(boundPort(), 2152);
  EXPECT_EQ(upcore::gtp_getToSgw_port(), 2152);
  EXPECT_TRUE(lines_.has("gtp_udp_connection_request : gtpport \"70000\" is not a port, binding 2152\n"));
  script(upcoretest::dotted(enb_), "2153x", "2154");  // a number followed by text is not a port
  ASSERT_GE(upcore::gtp_main(), 0);
  EXPECT_EQ(boundPort(), 2152);
  EXPECT_TRUE(lines_.has("gtp_udp_connection_request : gtpport \"2153x\" is not a port, binding 2152\n"));
  script(upcoretest::dotted(enb_), "02153", "02154");  // a value starting with '0' is not used
  ASSERT_GE(upcore::gtp_main(), 0);
  EXPECT_EQ(boundPort(), 2152);
  EXPECT_EQ(upcore::gtp_getToSgw_port(), 2152);
  script("127.1.2", "", "");  // not an IPv4 address: every address is bound, with a line that says why
  ASSERT_GE(upcore::gtp_main(), 0);
  EXPECT_TRUE(lines_.has("gtp_udp_connection_request : gtpip \"127.1.2\" is not an IPv4 address, binding any address\n"));
  sockaddr_in bound{};
  socklen_t boundLen = sizeof bound;
  ASSERT_EQ(::getsockname(upcore::gs32GtpUdpSockFd, reinterpret_cast<sockaddr*>(&bound), &boundLen), 0);
  EXPECT_EQ(bound.sin_addr.s_addr, htonl(INADDR_ANY));
  // The ports at their ends: 1 and 65535 are ports, 65536 is not.
  for (const auto& [text, port] : {std::pair<const char*, std::uint16_t>{"1", 1}, {"65535", 65535}, {"65536", 2152}}) {
    SCOPED_TRACE(text);
    script(upcoretest::dotted(enb_), "", text);
    ASSERT_GE(upcore::gtp_main(), 0);
    EXPECT_EQ(upcore::gtp_getToSgw_port(), port);
  }
}

}  // namespace
}  // namespace gtputest

namespace gtputest {
namespace {

// The line a bind refused for a port another socket holds writes: the holder's pid and name. A
// holder forked from this program keeps its name, so this program's names both.
std::string boundElsewhereLine(std::uint32_t address, unsigned port, pid_t holder) {
  char comm[64] = {};
  if (std::FILE* f = std::fopen("/proc/self/comm", "re")) {
    if (std::fgets(comm, sizeof comm, f) == nullptr) comm[0] = '\0';
    std::fclose(f);
  }
  comm[std::strcspn(comm, "\n")] = '\0';
  return "gtp_udp_connection_request : bind to " + upcoretest::dotted(address) + ":" + std::to_string(port) +
         " failed: Address already in use, held by pid " + std::to_string(holder) + " (" + comm + ")\n";
}

// The endpoint on a GTP-U port of the boot environment's: tests and the demo take a free one,
// so that a program holding 2152 elsewhere on the machine does not stop them.
class EndpointOnItsOwnPortTest : public GtpuFixture {
 protected:
  EndpointOnItsOwnPortTest() : port_(upcoretest::gtpuTestPort()) { gtpport_ = mmegtpport_ = std::to_string(port_); }
  std::uint16_t port_;
};

TEST_F(EndpointOnItsOwnPortTest, PeersAreAnsweredOnTheGtpuPortOfTheSetting) {
  ASSERT_NE(port_, 0);
  EXPECT_EQ(upcore::gtpuUdpPort(), port_);
  // An SGW on that port: the Error Indication for an unknown TEID goes to its GTP-U port.
  UdpPeer sgw(upcoretest::testAddress(base_ + 5), port_);
  ASSERT_TRUE(sgw.ok());
  tunnel(1, 5, 1, 0x100, sgw, 0x900);
  EXPECT_EQ(ntohs(upcore::gstSGwInfo[0].stPeerAddr.sin_port), port_);
  sgw.sendTo(enb_, gtpu(255, 0xdead, Bytes(10, 1)), port_);
  pump(1);
  Bytes got;
  ASSERT_TRUE(sgw.receive(got, 5000)) << "no Error Indication on port " << port_;
  EXPECT_EQ(got[1], 26);
  // A peer eNB of a forwarding tunnel is reached on the same port.
  upcoretest::TunnelItem i = forwardingItem(peerX_.address(), 0x70, 0x71);
  i.enbTeid = 0x200;
  i.sgwAddr = sgw.address();
  i.sgwTeid = 0x901;
  request(upcoretest::gtpSetupReq(6, {i}), upcore::gtp_setup_request_handler);
  bool peerListed = false;
  for (const auto& e : upcore::gstENbInfo) {
    if (e.used != 0 && e.stPeerAddr.sin_addr.s_addr == htonl(peerX_.address())) {
      peerListed = true;
      EXPECT_EQ(ntohs(e.stPeerAddr.sin_port), port_);
    }
  }
  EXPECT_TRUE(peerListed);
}

// SGWs on a port of their own (mmegtpport): a peer eNB is still reached on the GTP-U port.
class EndpointWithAnotherSgwPortTest : public GtpuFixture {
 protected:
  EndpointWithAnotherSgwPortTest() : sgwSide_(upcoretest::testAddress(base_ + 7), 0), sgwPort_(sgwSide_.port()) {
    mmegtpport_ = std::to_string(sgwPort_);
  }
  UdpPeer sgwSide_;  // holds the SGWs' port, so no other program has it
  std::uint16_t sgwPort_;
};

TEST_F(EndpointWithAnotherSgwPortTest, ForwardedDataGoesToThePeersGtpuPort) {
  ASSERT_NE(sgwPort_, 0);
  ASSERT_NE(sgwPort_, upcoretest::gtpuTestPort());
  EXPECT_EQ(upcore::gtp_getToSgw_port(), sgwPort_);
  request(upcoretest::gtpFwdConfigReq(2, 1, {dlForwardingItem(peerX_.address(), 0x700)}),
          upcore::gtp_datafwdconf_request_handler);
  Bytes sdu(3, 0x22);
  upcore::gtp_send_dl_fwd_data_handler(upcore::fwdDescriptor(2, 1, false, 0, 3), sdu.data());
  Bytes got;
  ASSERT_TRUE(peerX_.receive(got)) << "nothing on the GTP-U port " << upcoretest::gtpuTestPort();
  EXPECT_EQ(got, (Bytes{0x30, 255, 0, 3, 0, 0, 0x07, 0x00, 0x22, 0x22, 0x22}));
}

// The holder bound to the address itself, or to every address of the machine, or to every
// address of both families, or (for a bind to every address) to one address (an IPv6 socket listed only in the kernel's IPv6 table) (a free port
// the kernel picks, so nothing else is stopped).
TEST_F(EndpointTest, ABindRefusedNamesTheProgramThatHoldsThePort) {
  const std::uint32_t address = upcoretest::testAddress(base_ + 6);
  for (std::uint32_t holderAddress : {address, std::uint32_t{INADDR_ANY}}) {
    SCOPED_TRACE(holderAddress);
    lines_.clear();
    bindRefusedNamesTheHolder(address, holderAddress);
  }
  {
    SCOPED_TRACE("every address wanted, the holder on one");
    lines_.clear();
    bindRefusedNamesTheHolder(INADDR_ANY, address);
  }
  int v6 = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (v6 < 0) return;  // a system without IPv6 has no such holder
  ::close(v6);
  SCOPED_TRACE("IPv6 and IPv4 wildcard");
  lines_.clear();
  bindRefusedNamesTheHolder(address, INADDR_ANY, true);
}

// A holder that is another process is named by its own pid, not by this process's sockets.
TEST_F(EndpointTest, ABindRefusedNamesAnotherProcessThatHoldsThePort) {
  const std::uint32_t address = upcoretest::testAddress(base_ + 7);
  int ready[2], done[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
  std::fflush(stdout);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = upcore::peerAddress(address, 0);
    socklen_t len = sizeof a;
    std::uint16_t port = 0;
    if (holder >= 0 && ::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    (void)!::write(ready[1], &port, sizeof port);
    char c = 0;
    (void)!::read(done[0], &c, 1);  // holds the port until the parent has looked
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  std::uint16_t port = 0;
  const bool got = ::read(ready[0], &port, sizeof port) == static_cast<ssize_t>(sizeof port) && port != 0;
  ::close(ready[0]);
  if (got) {
    ASSERT_TRUE(root_.writeScript("/bin/fprintenv", "case \"$1\" in\n  gtpip) echo " + upcoretest::dotted(address) +
                                                        " ;;\n  gtpport) echo " + std::to_string(port) + " ;;\nesac\n"));
    EXPECT_LT(upcore::gtp_main(), 0);
  }
  ::close(done[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(got) << "the holder could not bind";
  const std::string expected = boundElsewhereLine(address, port, child);
  EXPECT_TRUE(lines_.has(expected)) << expected << ::testing::PrintToString(lines_.all());
}

void EndpointTest::bindRefusedNamesTheHolder(std::uint32_t address, std::uint32_t holderAddress, bool everyFamily) {
  int holder = ::socket(everyFamily ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  unsigned port = 0;
  if (everyFamily) {
    int v6only = 0;
    ASSERT_EQ(::setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only), 0);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_any;
    socklen_t len6 = sizeof a6;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a6), sizeof a6), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&a6), &len6), 0);
    port = ntohs(a6.sin6_port);
  } else {
    sockaddr_in a = upcore::peerAddress(holderAddress, 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port = ntohs(a.sin_port);
  }
  ASSERT_TRUE(root_.writeScript("/bin/fprintenv", "case \"$1\" in\n  gtpip) echo " + upcoretest::dotted(address) +
                                                      " ;;\n  gtpport) echo " + std::to_string(port) + " ;;\nesac\n"));
  // The system's word for the refusal goes to standard error as well.
  std::fflush(stderr);
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  const int savedErr = ::dup(STDERR_FILENO);
  ::dup2(::fileno(err), STDERR_FILENO);
  const int fd = upcore::gtp_main();
  std::fflush(stderr);
  ::dup2(savedErr, STDERR_FILENO);
  ::close(savedErr);
  EXPECT_EQ(fd, -1);
  std::string errText;
  std::rewind(err);
  for (int c = std::fgetc(err); c != EOF; c = std::fgetc(err)) errText += static_cast<char>(c);
  std::fclose(err);
  EXPECT_NE(errText.find(std::strerror(EADDRINUSE)), std::string::npos) << errText;
  // The refused socket is closed: a restart that keeps meeting the holder leaks nothing.
  const std::size_t openBefore = openDescriptors();
  for (int k = 0; k < 4; ++k) EXPECT_LT(upcore::gtp_udp_connection_request(), 0);
  EXPECT_EQ(openDescriptors(), openBefore) << "each refused bind left its socket open";
  ::close(holder);
  const std::string expected = boundElsewhereLine(address, port, ::getpid());
  EXPECT_TRUE(lines_.has(expected)) << expected;
}

// A socket that comes out as descriptor 0 (the process started without stdin) is refused, with
// its line, and closed again.
TEST_F(EndpointTest, ASocketOnDescriptorZeroIsRefusedAndClosed) {
  const int savedStdin = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  ASSERT_GE(savedStdin, 0);
  ::close(STDIN_FILENO);
  const int fd = upcore::gtp_udp_connection_request();
  const bool zeroFree = ::fcntl(STDIN_FILENO, F_GETFD) < 0;
  ::dup2(savedStdin, STDIN_FILENO);
  ::close(savedStdin);
  EXPECT_EQ(fd, -1);
  EXPECT_TRUE(zeroFree) << "the socket on descriptor 0 was left open";
  EXPECT_TRUE(lines_.has("gtp_udp_connection_request : s32SockFd is 0 (zero) "));
}

// A socket the system refuses (no descriptor left to the process): the system's word for it on
// standard error, and no descriptor.
TEST_F(EndpointTest, ASocketTheSystemRefusesSaysWhyOnStandardError) {
  std::fflush(stderr);
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  const int savedErr = ::dup(STDERR_FILENO);
  ASSERT_GE(savedErr, 0);
  const int lowestFree = ::dup(STDIN_FILENO);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  ::dup2(::fileno(err), STDERR_FILENO);
  rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(lowestFree);  // every descriptor from the lowest free one refused
  const bool limited = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
  const int fd = limited ? upcore::gtp_udp_connection_request() : -1;
  ::setrlimit(RLIMIT_NOFILE, &saved);
  std::fflush(stderr);
  ::dup2(savedErr, STDERR_FILENO);
  ::close(savedErr);
  ASSERT_TRUE(limited);
  EXPECT_EQ(fd, -1);
  std::string errText;
  std::rewind(err);
  for (int c = std::fgetc(err); c != EOF; c = std::fgetc(err)) errText += static_cast<char>(c);
  std::fclose(err);
  EXPECT_NE(errText.find(std::strerror(EMFILE)), std::string::npos) << errText;
}

// Without the tool, or with a tool that has no gtpip, upcore binds every address of the machine
// on 2152: it says so, and which of the two it met. Run in a network namespace of its own (a
// child process), so that the wildcard bind meets nothing else on the machine and stops nothing
// else.
TEST_F(EndpointTest, WithoutTheBootEnvironmentToolEveryAddressIsBoundWithALine) {
  ASSERT_TRUE(root_.remove("/bin/fprintenv"));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
    lines_.clear();
    int fd = upcore::gtp_main();
    bool said = lines_.has(
        "gtp_udp_connection_request : no boot-environment tool /bin/fprintenv, binding any address, port 2152\n");
    if (fd < 0 || !said) ::_exit(1);
    if (!root_.writeScript("/bin/fprintenv", "exit 1\n")) ::_exit(2);
    lines_.clear();
    fd = upcore::gtp_main();
    said = lines_.has("gtp_udp_connection_request : no gtpip in the boot environment, binding any address, port 2152\n");
    ::_exit(fd >= 0 && said ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace of its own (needs root)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A read of the boot environment ends at the tool's end of output whatever errno it finds (an
// interrupted call of before leaves EINTR there): the value is read whole, and a tool that
// writes nothing gives an empty one.
TEST_F(EndpointTest, ABootEnvironmentReadEndsWhateverErrnoItFinds) {
  const struct {
    const char* script;
    const char* value;
  } rows[] = {{"printf 7\n", "7"}, {"exit 0\n", ""}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.script);
    ASSERT_TRUE(root_.writeScript("/bin/fprintenv", r.script));
    errno = EINTR;
    EXPECT_EQ(upcore::readBootEnv("gtpport", 64), std::optional<std::string>(r.value));
  }
}

// A port held by a socket of which no process this one can see holds a descriptor (another
// container's, say; here one in flight, passed in a message not yet read, its sender's
// descriptor closed) is said to be held by a program this process cannot see.
TEST_F(EndpointTest, ABindRefusedByAHolderThisProcessCannotSeeSaysSo) {
  const std::uint32_t address = upcoretest::testAddress(base_ + 6);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
  int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in a = upcore::peerAddress(address, 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const unsigned port = ntohs(a.sin_port);
  char byte = 0;
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr m{};
  m.msg_iov = &iov;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&m);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &holder, sizeof holder);
  ASSERT_EQ(::sendmsg(pair[0], &m, 0), 1);
  ::close(holder);  // the socket lives on in the message alone
  ASSERT_TRUE(root_.writeScript("/bin/fprintenv", "case \"$1\" in\n  gtpip) echo " + upcoretest::dotted(address) +
                                                      " ;;\n  gtpport) echo " + std::to_string(port) + " ;;\nesac\n"));
  lines_.clear();
  std::fflush(stderr);
  EXPECT_LT(upcore::gtp_main(), 0);
  const std::string expected = "gtp_udp_connection_request : bind to " + upcoretest::dotted(address) + ":" +
                               std::to_string(port) +
                               " failed: Address already in use, held by a program this process cannot see\n";
  EXPECT_TRUE(lines_.has(expected)) << expected << ::testing::PrintToString(lines_.all());
  ::close(pair[0]);
  ::close(pair[1]);  // the message and the socket in it go
}

// Every start says the socket it holds.
TEST_F(EndpointTest, AStartSaysItsSocket) {
  lines_.clear();
  const int fd = upcore::gtp_main();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(lines_.count("gs32GtpUdpSockFd " + std::to_string(fd) + " \n"), 1u) << ::testing::PrintToString(lines_.all());
}

// The GTP-U socket is not handed on to the programs the process starts: one left running would
// hold the port past a restart.
TEST_F(EndpointTest, TheSocketIsNotHandedToTheProgramsTheProcessStarts) {
  const int fd = upcore::gtp_main();
  ASSERT_GE(fd, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
}

// The End Marker a peer eNB sends on a forwarding tunnel tells PDCP the tunnel's UE and bearer.
TEST_F(EndpointTest, AnEndMarkerFromAPeerNamesItsTunnelsUeAndBearer) {
  request(upcoretest::gtpFwdConfigReq(300, 1, {dlForwardingItem(peerX_.address(), 0x70, 6, 2)}),
          upcore::gtp_datafwdconf_request_handler);
  ASSERT_EQ(cellcore_.of(upcore::GtpDataFwdConfigCnf).back().payload, (Bytes{1, 44, 1, 6, 2, 0}));
  const auto& ended = recordEndMarkers();
  peerX_.sendTo(enb_, gtpu(254, 0x70, {}));
  pump(1);
  EXPECT_EQ(ended, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{300, 2}}));
}

// A batch that ends after PDCP started again (RLC_SDU_POOL built afresh, or none) gives the
// buffers it holds back to no pool: the pool it read into is an earlier start's and is not
// touched, and the new one holds none of them.
TEST_F(EndpointTest, ABatchEndingAfterANewPoolTouchesNeitherPool) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  unsigned char* const started = upcore::rlc_sdu_pool;
  struct Restore {
    unsigned char* pool;
    ~Restore() { upcore::rlc_sdu_pool = pool; }
  } restore{started};
  for (bool anotherPool : {true, false}) {
    SCOPED_TRACE(anotherPool ? "a pool built afresh" : "no pool");
    unsigned char earlier[upcore::pool::kDescriptorBytes] = {}, fresh[upcore::pool::kDescriptorBytes] = {};
    ASSERT_EQ(upcore::create_fixed_size_buf_pool(earlier, "RLC_SDU_POOL", upcore::kGtpRxRoom, upcore::kGtpRxBatch + 8), 1);
    ASSERT_EQ(upcore::create_fixed_size_buf_pool(fresh, "RLC_SDU_POOL", upcore::kGtpRxRoom, upcore::kGtpRxBatch + 8), 1);
    upcore::rlc_sdu_pool = earlier;
    std::unique_ptr<upcore::GtpRxBatch> batch(new upcore::GtpRxBatch);
    sgwA_.sendTo(enb_, upcoretest::echoRequest(7));
    pollfd p{upcore::gs32GtpUdpSockFd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    ASSERT_EQ(upcore::gtp_receiveDownlinkBatch(*batch), 1u);
    ASSERT_NE(batch->pooled[0], nullptr);
    const std::uint32_t earlierFree = upcore::poolFreeCount(earlier), freshFree = upcore::poolFreeCount(fresh);
    upcore::rlc_sdu_pool = anotherPool ? fresh : nullptr;
    batch.reset();
    EXPECT_EQ(upcore::poolFreeCount(earlier), earlierFree) << "the earlier start's pool was touched";
    EXPECT_EQ(upcore::poolFreeCount(fresh), freshFree);
    Bytes got;
    ASSERT_TRUE(sgwA_.receive(got));
  }
}

}  // namespace
}  // namespace gtputest
