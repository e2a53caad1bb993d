// The trace module on real sockets: start-up from the settings, the platform code, the
// stack link's hook and routers, concurrent tracers, and the datagrams as tshark reads them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbInternalWireshark.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRouters.h"
#include "application/stacks/cavium/wtrace/module/Wtrace.h"
#include "application/stacks/cavium/wtrace/tests/WiresharkSettings.h"
#include "application/stacks/cavium/wtrace/tests/WtraceGolden.h"
#include "tests/support/LogCapture.h"
#include "tests/support/UdpTshark.h"

namespace {

using namespace Cavium;
using namespace wtracetest;

// Datastore stand-ins: each answers one read from the test's values.
using Settings = WiresharkSettings;
struct CellIds : DatastoreGen::DDOrvantaEnbS1ConfigProd {
  GBL::CmnResult getAvailableCellIds(GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList& r, char const*) override {
    r = {};
    r.count = count;
    r.cellIDList[0].localCellId = 7;
    return GBL::RESULT_SUCCESS;
  }
  std::uint16_t count = 1;
};
struct Cells : DatastoreGen::DDOrvantaEnbCellConfigProd {
  GBL::CmnResult getCellParameters(GBL::_DsOrvantaEnb_CellParameters_CellParameters& r, unsigned cellId,
                                   char const*) override {
    if (!readable || cellId != 7) return GBL::RESULT_FAILURE;
    r = {};
    r.duplexMode = duplex;
    return GBL::RESULT_SUCCESS;
  }
  bool readable = true;
  GBL::DsOrvantaLteTypes_duplex_mode_e duplex = GBL::DsOrvantaLteTypes_duplex_mode_tdd;
};
struct Platform : DatastoreGen::DDOrvantaEnbGeneralConfigProd {
  GBL::CmnResult getPlatformConfig(GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig& r, char const*) override {
    if (!readable) return GBL::RESULT_FAILURE;
    r = {};
    r.platformType = type;
    return GBL::RESULT_SUCCESS;
  }
  bool readable = true;
  GBL::DsOrvantaEnbInternal_platform_type_e type = GBL::DsOrvantaEnbInternal_platform_type_open_cellular;
};
// The RRC lower module: takes what the routers hand it and keeps nothing.
struct QuietRrcLower : LinkRrcLowerBase {
  GBL::CmnResult shmDataInd(GBL::ChannelId_e, std::uint16_t, std::uint16_t, const unsigned char*) override {
    return GBL::RESULT_SUCCESS;
  }
};

class WtraceModule : public ::testing::Test {
 protected:
  void SetUp() override {
    wtraceResetForTest();
    ASSERT_TRUE(peer_.ok());
    std::snprintf(settings_.record.traceIpAddress, sizeof settings_.record.traceIpAddress, "127.0.0.1");
    settings_.record.rrcLoggingEnabled = true;
    settings_.record.rrcLoggingPort = peer_.port();
  }
  void TearDown() override { wtraceResetForTest(); }

  // Starts the trace and returns what it printed on the console.
  std::string start() {
    testing::internal::CaptureStdout();
    wtrace_init();
    return testing::internal::GetCapturedStdout();
  }
  // Points the settings at a new peer.
  void retarget(enbtest::UdpReceiver& peer) { settings_.record.rrcLoggingPort = peer.port(); }
  // The first two bytes of the datagram of a status request, as `peer` receives it.
  static unsigned platformCodeSent(enbtest::UdpReceiver& peer) {
    wtrace(0x2001, nullptr, 0);
    auto got = peer.receive(1, 5000);
    if (got.size() != 1 || got[0].size() != 4) return 0xDEAD;
    return got[0][0] << 8 | got[0][1];
  }
  void resetDatastore() {
    cellIds_.count = 1;
    cells_.readable = platform_.readable = true;
  }

  enbtest::LogCapture log_;
  enbtest::UdpReceiver peer_;

 public:  // the datastore stand-ins, changed by the tests' row functions
  Settings settings_;
  CellIds cellIds_;
  Cells cells_;
  Platform platform_;
  GBL::ScopedOverride o1_{DatastoreGen::DDOrvantaEnbInternalWiresharkInterface::get(), settings_};
  GBL::ScopedOverride o2_{DatastoreGen::DDOrvantaEnbS1ConfigInterface::get(), cellIds_};
  GBL::ScopedOverride o3_{DatastoreGen::DDOrvantaEnbCellConfigInterface::get(), cells_};
  GBL::ScopedOverride o4_{DatastoreGen::DDOrvantaEnbGeneralConfigInterface::get(), platform_};
};

TEST_F(WtraceModule, NothingIsSentBeforeTheStart) {
  wtrace(0x2001, nullptr, 0);
  EXPECT_FALSE(wtraceActive());
  EXPECT_FALSE(wtrace_StatusReq(nullptr, 0));
  EXPECT_EQ(wtraceCounters().sent.load(), 0u);
}

TEST_F(WtraceModule, DisabledTraceOpensNothingAndSaysNothing) {
  settings_.record.rrcLoggingEnabled = false;
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  EXPECT_EQ(start(), "");
  EXPECT_FALSE(wtraceActive());
  EXPECT_EQ(log_.text(), "");
  wtrace(0x2001, nullptr, 0);
  EXPECT_EQ(wtraceCounters().sent.load(), 0u);
}

TEST_F(WtraceModule, UnreadableSettingsLeaveTheTraceOff) {
  settings_.readable = false;
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_ERROR);
  start();
  EXPECT_FALSE(wtraceActive());
  EXPECT_TRUE(log_.contains("Can't retrieve Wireshark logging configuration"));
}

TEST_F(WtraceModule, AnAddressThatIsNotDottedIpv4LeavesTheTraceOff) {
  for (const char* address : {"", "trace-host", "127.0.0.256"}) {
    std::snprintf(settings_.record.traceIpAddress, sizeof settings_.record.traceIpAddress, "%s", address);
    EXPECT_EQ(start(), "sendSocket_init() error: failed to convert the peer IP address") << address;
    EXPECT_FALSE(wtraceActive()) << address;
  }
}

TEST_F(WtraceModule, PlatformCodeFromPlatformTypeAndDuplexMode) {
  struct Row {
    GBL::DsOrvantaEnbInternal_platform_type_e type;
    GBL::DsOrvantaLteTypes_duplex_mode_e duplex;
    unsigned code;
  } rows[] = {{GBL::DsOrvantaEnbInternal_platform_type_nerith_73xx, GBL::DsOrvantaLteTypes_duplex_mode_fdd, 0},
              {GBL::DsOrvantaEnbInternal_platform_type_nerith_73xx, GBL::DsOrvantaLteTypes_duplex_mode_tdd, 1},
              {GBL::DsOrvantaEnbInternal_platform_type_open_cellular, GBL::DsOrvantaLteTypes_duplex_mode_fdd, 2},
              {GBL::DsOrvantaEnbInternal_platform_type_tarvok_eeprom_01, GBL::DsOrvantaLteTypes_duplex_mode_tdd, 3}};
  for (const Row& r : rows) {
    wtraceResetForTest();
    enbtest::UdpReceiver peer;
    retarget(peer);
    platform_.type = r.type;
    cells_.duplex = r.duplex;
    EXPECT_EQ(start(), "sendSocket_init(): success\n");
    EXPECT_EQ(platformCodeSent(peer), r.code);
  }
}

TEST_F(WtraceModule, AnUnknownPlatformTracesGtpInTheSecondLayout) {
  struct Row {
    const char* line;
    void (*breakIt)(WtraceModule&);
  };
  const Row rows[] = {
      {"Failed to get default cellId", [](WtraceModule& t) { t.cellIds_.count = 0; }},
      {"DDOrvantaEnbCellConfigInterface::get().getCellParameters failed", [](WtraceModule& t) { t.cells_.readable = false; }},
      {"DDOrvantaEnbGeneralConfigInterface::get().getPlatformConfig failed",
       [](WtraceModule& t) { t.platform_.readable = false; }},
  };
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_ERROR);
  const DatagramCase c = gtpSetupSecondLayout();
  for (const Row& r : rows) {
    wtraceResetForTest();
    enbtest::UdpReceiver peer;
    retarget(peer);
    resetDatastore();
    r.breakIt(*this);
    start();
    ASSERT_TRUE(wtraceActive()) << r.line;
    EXPECT_EQ(log_.count(r.line), 1) << r.line;
    EXPECT_EQ(wtracePlatformInfo(), 0xFFFFu);
    wtrace(c.sigId, c.body.data(), c.body.size());
    auto got = peer.receive(1, 5000);
    ASSERT_EQ(got.size(), 1u) << r.line;
    EXPECT_EQ(got[0], c.expected) << r.line;
  }
}

TEST_F(WtraceModule, TheStackLinkTracesThroughTheHookOnceStarted) {
  QuietRrcLower rrc;
  GBL::ScopedOverride rrcOverride(LinkRrcLowerInterface::get(), rrc);
  unsigned char slot[4 + 16] = {0x70, 0x01, 0x00, 0x07, 1, 0, 2, 0, 2, 0xAA, 0xBB};
  shmMgrCore2Router(slot);  // before the start: nothing
  start();
  ASSERT_TRUE(wtraceActive());
  shmMgrCore2Router(slot);
  unsigned char fapi[4] = {0x70, 0x30, 0, 0};
  shmMgrCore2Router(fapi);  // FAPI events are not traced
  LinkTraceInterface::get().getBase()->wtrace(0x2001, nullptr, 0);
  auto got = peer_.receive(2, 5000);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Bytes{0, 3, 0x70, 0x01, 1, 0, 2, 0, 2, 0xAA, 0xBB}));
  EXPECT_EQ(got[1], (Bytes{0, 3, 0x20, 0x01}));
  wtraceFlushForTest();
  EXPECT_EQ(wtraceCounters().sent.load(), 2u);
}

TEST_F(WtraceModule, IdentifiersBeyondSixteenBitsAreNotTraced) {
  start();
  ASSERT_TRUE(wtraceActive());
  const Bytes status{0x00, 0x01};
  // Each holds a traced signal in its low 16 bits; none of them is that signal.
  for (unsigned id : {0x12001u, 0x10002002u, 0xFFFF2001u, 0x13000u}) wtrace(id, status.data(), status.size());
  wtrace(0x2001, nullptr, 0);
  auto got = peer_.receive(1, 5000);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Bytes{0, 3, 0x20, 0x01}));
  wtraceFlushForTest();
  EXPECT_EQ(wtraceCounters().sent.load(), 1u);
  EXPECT_EQ(wtraceCounters().refused.load(), 0u);
}

TEST_F(WtraceModule, ASecondStartKeepsTheTraceAsItIs) {
  start();
  ASSERT_TRUE(wtraceActive());
  EXPECT_EQ(start(), "");
  EXPECT_EQ(platformCodeSent(peer_), 3u);
}

TEST_F(WtraceModule, BodiesReachingPastTheirLengthAreCountedNotSent) {
  start();
  Bytes gtp = counting(16);
  gtp[2] = 3;
  wtrace(0x301c, gtp.data(), gtp.size());
  EXPECT_FALSE(wtrace_GtpSetupReq_71xx(gtp.data(), gtp.size()));  // a tracer composing itself says so at once
  wtraceFlushForTest();
  EXPECT_EQ(wtraceCounters().refused.load(), 2u);
  EXPECT_EQ(wtraceCounters().sent.load(), 0u);
}

TEST_F(WtraceModule, LongDatagramsKeepTheirPlaceAndOverlongOnesAreRefused) {
  start();
  Bytes phyInit(2136 + 12680, 0x33);
  wtrace(0x2001, nullptr, 0);
  wtrace(0x7900, phyInit.data(), phyInit.size());  // 12,108 bytes: longer than a queue slot
  wtrace(0x2001, nullptr, 0);
  Bytes pdcp(5 + 65535, 0x44);
  pdcp[3] = pdcp[4] = 0xFF;  // 65,544 bytes: longer than a UDP datagram can be
  wtrace(0x3014, pdcp.data(), pdcp.size());
  auto got = peer_.receive(3, 5000);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].size(), 4u);
  EXPECT_EQ(got[1].size(), 4u + 128 + 16 + 16 + 136 + 16 + 1784 + 16 + 9992);
  EXPECT_EQ(got[2].size(), 4u);
  wtraceFlushForTest();
  EXPECT_EQ(wtraceCounters().refused.load(), 1u);
}

// An uplink CCCH indication (MacTMDataInd) with `data` bytes after its 5-byte header (each
// byte from its place and `seed`), and its datagram from a start with platform code 3.
struct Indication {
  Bytes body, datagram;
};
Indication ccchIndication(std::size_t data, std::size_t seed) {
  Indication c{Bytes(5 + data), {}};
  for (std::size_t i = 0; i < c.body.size(); ++i) c.body[i] = static_cast<std::uint8_t>(i * 7 + seed);
  c.body[3] = static_cast<std::uint8_t>(data >> 8);
  c.body[4] = static_cast<std::uint8_t>(data);
  c.datagram = {0, 3, 0x70, 0x01};  // the platform code, the signal
  c.datagram.insert(c.datagram.end(), c.body.begin(), c.body.end());
  return c;
}

// The ring reader copies short bodies itself, in pieces by length (under 8, under 16, up
// to 256, longer): every length from the smallest indication up arrives byte for byte.
TEST_F(WtraceModule, IndicationsOfEveryShortLengthArriveByteForByte) {
  peer_.setReceiveBuffer(4 << 20);
  start();
  constexpr std::size_t kLongest = 300;
  for (std::size_t data = 0; data <= kLongest; ++data) {
    const Indication c = ccchIndication(data, data);
    wtrace(0x7001, c.body.data(), c.body.size());
    auto got = peer_.receive(data + 1, 5000);  // all so far, in order
    ASSERT_EQ(got.size(), data + 1) << data;
    ASSERT_EQ(enbtest::hexOf(got.back()), enbtest::hexOf(c.datagram)) << data;
  }
  wtraceFlushForTest();
  EXPECT_EQ(wtraceCounters().dropped.load(), 0u);
}

// Records of every copy class and one body longer than a record of the ring reader's copy
// go round a thread's queue several times (each pass ends in a wrap mark at a different
// place): every datagram arrives byte for byte, in the order traced, none dropped.
TEST_F(WtraceModule, DatagramsKeepTheirBytesAndOrderWhileTheQueueGoesRound) {
  peer_.setReceiveBuffer(4 << 20);
  start();
  std::vector<Bytes> expected;  // empty: the long body, checked by length
  Bytes phyInit(2136 + 12680, 0x33);
  constexpr std::size_t kEachCheck = 100;  // received as they come, a hundred at a time
  constexpr std::size_t kTraced = 4500;    // ~135 bytes a record: the 256 KiB queue goes round twice
  for (std::size_t i = 0; i < kTraced; ++i) {
    if (i % 1000 == 500) {
      wtrace(0x7900, phyInit.data(), phyInit.size());
      expected.emplace_back();
    } else {
      Indication c = ccchIndication(i % 240, i + (i >> 8));
      wtrace(0x7001, c.body.data(), c.body.size());
      expected.push_back(std::move(c.datagram));
    }
    if ((i + 1) % kEachCheck == 0) {
      wtraceFlushForTest();
      ASSERT_EQ(peer_.receive(expected.size(), 5000).size(), expected.size()) << i;
    }
  }
  const auto got = peer_.receive(expected.size(), 5000);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (expected[i].empty()) {
      ASSERT_EQ(got[i].size(), 4u + 128 + 16 + 16 + 136 + 16 + 1784 + 16 + 9992) << i;
    } else {
      ASSERT_EQ(enbtest::hexOf(got[i]), enbtest::hexOf(expected[i])) << i;
    }
  }
  EXPECT_EQ(wtraceCounters().dropped.load(), 0u);
  EXPECT_EQ(wtraceCounters().sent.load(), kTraced);
}

TEST_F(WtraceModule, ConcurrentTracersSendWholeDatagrams) {
  peer_.setReceiveBuffer(4 << 20);
  start();
  const DatagramCase a = cellSetup();
  const DatagramCase b = pdcpReconf();
  constexpr int kEach = 300;
  auto run = [](const DatagramCase& c) {
    for (int i = 0; i < kEach; ++i) wtrace(c.sigId, c.body.data(), c.body.size());
  };
  std::thread ta(run, std::cref(a)), tb(run, std::cref(b));
  ta.join();
  tb.join();
  wtraceFlushForTest();
  const auto sent = wtraceCounters().sent.load();
  EXPECT_EQ(sent + wtraceCounters().dropped.load(), 2u * kEach);
  auto got = peer_.receive(sent, 10000);
  Bytes expectA = a.expected, expectB = b.expected;
  expectA[1] = expectB[1] = 3;  // the platform code of this start
  for (const Bytes& d : got) EXPECT_TRUE(d == expectA || d == expectB);
}

TEST_F(WtraceModule, TsharkReadsTheGoldenBytesOfEveryRecord) {
  auto cases = goldenDatagrams();
  for (DatagramCase& c : storedDatagrams()) cases.push_back(c);
  std::vector<Bytes> sent;
  for (const DatagramCase& c : cases) {
    wtraceResetForTest();
    if (c.platform == 0xFFFF) {
      cellIds_.count = 0;
    } else {
      cellIds_.count = 1;
      platform_.type = c.platform < 2 ? GBL::DsOrvantaEnbInternal_platform_type_nerith_73xx
                                      : GBL::DsOrvantaEnbInternal_platform_type_open_cellular;
      cells_.duplex = (c.platform & 1) != 0 ? GBL::DsOrvantaLteTypes_duplex_mode_tdd : GBL::DsOrvantaLteTypes_duplex_mode_fdd;
    }
    start();
    ASSERT_EQ(wtracePlatformInfo(), c.platform) << c.name;
    wtrace(c.sigId, c.body.data(), c.body.size());
  }
  auto got = peer_.receive(cases.size(), 5000);
  ASSERT_EQ(got.size(), cases.size());
  auto rows = enbtest::tsharkUdp(got, 2222, "-d udp.port==2222,data", {"udp.dstport", "data.data"});
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(rows[i][1], "") << cases[i].name;  // not malformed
    EXPECT_FALSE(enbtest::tsharkHasError(rows[i][2])) << cases[i].name;
    EXPECT_EQ(rows[i][3], "2222");
    EXPECT_EQ(rows[i][4], enbtest::hexOf(cases[i].expected)) << cases[i].name;
  }
}

}  // namespace
