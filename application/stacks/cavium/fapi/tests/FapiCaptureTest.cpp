// FAPI capture and logging over hand-built mirror blocks: what each event copies, the
// MAC-LTE frames and their RNTI types, the bounds, the ring, the start-up and what the
// logging thread sends.

#include <gtest/gtest.h>

#include <thread>

#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/fapi/module/tdd/FapiFilter.h"
#include "application/stacks/cavium/fapi/tests/FapiTestSupport.h"
#include "framework/common/LogRateLimit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/UdpTshark.h"

namespace {

using namespace Cavium;
using namespace fapitest;

class FapiCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    fapiLoggingResetForTest();
    settings_.fapiTo(fapiPeer_.port(), macPeer_.port());
  }
  void TearDown() override {
    fapiLoggingResetForTest();
    FapiFilter::reloadForTest();
  }
  // Reads the settings and starts logging.
  void start() {
    FapiFilter::reloadForTest();
    fapiLogging_init();
  }
  // Records one TTI's three events.
  static void tti() {
    for (FapiEvent e : {FAPI_TTI_START, FAPI_TTI_END, FAPI_SCHEDULER}) fapiLogging_event(e);
  }
  // The block the next events fill (nothing drained: the logging thread is not started here).
  static FapiBlock& current() { return fapiBuffers().blockAt(fapiBuffers().writeIndexForTest()); }
  // Starts capture without the logging thread: blocks found, no sockets.
  void startCaptureOnly() {
    settings_.record.fapiLoggingPort = 0;
    std::snprintf(settings_.record.traceIpAddress, sizeof settings_.record.traceIpAddress, "no-address");
    start();
  }
  // Records events directly into block 0 as the capture does, bypassing the start-up.
  static FapiBlock& captureInto(std::initializer_list<FapiEvent> events) {
    for (FapiEvent e : events) (void)fapiBuffers().update(e);
    return fapiBuffers().blockAt(0);
  }

  enbtest::LogCapture log_;
  enbtest::UdpReceiver fapiPeer_, macPeer_;
  Settings settings_;
  FakeMemory memory_;
  ConfigRequests shm_;
  GBL::ScopedOverride o1_{DatastoreGen::DDOrvantaEnbInternalWiresharkInterface::get(), settings_};
  GBL::ScopedOverride o2_{FapiMemoryInterface::get(), memory_};
  GBL::ScopedOverride o3_{ShmMgrInterface::get(), shm_};
};

TEST_F(FapiCapture, DisabledSendsOneConfigurationRequestWithZeroAndLooksNothingUp) {
  settings_.record.fapiLoggingEnabled = false;
  start();
  EXPECT_EQ(shm_.payloads, std::vector<int>{0});
  EXPECT_EQ(shm_.channel, GBL::ChannelId_stackManager);
  EXPECT_EQ(memory_.lookups, 0);
  EXPECT_FALSE(fapiCaptureActive());
  memory_.request.message(0x81, 1536, 0x10, Bytes(8, 1));
  tti();
  EXPECT_EQ(fapiCounters().schedulerCount.load(), 0u);
}

TEST_F(FapiCapture, AMissingBlockKeepsTheFirmwareFromMirroring) {
  log_.enable(LoggingUtils::LOG_STCK_SM, LoggingUtils::LEVEL_ERROR);
  memory_.blocks.erase("shm-indication-messsage");
  start();
  EXPECT_TRUE(log_.contains("Couldn't find shared memory block <shm-indication-messsage>"));
  EXPECT_EQ(shm_.payloads, std::vector<int>{0});
  EXPECT_FALSE(fapiCaptureActive());
}

TEST_F(FapiCapture, AnAddressThatIsNotDottedIpv4StartsNoThread) {
  log_.enable(LoggingUtils::LOG_STCK_SM, LoggingUtils::LEVEL_NOTICE);
  std::snprintf(settings_.record.traceIpAddress, sizeof settings_.record.traceIpAddress, "trace-host");
  start();
  EXPECT_TRUE(log_.contains("Failed to convert the peer IP address"));
  EXPECT_TRUE(log_.contains("|fapiLogging_init|localSocket_init(trace-host," + std::to_string(fapiPeer_.port()) + ") returned 1"));
  EXPECT_FALSE(log_.contains("FAPI thread started"));
  EXPECT_EQ(shm_.payloads, std::vector<int>{0});
}

TEST_F(FapiCapture, ASocketThatFailsIsClosed) {
  int fd = -2;
  EXPECT_EQ(localSocket_init(&fd, "not an address", 1), 1u);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(localSocket_init(&fd, "127.0.0.1", fapiPeer_.port()), 0u);
  EXPECT_GE(fd, 0);
  ::close(fd);
}

TEST_F(FapiCapture, ACompleteStartMirrorsAndSendsEveryTti) {
  log_.enable(LoggingUtils::LOG_STCK_SM, LoggingUtils::LEVEL_NOTICE);
  start();
  EXPECT_EQ(shm_.payloads, std::vector<int>{1});
  EXPECT_TRUE(fapiCaptureActive());
  EXPECT_EQ(log_.count("returned 0"), 2);
  EXPECT_TRUE(log_.contains("localSocket_init(127.0.0.1," + std::to_string(fapiPeer_.port()) + ") returned 0"));
  EXPECT_TRUE(log_.contains("localSocket_init(127.0.0.1," + std::to_string(macPeer_.port()) + ") returned 0"));
  EXPECT_TRUE(log_.contains("mpu8ShmP5Req @ "));
  // one TTI with a CRC, an UL_CONFIG and one uplink PDU, through the stack link's hook
  memory_.indication.message(0x86, 896, 0x21, Bytes(6, 0xC));
  memory_.request.message(0x81, 1536, 0x21, Bytes(8, 0x1));
  memory_.indication.message(0x87, 6000, 0x21, rxUlschBody({{100, Bytes{0x03, 1, 2, 3}}}));
  for (FapiEvent e : {FAPI_TTI_START, FAPI_TTI_END, FAPI_SCHEDULER}) LinkFapiInterface::get().getBase()->fapiLoggingEvent(e);
  auto copies = fapiPeer_.receive(3, 5000);
  ASSERT_EQ(copies.size(), 3u);  // drain order: CRC, UL_CONFIG, RX_ULSCH
  EXPECT_EQ(copies[0][0], 0x86);
  EXPECT_EQ(copies[1][0], 0x81);
  EXPECT_EQ(copies[2][0], 0x87);
  EXPECT_EQ(copies[2].size(), 8u + 15u);
  auto frames = macPeer_.receive(1, 5000);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], (Bytes{'m', 'a', 'c', '-', 'l', 't', 'e', 2, 0, 3, 2, 0, 100, 4, 0, 0x21, 1, 0x03, 1, 2, 3}));
  fapiLogging_init();  // a second start does nothing
  EXPECT_EQ(shm_.payloads.size(), 1u);
}

TEST_F(FapiCapture, EachEventCopiesItsOwnMessages) {
  startCaptureOnly();
  memory_.indication.message(0x85, 1152, 1, Bytes(4, 0x85));  // HARQ: TTI start
  memory_.indication.message(0x8B, 1856, 1, Bytes(4, 0x8B));  // RX_CQI: scheduler
  memory_.request.message(0x83, 3636, 1, Bytes(4, 0x83));     // HI_DCI0: scheduler
  memory_.request.message(0x80, 512, 1, dlConfigBody({{3, 0, 70}}));  // DL_CONFIG: TTI end
  FapiBlock& b = captureInto({FAPI_TTI_START});
  EXPECT_EQ(b.copyLength(FapiKind::Harq), 10);
  EXPECT_EQ(b.copyLength(FapiKind::RxCqi), 0);
  EXPECT_EQ(b.copyLength(FapiKind::DlConfig), 0);
  captureInto({FAPI_TTI_END});
  EXPECT_EQ(b.copyLength(FapiKind::DlConfig), 4 + 11 + 16);
  EXPECT_EQ(b.copyLength(FapiKind::HiDci0), 0);
  captureInto({FAPI_SCHEDULER});
  EXPECT_EQ(b.copyLength(FapiKind::RxCqi), 10);
  EXPECT_EQ(b.copyLength(FapiKind::HiDci0), 10);
  EXPECT_EQ(std::memcmp(b.copy(FapiKind::HiDci0), memory_.request.bytes.data() + 3636, 10), 0);
  EXPECT_EQ(fapiBuffers().writeIndexForTest(), 1);
}

TEST_F(FapiCapture, EmptyDlConfigAndCrcAreSkippedButAnEmptyCqiIsCopied) {
  startCaptureOnly();
  unsigned char* dl = memory_.request.message(0x80, 512, 1, dlConfigBody({{3, 5, 70}}));
  put16(dl + 2, 11);  // no PDUs
  unsigned char* crc = memory_.indication.message(0x86, 896, 1, {});
  put16(crc + 2, 0);
  unsigned char* cqi = memory_.indication.message(0x8B, 1856, 1, {});
  put16(cqi + 2, 0);
  FapiBlock& b = captureInto({FAPI_TTI_END, FAPI_SCHEDULER});
  EXPECT_EQ(b.copyLength(FapiKind::DlConfig), 0);
  EXPECT_EQ(b.rntiOf(5), 0);
  EXPECT_EQ(b.copyLength(FapiKind::Crc), 0);
  EXPECT_EQ(b.copyLength(FapiKind::RxCqi), 4);
}

TEST_F(FapiCapture, DownlinkFramesTakeTheirRntiTypeFromTheDlConfig) {
  startCaptureOnly();
  struct Row {
    std::uint16_t index;
    std::uint8_t pduType;
    std::uint16_t rnti;
    std::uint16_t frameRnti;
    std::uint8_t rntiType;
  } rows[] = {{0, 1, 0, 0, 0},          {1, 3, 60, 60, 2},         {2, 3, 61, 61, 3},  {3, 3, 65523, 65523, 3},
              {4, 4, 65534, 65534, 1}, {5, 3, 65535, 65535, 4},   {6, 3, 65530, 65530, 0}, {7, 3, 0, 0, 0}};
  std::vector<DlPdu> dl;
  std::vector<TxPdu> tx;
  for (const Row& r : rows) {
    dl.push_back({r.pduType, r.index, r.rnti});
    memory_.data[r.index * 16] = static_cast<std::uint8_t>(0xD0 + r.index);
    tx.push_back({r.index, 3, memory_.addressOf(r.index * 16u)});
  }
  tx.push_back({40, 2, memory_.addressOf(512)});  // a PDU index past the table
  memory_.request.message(0x80, 512, 0x1234, dlConfigBody(dl));
  memory_.request.message(0x84, 4148, 0x1234, txBody(tx));
  FapiBlock& b = captureInto({FAPI_TTI_END, FAPI_SCHEDULER});
  ASSERT_EQ(b.dlFrameCount(), 9);
  for (std::size_t i = 0; i < 8; ++i) {
    const unsigned char* f = b.dlFrame(i);
    EXPECT_EQ(b.dlFrameLength(i), 17 + 3);
    EXPECT_EQ(f[8], 1);  // downlink
    EXPECT_EQ(f[9], rows[i].rntiType) << i;
    EXPECT_EQ(f[11] << 8 | f[12], rows[i].frameRnti) << i;
    EXPECT_EQ(f[14] << 8 | f[15], 0x1234);
    EXPECT_EQ(f[17], 0xD0 + i);
  }
  EXPECT_EQ(b.dlFrame(8)[9], 0);  // index 40: no RNTI
  EXPECT_EQ(b.dlFrame(8)[11] << 8 | b.dlFrame(8)[12], 0);
}

// Downlink frames take their RNTIs from the DL_CONFIG.request of their own TTI only: a
// TX.request of another SFN/SF, one without a DL_CONFIG.request in its TTI, or one the firmware
// rewrites while its frames are copied gives no frame (counted), never a mislabelled one. A
// message whose SFN/SF names no subframe is one the firmware is rewriting: neither it nor
// anything read from it is taken (its PDUs may still be blank, which would label a UE's data
// as the broadcast channel's).
TEST_F(FapiCapture, DownlinkFramesOfAnotherTtiThanTheirRntiTableAreDroppedAndCounted) {
  startCaptureOnly();
  memory_.data[0] = 0xD0;
  const std::vector<TxPdu> tx = {{1, 1, memory_.addressOf(0)}, {2, 1, memory_.addressOf(0)}};
  constexpr std::uint16_t kBeingWritten = 0xFFFF;
  struct Case {
    const char* name;
    bool dlConfig;
    std::uint16_t dlSfnSf;
    bool dlBlank;  // its PDUs not written yet
    std::uint16_t txSfnSf;
    bool rewrittenMeanwhile;
    std::uint16_t frames;
    std::uint64_t mismatched;
  } cases[] = {
      {"the same TTI", true, 0x1234, false, 0x1234, false, 2, 0},
      {"a TX.request of the next TTI", true, 0x1234, false, 0x1235, false, 0, 2},
      {"no DL_CONFIG.request in this TTI", false, 0x1234, false, 0x1234, false, 0, 2},
      {"rewritten while copied", true, 0x1234, false, 0x1234, true, 0, 2},
      {"both being rewritten", true, kBeingWritten, true, kBeingWritten, false, 0, 0},
      {"a DL_CONFIG.request being rewritten", true, kBeingWritten, true, 0x1234, false, 0, 2},
      {"subframe 10", true, 0x123A, false, 0x123A, false, 0, 0},
  };
  for (const Case& c : cases) {
    fapiCounters().framesMismatched.store(0);
    memory_.request.clear();
    memory_.meanwhile = nullptr;
    if (c.dlConfig) {
      memory_.request.message(0x80, 512, c.dlSfnSf,
                              dlConfigBody(c.dlBlank ? std::vector<DlPdu>{{0, 0, 0}, {0, 0, 0}}
                                                     : std::vector<DlPdu>{{3, 1, 0x4601}, {3, 2, 0x4602}}));
    }
    unsigned char* txMessage = memory_.request.message(0x84, 4148, c.txSfnSf, txBody(tx));
    if (c.rewrittenMeanwhile) memory_.meanwhile = [txMessage] { put16(txMessage + 4, 0x1235); };
    fapiBuffers().resetForTest();
    FapiBlock& b = captureInto({FAPI_TTI_END, FAPI_SCHEDULER});
    EXPECT_EQ(b.dlFrameCount(), c.frames) << c.name;
    EXPECT_EQ(fapiCounters().framesMismatched.load(), c.mismatched) << c.name;
    for (std::size_t i = 0; i < b.dlFrameCount(); ++i) EXPECT_EQ(b.dlFrame(i)[11] << 8 | b.dlFrame(i)[12], 0x4601 + i);
    if (c.dlSfnSf == kBeingWritten) {
      EXPECT_EQ(b.copyLength(FapiKind::DlConfig), 0) << c.name << ": copied";
    }
  }
  memory_.meanwhile = nullptr;
}

// A firmware that runs ahead of the capture has the next TTI's messages in the blocks at a
// TTI's marks, and the capture reads them again at that TTI's own: the frames handed over stay
// in TTI order, each direction's TTI once, the older direction first in a block; the rest is
// counted as late and not sent.
TEST_F(FapiCapture, FramesAreHandedOverInTtiOrderAndEachTtiOnce) {
  startCaptureOnly();
  memory_.data[0] = 0xD0;
  auto word = [](unsigned sfn, unsigned subframe) { return static_cast<std::uint16_t>(sfn << 4 | subframe); };
  constexpr int kNone = -1;
  struct Step {
    int dl;  // the SFN/SF word of the TX.request (and its DL_CONFIG.request), or none
    int ul;  // that of the RX_ULSCH.indication, or none
    std::uint16_t dlFrames, ulFrames;
    bool ulFirst;
    std::uint64_t late;  // frames counted late so far
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"the request a TTI ahead, then each read again",
       {{word(6, 3), word(6, 2), 2, 2, true, 0},
        {word(6, 3), word(6, 3), 0, 2, false, 2},
        {word(6, 5), word(6, 4), 2, 2, true, 2},
        {word(6, 4), word(6, 5), 0, 2, false, 4},
        {word(6, 6), word(6, 6), 2, 2, false, 4}}},
      {"one direction only, then the other behind it",
       {{word(9, 9), kNone, 2, 0, false, 0}, {kNone, word(9, 8), 0, 0, false, 2}, {kNone, word(9, 9), 0, 2, false, 2}}},
      {"across the SFN wrap",
       {{word(1023, 9), word(1023, 8), 2, 2, true, 0},
        {word(0, 0), word(1023, 9), 2, 2, true, 0},
        {word(1023, 9), word(0, 1), 0, 2, false, 2}}},
  };
  for (const auto& c : cases) {
    fapiBuffers().resetForTest();
    fapiCounters().framesLate.store(0);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      memory_.request.clear();
      memory_.indication.clear();
      if (step.dl != kNone) {
        const auto w = static_cast<std::uint16_t>(step.dl);
        memory_.request.message(0x80, 512, w, dlConfigBody({{3, 1, 0x4601}, {3, 2, 0x4602}}));
        memory_.request.message(0x84, 4148, w, txBody({{1, 1, memory_.addressOf(0)}, {2, 1, memory_.addressOf(0)}}));
      }
      if (step.ul != kNone) {
        memory_.indication.message(0x87, 6000, static_cast<std::uint16_t>(step.ul),
                                   rxUlschBody({{100, Bytes{1}}, {101, Bytes{2}}}));
      }
      FapiBlock& b = current();
      for (FapiEvent e : {FAPI_TTI_START, FAPI_TTI_END, FAPI_SCHEDULER}) (void)fapiBuffers().update(e);
      const std::string at = std::string(c.name) + ", step " + std::to_string(i + 1);
      EXPECT_EQ(b.dlFrameCount(), step.dlFrames) << at;
      EXPECT_EQ(b.ulFrameCount(), step.ulFrames) << at;
      EXPECT_EQ(fapiCounters().framesLate.load(), step.late) << at;
      if (b.dlFrameCount() != 0 && b.ulFrameCount() != 0) {
        // What the logging thread sends of the block: its frames' SFN/SF words in order.
        std::vector<std::uint16_t> order;
        for (std::size_t f = 0; f < 2; ++f) {
          const unsigned char* first = step.ulFirst ? b.ulFrame(f) : b.dlFrame(f);
          order.push_back(static_cast<std::uint16_t>(first[14] << 8 | first[15]));
        }
        EXPECT_EQ(order[0], step.ulFirst ? step.ul : step.dl) << at;
      }
    }
  }
}

// The order the logging thread sends a block's frames in: through real sockets, read by tshark.
TEST_F(FapiCapture, TheOlderDirectionOfABlockIsSentFirst) {
  start();
  memory_.data[0] = 0xD0;
  memory_.request.message(0x80, 512, 0x0063, dlConfigBody({{3, 1, 0x4601}}));
  memory_.request.message(0x84, 4148, 0x0063, txBody({{1, 1, memory_.addressOf(0)}}));
  memory_.indication.message(0x87, 6000, 0x0062, rxUlschBody({{100, Bytes{1}}}));
  for (FapiEvent e : {FAPI_TTI_START, FAPI_TTI_END, FAPI_SCHEDULER}) LinkFapiInterface::get().getBase()->fapiLoggingEvent(e);
  auto frames = macPeer_.receive(2, 5000);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0][15], 0x62);  // the uplink of SFN 6 subframe 2
  EXPECT_EQ(frames[1][15], 0x63);  // then the downlink of subframe 3
}

TEST_F(FapiCapture, UplinkFramesCountOnlyPdusWithData) {
  startCaptureOnly();
  memory_.indication.message(0x87, 6000, 7, rxUlschBody({{60, Bytes{9}}, {61, {}}, {0, Bytes{8, 8}}, {61, Bytes{7}}}));
  FapiBlock& b = captureInto({FAPI_TTI_START});
  ASSERT_EQ(b.ulFrameCount(), 3);
  EXPECT_EQ(b.ulFrame(0)[9], 2);  // RNTI 60: RA
  EXPECT_EQ(b.ulFrame(1)[9], 2);  // RNTI 0
  EXPECT_EQ(b.ulFrame(2)[9], 3);  // RNTI 61: C
  EXPECT_EQ(b.ulFrame(1)[8], 0);  // uplink
  EXPECT_EQ(b.ulFrameLength(1), 19);
  EXPECT_EQ(b.copyLength(FapiKind::RxUlsch), 8 + 15 * 4);
  memory_.indication.clear();
  memory_.indication.message(0x87, 6000, 8, rxUlschBody({{70, {}}, {71, {}}}));
  captureInto({FAPI_TTI_START});
  EXPECT_EQ(b.ulFrameCount(), 0);  // a second RX_ULSCH restarts the frames
  EXPECT_EQ(b.copyLength(FapiKind::RxUlsch), 8 + 30);
}

TEST_F(FapiCapture, NothingIsWrittenOrReadOutsideItsArea) {
  startCaptureOnly();
  // an RX_ULSCH of 7 PDUs does not fit its 100-byte slot: counted, its frames still built;
  // beyond 10 frames, over 10,000 bytes or data outside the block: dropped and counted
  std::vector<UlPdu> ul;
  for (int i = 0; i < 12; ++i) ul.push_back({static_cast<std::uint16_t>(100 + i), Bytes(5, static_cast<std::uint8_t>(i))});
  unsigned char* m = memory_.indication.message(0x87, 6000, 1, rxUlschBody(ul));
  put32(m + 8 + 15 * 11 + 8, 0x7FFFFFFF);  // the last PDU's data far outside
  std::vector<TxPdu> tx = {{0, 10001, memory_.addressOf(0)}, {1, 4, 0}, {2, 4, 12345}, {3, 4, memory_.addressOf(100)}};
  memory_.request.message(0x84, 4148, 1, txBody(tx));
  memory_.request.message(0x80, 512, 1, dlConfigBody({{3, 99, 70}, {3, 3, 71}}));
  FapiBlock& b = captureInto({FAPI_TTI_START, FAPI_TTI_END, FAPI_SCHEDULER});
  EXPECT_EQ(b.copyLength(FapiKind::RxUlsch), 0);
  EXPECT_EQ(b.ulFrameCount(), 10);
  EXPECT_EQ(b.dlFrameCount(), 1);  // too long, address 0 and an address outside the shared memory dropped
  EXPECT_EQ(b.dlFrame(0)[11] << 8 | b.dlFrame(0)[12], 71);
  EXPECT_EQ(fapiCounters().tooLong.load(), 1u);
  EXPECT_EQ(fapiCounters().framesDropped.load(), 2u + 3u);
  EXPECT_EQ(fapiCounters().pduIndexRefused.load(), 1u);
}

std::uint64_t gNowMs = 0;
std::uint64_t fakeClockMs() { return gNowMs; }

TEST_F(FapiCapture, AFullRingDiscardsEveryEventUntilDrained) {
  log_.enable(LoggingUtils::LOG_STCK_SM, LoggingUtils::LEVEL_NOTICE);
  gNowMs = 1000000;
  LoggingUtils::setMonotonicClockMs(fakeClockMs);
  startCaptureOnly();  // blocks found, no logging thread: nothing drains
  for (int i = 0; i < 63; ++i) captureInto({FAPI_TTI_START, FAPI_TTI_END, FAPI_SCHEDULER});
  EXPECT_TRUE(fapiBuffers().isFull());
  // A second of TTIs while the ring is full: the notice once, then once a minute with the
  // count of the events discarded since.
  for (int i = 0; i < 1000; ++i) {
    EXPECT_FALSE(fapiBuffers().update(FAPI_TTI_START));
    EXPECT_FALSE(fapiBuffers().update(FAPI_SCHEDULER));
  }
  EXPECT_EQ(log_.count("FAPI buffers full - event discarded"), 1);
  gNowMs += 60000;
  EXPECT_FALSE(fapiBuffers().update(FAPI_TTI_START));
  LoggingUtils::setMonotonicClockMs(nullptr);
  EXPECT_EQ(log_.count("FAPI buffers full - event discarded"), 2);
  EXPECT_EQ(log_.count("FAPI buffers full - event discarded (1999 more suppressed)"), 1);
  EXPECT_EQ(fapiCounters().ttiStartCount.load(), 63u);
  EXPECT_EQ(fapiCounters().schedulerCount.load(), 63u);
  EXPECT_EQ(fapiCounters().discarded.load(), 2001u);
  fapiBuffers().drain(-1, -1);
  EXPECT_FALSE(fapiBuffers().notEmpty());
  EXPECT_TRUE(fapiBuffers().update(FAPI_SCHEDULER));
  EXPECT_EQ(fapiCounters().schedulerCount.load(), 64u);
}

TEST_F(FapiCapture, EventsAreIgnoredUnlessLoggingStartedCompletely) {
  startCaptureOnly();  // the sockets failed
  tti();
  EXPECT_EQ(fapiCounters().schedulerCount.load(), 0u);
}

TEST_F(FapiCapture, CountersAreReportedEveryTenThousandSchedulerEvents) {
  log_.enable(LoggingUtils::LOG_STCK_SM, LoggingUtils::LEVEL_NOTICE);
  start();
  ASSERT_TRUE(fapiCaptureActive());
  for (int i = 0; i < 10000; ++i) {
    tti();
    while (fapiBuffers().isFull()) std::this_thread::yield();  // the logging thread drains
  }
  EXPECT_EQ(log_.count("FAPI counters (ttiStart/ttiEnd/scheduler) = 10000/10000/10000"), 1);
}

// The production memory: PDU data addresses go through the SDK's conversion, which warns of
// a zero address; nothing is read through an address outside the shared memory.
TEST(FapiMemory, DataAddressesGoThroughTheSdkConversion) {
  struct Row {
    std::uint64_t address;
    const char* warning;
  } rows[] = {{0, "cvmx_phys_to_ptr() passed a zero address\n"}, {0x10, ""}};
  FapiMemoryProd memory;
  for (const Row& r : rows) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(memory.dataAt(r.address, 4), nullptr) << r.address;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.warning) << r.address;
  }
}

}  // namespace
