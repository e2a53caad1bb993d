// Downlink SDU queues towards core 2: attach, put, discard marks, emptying and the return
// rings, read back as core 2 reads them (big-endian bytes at the offsets of the format).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/octeon/testing/ScopedArena.h"
#include "sim/l2phy/core2/Core2.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/QciTable.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/main/Stats.h"
#include "upcore/testing/Lines.h"

namespace {

using namespace upcore;
using namespace upcore::dlq;

class DlQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_.ok());
    pdcpLogLevel = 2;
    pdcp_init_shm_C1_C2_buffpollfree();
    pdcp_init_shm_C1_DlUL_Rlcrxbuffpollfree();
    ASSERT_EQ(fn_pdcp_rlc_init_C1_C2_shm_v2(), 0);
    rlc_sdu_pool = findOrCreatePool("RLC_SDU_POOL", "RLC_SDU_POOL", 2100, 64, "t", "f", nullptr);
    ASSERT_NE(rlc_sdu_pool, nullptr);
    ASSERT_TRUE(startHandedSduRecord());  // as PDCP's start makes it
    pdcpStatsInit();
    rlc_stat_initialize();
    lines_.clear();
  }
  void TearDown() override { pdcpLogLevel = 0; }
  static std::uint32_t word(const unsigned char* q, unsigned at) { return loadBe32(q + at); }
  // A word of gRlcStats (not every one is cleared at the fixture's start: read as a change).
  static std::uint32_t rlcWord(unsigned w) { return gRlcStats().get(4 * w); }
  // Lines holding both parts.
  std::size_t linesWith(const char* a, const char* b) const {
    std::size_t n = 0;
    for (const std::string& l : lines_.all()) n += l.find(a) != std::string::npos && l.find(b) != std::string::npos ? 1 : 0;
    return n;
  }
  std::vector<std::uint8_t> pdu(std::size_t n) { return std::vector<std::uint8_t>(n, 0x3C); }

  octeon::testing::ScopedArena arena_;
  upcoretest::Lines lines_;
};

TEST_F(DlQueueTest, AttachWritesTheControlBlockCore2Reads) {
  unsigned char* q = dlAttach(5, 9, 3);
  ASSERT_EQ(q, gptrShmDlSDURQ_C1_C2 + 5 * kDlUeAreaBytes + 33546);
  const unsigned char expected[56] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 21, 0, 0, 0x08, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
  unsigned char image[56];
  std::memcpy(image, q, 56);
  std::memset(image + 16, 0, 8);  // _base checked below
  EXPECT_EQ(std::memcmp(image, expected, 56), 0);
  EXPECT_EQ(loadBe64(q + kBase), toAddr(q + 56));
  EXPECT_EQ(q[dlQueueBytes(2048)], 1) << "in-use byte of the first QCI 9 area";
  EXPECT_TRUE(lines_.has("SHM Create Successful : DL_RLC_SDU_RQ_QCI_9 [ue_id=5] [rb_id=3] \n"));
}

TEST_F(DlQueueTest, PutWritesOneElementWithTheBufferAddress) {
  unsigned char* q = dlAttach(0, 5, 1);
  auto p = pdu(300);
  p[0] = 0x81;
  ASSERT_EQ(dlPutDrb(q, 5, false, true, 0x123, 300, p.data()), 0);
  unsigned char* e = q + 56;
  EXPECT_EQ(loadBe16(e + kSduSn), 0x123);
  EXPECT_EQ(loadBe16(e + kSduLen), 300);
  EXPECT_EQ(e[kCnfReq], 1);
  EXPECT_EQ(e[kDiscardReq], 0);
  unsigned char* buffer = toPtr(loadBe64(e + kSduBuf));
  EXPECT_EQ(std::memcmp(buffer, p.data(), 300), 0);
  EXPECT_EQ(word(q, kInpo), 1u);
  EXPECT_EQ(word(q, kByteCountA), 300u);
  EXPECT_EQ(word(q, kByteCountB), 300u);
  EXPECT_EQ(word(q, kPutTries), 1u);
  EXPECT_EQ(gRlcStats().get(4 * kRlcAmDlPut), 1u);
}

TEST_F(DlQueueTest, DrbPduLengthLimitNamesTheQci) {
  struct Case {
    std::uint16_t qci;
    std::uint16_t length;
    int result;
    const char* line;
  } cases[] = {
      {9, 2100, 0, nullptr},
      {9, 2101, -1, "DL Data lenth is larger than QCI9. Length = 2101\n"},
      {2, 2101, -1, "DL Data lenth is longer than QCI2. Length = 2101\n"},
      {10, 10, -1, "DL Data Put Failure :  Unsupported QCI = 10\n"},
  };
  for (const auto& c : cases) {
    unsigned char* q = dlAttach(1, c.qci == 10 ? 8 : c.qci, 4);
    lines_.clear();
    std::uint32_t failedBefore = gstpdcpglobalstats().get(kDlFailed);
    auto p = pdu(c.length);
    EXPECT_EQ(dlPutDrb(q, c.qci, true, false, 1, c.length, p.data()), c.result) << c.length;
    if (c.line != nullptr) {
      EXPECT_TRUE(lines_.has(c.line)) << c.line;
      EXPECT_EQ(gstpdcpglobalstats().get(kDlFailed), failedBefore + 1);
    }
    dlEmpty(q, false, 1);
    dlDetachArea(q, c.qci);
  }
}

TEST_F(DlQueueTest, SrbQueueTakesSevenPdus) {
  unsigned char* q = dlAttach(2, 0, 2);
  ASSERT_EQ(q, gptrShmDlSDURQ_C1_C2 + 2 * kDlUeAreaBytes + 224);
  auto p = pdu(20);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(dlPutSrb(q, 20, p.data()), 0) << i;
  EXPECT_EQ(dlPutSrb(q, 20, p.data()), -1);
  EXPECT_TRUE(lines_.has("TX QUE is full. PDCP SDU(SRB) is discarded!!"));
  EXPECT_EQ(gstpdcpglobalstats().get(kDlStorageFull), 1u);
  EXPECT_EQ(gstpdcpglobalstats().get(kDlPduToQueue), 7u);
  EXPECT_EQ(gstpdcpglobalstats().get(kDlPduBytesToQueue), 140u);
}

TEST_F(DlQueueTest, ThirdBearerOfAQciRefusedUntilOneIsDetached) {
  unsigned char* first = dlAttach(3, 9, 1);
  unsigned char* second = dlAttach(3, 9, 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second - first, 196621 - 33546);
  EXPECT_EQ(dlAttach(3, 9, 3), nullptr);
  EXPECT_TRUE(lines_.has("SHM Create QCI 9 Error: DL_RLC_SDU_RQ_QCI_9 [ue_id=3] [rb_id=3] \n"));
  dlDetachArea(first, 9);
  EXPECT_EQ(dlAttach(3, 9, 3), first);
}

TEST_F(DlQueueTest, PutsRefusedWhileCore2Discards) {
  unsigned char* d = dlAttach(4, 8, 1);
  unsigned char* s = dlAttach(4, 0, 1);
  storeBe32(d + kDiscard, 5);
  storeBe32(s + kDiscard, 5);
  auto p = pdu(10);
  EXPECT_EQ(dlPutDrb(d, 8, false, false, 1, 10, p.data()), -1);
  EXPECT_EQ(dlPutSrb(s, 10, p.data()), -1);
  EXPECT_EQ(gstpdcpglobalstats().get(kDlFailed), 1u);
  EXPECT_EQ(gstpdcpglobalstats().get(kDlStorageFull), 1u);
  EXPECT_EQ(lines_.count("DL Data Put Failure : TX QUE is Full , ON discard procedure "), 2u);
  EXPECT_EQ(word(d, kPutTries), 0u);
  EXPECT_FALSE(dlEmpty(d, false, 4)) << "a queue being discarded is left alone";
  EXPECT_TRUE(lines_.has("DL SDU DRB Queue is not in sync between PDCP and RLC during Release  for UEID = 4\n"));
  EXPECT_TRUE(lines_.has("DL SDU DRB else Queue is  5 \n"));
}

TEST_F(DlQueueTest, EmptyingReturnsExactlyTheQueuedBuffers) {
  unsigned char* q = dlAttach(6, 4, 1);
  auto p = pdu(10);
  std::uint32_t before = poolFreeCount(rlc_sdu_pool);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(dlPutDrb(q, 4, false, false, static_cast<std::uint16_t>(i), 10, p.data()), 0);
  // Core 2 has taken two of them (their buffers are its to return).
  storeBe32(q + kOutp, 2);
  EXPECT_TRUE(dlEmpty(q, false, 6));
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), before - 2);
  EXPECT_EQ(word(q, kInpo), 0u);
  EXPECT_EQ(word(q, kOutp), 0u);
  EXPECT_EQ(word(q, kDiscard), kIdle);
  EXPECT_EQ(loadBe64(q + 56 + 21 * 2 + kSduBuf), 0u);
}

TEST_F(DlQueueTest, DiscardMarksTheElementNearestTheReadIndex) {
  unsigned char* q = dlAttach(7, 6, 1);
  auto p = pdu(10);
  for (std::uint16_t sn : {4, 7, 9, 7}) ASSERT_EQ(dlPutDrb(q, 6, false, false, sn, 10, p.data()), 0);
  EXPECT_EQ(dlDiscardSn(q, 7), 1);
  EXPECT_EQ(q[56 + 21 * 1 + kDiscardReq], 1);
  EXPECT_EQ(q[56 + 21 * 3 + kDiscardReq], 0);
  EXPECT_EQ(dlDiscardSn(q, 8), 0);
  // A queue this process did not attach (another UE's, or an address that is no queue) is not
  // walked: nothing is marked.
  unsigned char* unattached = gptrShmDlSDURQ_C1_C2 + 9 * kDlUeAreaBytes + kQciTable[6].dlOffset[0];
  const std::vector<unsigned char> before(gptrShmDlSDURQ_C1_C2, gptrShmDlSDURQ_C1_C2 + kDlBlockBytes);
  EXPECT_EQ(dlDiscardSn(unattached, 7), 0);
  EXPECT_EQ(dlDiscardSn(q + 1, 7), 0);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), gptrShmDlSDURQ_C1_C2));
}

// Core 2's read index outside the queue's elements (at its size, or far beyond) marks nothing:
// the walk would write past the queue. Said and counted; the queue marks again once the index
// is back within it.
TEST_F(DlQueueTest, ADiscardWithCore2sReadIndexOutsideTheQueueMarksNothing) {
  unsigned char* q = dlAttach(8, 6, 1);
  const std::uint32_t depth = kQciTable[6].dlDepth;
  auto p = pdu(10);
  for (std::uint16_t sn : {4, 7}) ASSERT_EQ(dlPutDrb(q, 6, false, false, sn, 10, p.data()), 0);
  const std::vector<std::uint8_t> after(q + dlQueueBytes(depth), q + dlQueueBytes(depth) + 3 * kElementBytes);
  for (const std::uint32_t read : {depth, depth + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(read);
    storeBe32(q + kOutp, read);
    const std::uint32_t refused = gRlcStats().get(4 * kRlcDlQueueIndexRefused);
    resetRateLimits();
    lines_.clear();
    EXPECT_EQ(dlDiscardSn(q, 7), 0);
    char line[160];
    std::snprintf(line, sizeof line, "DL SDU queue %p: read index %u, write index 2 outside its %u elements, SN 7 not marked\n",
                  static_cast<void*>(q), read, depth);
    EXPECT_EQ(lines_.all(), std::vector<std::string>{line});
    EXPECT_EQ(gRlcStats().get(4 * kRlcDlQueueIndexRefused), refused + 1);
    EXPECT_EQ(std::vector<std::uint8_t>(q + dlQueueBytes(depth), q + dlQueueBytes(depth) + 3 * kElementBytes), after);
  }
  storeBe32(q + kOutp, 0);
  EXPECT_EQ(dlDiscardSn(q, 7), 1);
  EXPECT_EQ(q[kControlBytes + kElementBytes * 1 + kDiscardReq], 1);
}

TEST_F(DlQueueTest, AdmissionKeepsSixteenSlotsFree) {
  unsigned char* q = dlAttach(8, 1, 1);  // 32 slots: 31 usable
  auto p = pdu(10);
  int admitted = 0;
  while (dlAdmits(q)) {
    ASSERT_EQ(dlPutDrb(q, 1, true, false, 0, 10, p.data()), 0);
    ++admitted;
  }
  EXPECT_EQ(admitted, 16) << "after 16 queued, 15 of the 31 usable slots are free: refused";
  EXPECT_EQ(dlPutDrb(q, 1, true, false, 0, 10, p.data()), 0) << "a status report still fits";
}

// The puts of a receive batch reach core 2 together when it ends: until then the control block
// core 2 reads is untouched, while the putting thread sees the queue with them (admission,
// emptiness, discard marks); a batch inside another does nothing, emptying publishes first.
TEST_F(DlQueueTest, PutsOfABatchArePublishedTogetherWhenItEnds) {
  ASSERT_NE(findOrCreatePool("RLC_PDU_POOL", "RLC_PDU_POOL", 2100, 8, "t", "f", nullptr), nullptr);
  l2phy::Core2 core2;
  ASSERT_TRUE(core2.attach());
  unsigned char* q = dlAttach(8, 1, 1);  // 32 slots: 31 usable
  unsigned char* other = dlAttach(8, 2, 2);
  auto p = pdu(10);
  int admitted = 0;
  {
    DlPublishBatch batch;
    {
      DlPublishBatch inner;
      while (dlAdmits(q)) {
        ASSERT_EQ(dlPutDrb(q, 1, true, false, static_cast<std::uint16_t>(admitted), 10, p.data()), 0);
        ++admitted;
      }
    }
    ASSERT_EQ(dlPutDrb(other, 2, true, false, 7, 10, p.data()), 0);
    EXPECT_EQ(admitted, 16) << "admission counts what the batch holds";
    EXPECT_FALSE(dlIsEmpty(q));
    EXPECT_EQ(dlDiscardSn(q, 15), 1);
    for (const unsigned char* c : {q, other}) {
      EXPECT_EQ(word(c, kInpo), 0u);
      EXPECT_EQ(word(c, kPutTries), 0u);
      EXPECT_EQ(word(c, kByteCountA), 0u);
    }
    EXPECT_TRUE(core2.drainDl(q).empty());
  }
  EXPECT_EQ(word(q, kInpo), 16u);
  EXPECT_EQ(word(q, kPutTries), 16u);
  EXPECT_EQ(word(q, kByteCountA), 160u);
  EXPECT_EQ(word(q, kByteCountB), 160u);
  EXPECT_EQ(word(other, kInpo), 1u);
  auto got = core2.drainDl(q);
  ASSERT_EQ(got.size(), 15u) << "the 16th is marked for discard";
  for (std::uint16_t i = 0; i < 15; ++i) EXPECT_EQ(got[i].sn, i);
  EXPECT_EQ(core2.drainDl(other).size(), 1u);
  // Emptying inside a batch takes what it holds too: every buffer back to the pool.
  fn_ReleaseTxSduBufferpool();
  const std::uint32_t free = poolFreeCount(rlc_sdu_pool);
  {
    DlPublishBatch batch;
    for (std::uint16_t sn = 0; sn < 3; ++sn) ASSERT_EQ(dlPutDrb(q, 1, true, false, sn, 10, p.data()), 0);
    EXPECT_TRUE(dlEmpty(q, false, 8));
    EXPECT_TRUE(dlIsEmpty(q));
  }
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), free);
  EXPECT_EQ(word(q, kInpo), 0u);
}

TEST_F(DlQueueTest, SduReturnRingIsDrainedInSteps) {
  std::vector<unsigned char*> taken;
  for (int i = 0; i < 60; ++i) taken.push_back(alloc_fixed_size_buf(rlc_sdu_pool));
  ASSERT_TRUE(startHandedSduRecord());  // a start while core 2 holds the 60
  unsigned char* ring = gptrrlc_sdu_buffpool_free;
  for (unsigned i = 0; i < 600; ++i) storeBe64(ring + 8 + 8 * i, i < 60 ? toAddr(taken[i]) : 0);
  storeBe32(ring, 600);
  EXPECT_EQ(fn_ReleaseTxSduBufferpool(), 512u);
  EXPECT_EQ(loadBe32(ring + 4), 512u);
  EXPECT_EQ(fn_ReleaseTxSduBufferpool(), 88u);
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), 64u);
  EXPECT_TRUE(lines_.has("[RLC_SDU] NULL Pointer During Deletion of RLC SDU \n "));
}

// Between ticks the main task keeps buffers core 2 hands back for its next downlink PDUs, the
// last kept first taken (still in this core's caches); only buffers upcore handed to core 2
// come back, so a second return of a kept one is refused, and the tick gives every kept buffer
// back, so the pool's counts are whole again.
TEST_F(DlQueueTest, BuffersHandedBackBetweenTicksAreKeptForTheNextPdus) {
  rlc_sdu_pool = findOrCreatePool("RLC_SDU_POOL_200", "RLC_SDU_POOL", 2100, 200, "t", "f", nullptr);  // room for more than kept
  ASSERT_NE(rlc_sdu_pool, nullptr);
  forgetKeptSduBuffers();
  std::vector<unsigned char*> taken;
  for (int i = 0; i < 190; ++i) taken.push_back(alloc_fixed_size_buf(rlc_sdu_pool));
  ASSERT_NE(taken.back(), nullptr);
  ASSERT_TRUE(startHandedSduRecord());  // a start while core 2 holds the 190
  const std::uint32_t refused = rlcWord(kRlcDlReturnRefused);
  const std::uint32_t left = poolFreeCount(rlc_sdu_pool);
  unsigned char* ring = gptrrlc_sdu_buffpool_free;
  std::uint32_t write = 0;
  auto handBack = [&](unsigned char* b) {
    storeBe64(ring + 8 + 8 * write, toAddr(b));
    storeBe32(ring, ++write);
  };
  for (int i = 0; i < 3; ++i) handBack(taken[i]);
  handBack(taken[1]);              // returned twice
  handBack(taken[0] + 8);          // not the start of a buffer
  EXPECT_EQ(fn_ReleaseTxSduBufferpool(5, true), 5u);
  EXPECT_EQ(dlSduBuffersKept(), 3u);
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), left);  // none of the three back in the list
  char line[128];
  std::snprintf(line, sizeof line, "Refused return of a buffer upcore did not hand to core 2 retbuf=%p\n",
                static_cast<void*>(taken[1]));
  EXPECT_TRUE(lines_.has(line));
  std::snprintf(line, sizeof line, "Refused return of a buffer upcore did not hand to core 2 retbuf=%p\n",
                static_cast<void*>(taken[0] + 8));
  EXPECT_TRUE(lines_.has(line));
  EXPECT_EQ(rlcWord(kRlcDlReturnRefused) - refused, 2u);
  // The next PDUs take them last-first, then the pool's.
  auto p = pdu(10);
  unsigned char* q = dlAttach(9, 9, 1);
  for (std::uint16_t sn = 0; sn < 4; ++sn) ASSERT_EQ(dlPutDrb(q, 9, true, false, sn, 10, p.data()), 0);
  auto bufferOf = [&](unsigned i) { return toPtr(loadBe64(q + 56 + 21 * i + kSduBuf)); };
  EXPECT_EQ(bufferOf(0), taken[2]);
  EXPECT_EQ(bufferOf(1), taken[1]);
  EXPECT_EQ(bufferOf(2), taken[0]);
  EXPECT_EQ(dlSduBuffersKept(), 0u);
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), left - 1);
  // At most kKeptSduBuffers stay, the rest go back to the pool; the tick gives all of them back.
  for (std::size_t i = 3; i < taken.size(); ++i) handBack(taken[i]);
  const std::uint32_t rest = static_cast<std::uint32_t>(taken.size() - 3);
  EXPECT_EQ(fn_ReleaseTxSduBufferpool(512, true), rest);
  EXPECT_EQ(dlSduBuffersKept(), kKeptSduBuffers);
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), left - 1 + rest - kKeptSduBuffers);
  EXPECT_EQ(fn_ReleaseTxSduBufferpool(), 0u);
  EXPECT_EQ(dlSduBuffersKept(), 0u);
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), left - 1 + rest);
}

TEST_F(DlQueueTest, StartUpFindsTheBlocksAgain) {
  unsigned char* dl = gptrShmDlSDURQ_C1_C2;
  dl[0] = 0x42;
  lines_.clear();
  ASSERT_EQ(fn_pdcp_rlc_init_C1_C2_shm_v2(), 0);
  EXPECT_EQ(gptrShmDlSDURQ_C1_C2, dl);
  EXPECT_EQ(dl[0], 0x42) << "contents survive a restart";
  EXPECT_TRUE(lines_.has("[RLC]SHM Open Successful : DL_SDU_RQ_ALL_UES"));
  EXPECT_TRUE(lines_.has("[RLC] sizeof (DL_SDU_RQ_ALL_UES) is 15339904 vs 15339904 \n"));
}

// Core 2 as sim/l2phy/core2 plays it holds the PDUs in the queue while the buffer-return ring
// is full: writing on would overwrite returns upcore has not read yet and lose their buffers.
// Each return upcore reads lets one more PDU go.
TEST_F(DlQueueTest, Core2HoldsPdusWhileTheReturnRingIsFull) {
  ASSERT_NE(findOrCreatePool("RLC_PDU_POOL", "RLC_PDU_POOL", 2100, 8, "t", "f", nullptr), nullptr);
  l2phy::Core2 core2;
  ASSERT_TRUE(core2.attach());
  unsigned char* q = dlAttach(0, 9, 3);
  auto p = pdu(100);
  ASSERT_EQ(dlPutDrb(q, 9, true, false, 1, 100, p.data()), 0);
  ASSERT_EQ(dlPutDrb(q, 9, true, false, 2, 100, p.data()), 0);
  const std::uint64_t first = loadBe64(q + 56 + kSduBuf);
  unsigned char* ring = gptrrlc_sdu_buffpool_free;
  storeBe32(ring, kSduFreeEntries - 1);  // every entry written, none read: full
  EXPECT_TRUE(core2.drainDl(q).empty());
  EXPECT_FALSE(dlIsEmpty(q));
  storeBe32(ring + 4, 1);  // upcore read one return
  auto got = core2.drainDl(q);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sn, 1);
  EXPECT_EQ(loadBe64(ring + 8 + 8 * (kSduFreeEntries - 1)), first);
  EXPECT_EQ(loadBe32(ring), 0u);
  storeBe32(ring + 4, 2);
  got = core2.drainDl(q);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sn, 2);
  EXPECT_TRUE(dlIsEmpty(q));
}

// Core 2 as a faulty firmware hands a buffer back through RLC_SDU_POOL_FREE.
void core2Returns(const unsigned char* buffer) {
  unsigned char* ring = gptrrlc_sdu_buffpool_free;
  const std::uint32_t write = loadBe32(ring);
  storeBe64(ring + 8 + 8 * (write & (kSduFreeEntries - 1)), toAddr(buffer));
  octeon::storeBe32Release(ring, (write + 1) & (kSduFreeEntries - 1));
}

std::string refusedReturnLine(const unsigned char* buffer) {
  char line[128];
  std::snprintf(line, sizeof line, "Refused return of a buffer upcore did not hand to core 2 retbuf=%p\n",
                static_cast<const void*>(buffer));
  return line;
}

// The buffers of the queued elements of `q` (read index to write index).
std::vector<std::uint64_t> queuedBuffers(const unsigned char* q) {
  std::vector<std::uint64_t> out;
  const std::uint32_t m = loadBe32(q + kMent);
  for (std::uint32_t i = loadBe32(q + kOutp); i != loadBe32(q + kInpo); i = (i + 1) % m)
    out.push_back(loadBe64(q + 56 + 21 * i + kSduBuf));
  return out;
}

// A buffer core 2 returned is kept and taken again at once (as the receive batch re-arms a
// slot with it): core 2 returning the same address a second time, while the downlink runs, is
// refused with its line and counted, so the buffer is never in two queued PDUs (taken again
// from the kept ones, a second PDU would have been written over the first before core 2 read
// it). Returned again once it is queued again, it stays in its element until core 2 read it.
TEST_F(DlQueueTest, ASecondReturnOfABufferWhileTheDownlinkRunsIsRefused) {
  l2phy::Core2 core2;
  ASSERT_NE(findOrCreatePool("RLC_PDU_POOL", "RLC_PDU_POOL", 2100, 8, "t", "f", nullptr), nullptr);
  ASSERT_TRUE(core2.attach());
  const std::uint32_t poolFull = poolFreeCount(rlc_sdu_pool);
  const std::uint32_t refused = rlcWord(kRlcDlReturnRefused);
  unsigned char* q = dlAttach(3, 9, 1);
  auto p = pdu(50);
  ASSERT_EQ(dlPutDrb(q, 9, true, false, 0, 50, p.data()), 0);
  unsigned char* b = toPtr(loadBe64(q + 56 + kSduBuf));
  EXPECT_TRUE(handedToCore2(b));
  ASSERT_EQ(core2.countDl(q), 1u);
  ASSERT_EQ(fn_ReleaseTxSduBufferpool(512, true), 1u);
  EXPECT_FALSE(handedToCore2(b));
  unsigned char* slot = takeDlSduBuffer();  // a receive slot armed with it
  ASSERT_EQ(slot, b);
  core2Returns(b);  // the second return
  ASSERT_EQ(fn_ReleaseTxSduBufferpool(512, true), 1u);
  EXPECT_TRUE(lines_.has(refusedReturnLine(b)));
  EXPECT_EQ(rlcWord(kRlcDlReturnRefused) - refused, 1u);
  EXPECT_EQ(dlSduBuffersKept(), 0u);
  // The datagram read into the slot is queued, and two more PDUs after it.
  ASSERT_EQ(dlPutDrbBuffer(q, 9, true, false, 1, 50, slot), 0);
  ASSERT_EQ(dlPutDrb(q, 9, true, false, 2, 50, p.data()), 0);
  ASSERT_EQ(dlPutDrb(q, 9, true, false, 3, 50, p.data()), 0);
  // Core 2 returns it once more while it is queued again: held until core 2 has read its
  // element, then taken back once (core 2's own return of it after the read is refused).
  core2Returns(b);
  ASSERT_EQ(fn_ReleaseTxSduBufferpool(512, true), 1u);
  EXPECT_EQ(heldSduReturns(), 1u);
  EXPECT_TRUE(handedToCore2(b));
  ASSERT_EQ(dlPutDrb(q, 9, true, false, 4, 50, p.data()), 0);
  std::vector<std::uint64_t> queued = queuedBuffers(q);
  ASSERT_EQ(queued.size(), 4u);
  std::sort(queued.begin(), queued.end());
  EXPECT_EQ(std::adjacent_find(queued.begin(), queued.end()), queued.end()) << "one buffer in two queued PDUs";
  // Every buffer comes back once: the pool is whole again.
  EXPECT_EQ(core2.countDl(q), 4u);
  (void)fn_ReleaseTxSduBufferpool(512, false);
  EXPECT_EQ(heldSduReturns(), 0u);
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), poolFull);
  EXPECT_EQ(rlcWord(kRlcDlReturnRefused) - refused, 2u);
}

// Buffers upcore took for itself and never queued (receive slots armed by the GTP-U batch)
// are not core 2's to give back: its returns of them are refused, each with its line, and
// upcore's own return of them at its stop then takes every one back.
TEST_F(DlQueueTest, Core2sReturnOfReceiveBuffersIsRefused) {
  const std::uint32_t poolFull = poolFreeCount(rlc_sdu_pool);
  const std::uint32_t refused = rlcWord(kRlcDlReturnRefused);
  std::vector<unsigned char*> slots;
  for (int i = 0; i < 5; ++i) slots.push_back(takeDlSduBuffer());
  for (unsigned char* b : slots) core2Returns(b);
  core2Returns(slots[0] + 8);                                         // inside a buffer
  core2Returns(toPtr(loadBe64(rlc_sdu_pool + pool::kStart)));         // a node head
  EXPECT_EQ(fn_ReleaseTxSduBufferpool(512, true), 7u);
  EXPECT_EQ(dlSduBuffersKept(), 0u);
  EXPECT_EQ(rlcWord(kRlcDlReturnRefused) - refused, 7u);
  for (unsigned char* b : slots) EXPECT_TRUE(lines_.has(refusedReturnLine(b)));
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), poolFull - 5);
  for (unsigned char* b : slots) EXPECT_EQ(free_fixed_size_buf(rlc_sdu_pool, b), 1);
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), poolFull);
}

// A new start over the arena: the buffers the pool counts as taken are core 2's (the earlier
// upcore's queued ones, and those core 2 has read but not given back yet), so the start-up's
// emptying takes the queued ones back and core 2's later returns of the others come back too:
// the pool is whole, nothing refused.
TEST_F(DlQueueTest, ANewStartTakesTheBuffersCore2HoldsAsHandedToIt) {
  l2phy::Core2 core2;
  ASSERT_NE(findOrCreatePool("RLC_PDU_POOL", "RLC_PDU_POOL", 2100, 8, "t", "f", nullptr), nullptr);
  ASSERT_TRUE(core2.attach());
  const std::uint32_t poolFull = poolFreeCount(rlc_sdu_pool);
  const std::uint32_t refused = rlcWord(kRlcDlReturnRefused);
  unsigned char* q = dlAttach(12, 8, 2);
  auto p = pdu(60);
  for (std::uint16_t sn = 0; sn < 3; ++sn) ASSERT_EQ(dlPutDrb(q, 8, true, false, sn, 60, p.data()), 0);
  const std::uint64_t read = loadBe64(q + 56 + kSduBuf);
  // Core 2 read the first PDU; its return is not on the ring yet when upcore stops.
  storeBe32(q + kOutp, 1);
  // The new start: the blocks found again, the record made, the queues emptied.
  ASSERT_EQ(fn_pdcp_rlc_init_C1_C2_shm_v2(), 0);
  ASSERT_TRUE(startHandedSduRecord());
  (void)dlReclaimAll();
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), poolFull - 1);
  core2Returns(toPtr(read));
  EXPECT_EQ(fn_ReleaseTxSduBufferpool(512, false), 1u);
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), poolFull);
  EXPECT_EQ(rlcWord(kRlcDlReturnRefused) - refused, 0u);
}

// A control block's depth, base or write index overwritten (core 2 can write every word of
// it): the next put is refused with its line and counted and writes nothing anywhere, the
// release empties the queue by upcore's own copy (no endless walk for a depth of 3, nothing
// read through a wild base), every queued buffer back in the pool; the bearer's next set-up
// works again.
TEST_F(DlQueueTest, AnOverwrittenControlBlockIsNotFollowed) {
  struct Damage {
    const char* what;
    unsigned at;
    unsigned bytes;
    std::uint64_t value;
  };
  const Damage cases[] = {
      {"depth 3", kMent, 4, 3},
      {"depth 0", kMent, 4, 0},
      {"depth larger", kMent, 4, 4096},
      {"base wild", kBase, 8, 0x10},
      {"base of another queue", kBase, 8, 0},  // filled in below
      {"write index 1.4 MB on", kInpo, 4, 70000},
      {"write index one on", kInpo, 4, 3},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    lines_.clear();
    resetRateLimits();
    const std::uint32_t refused = rlcWord(kRlcDlReturnRefused), damaged = rlcWord(kRlcDlQueueControlRefused);
    const std::uint32_t poolFull = poolFreeCount(rlc_sdu_pool);
    unsigned char* q = dlAttach(7, 8, 2);
    unsigned char* other = dlAttach(8, 8, 2);
    ASSERT_NE(q, nullptr);
    auto p = pdu(30);
    ASSERT_EQ(dlPutDrb(q, 8, true, false, 0, 30, p.data()), 0);
    ASSERT_EQ(dlPutDrb(other, 8, true, false, 0, 30, p.data()), 0);
    ASSERT_EQ(dlPutDrb(q, 8, true, false, 1, 30, p.data()), 0);
    const std::uint64_t value = d.at == kBase && d.value == 0 ? toAddr(other + 56) : d.value;
    if (d.bytes == 4) storeBe32(q + d.at, static_cast<std::uint32_t>(value));
    else storeBe64(q + d.at, value);
    const std::vector<unsigned char> before(gptrShmDlSDURQ_C1_C2, gptrShmDlSDURQ_C1_C2 + kDlBlockBytes);
    EXPECT_EQ(dlPutDrb(q, 8, true, false, 2, 30, p.data()), -1);
    EXPECT_EQ(dlPutSrb(q, 30, p.data()), -1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), gptrShmDlSDURQ_C1_C2)) << "a refused put wrote into the block";
    EXPECT_EQ(linesWith("control block overwritten", "not used"), 2u);
    EXPECT_EQ(rlcWord(kRlcDlQueueControlRefused) - damaged, 2u);
    EXPECT_TRUE(dlEmpty(q, false, 7));
    EXPECT_EQ(linesWith("control block overwritten", "emptied by upcore's own copy"), 1u);
    EXPECT_EQ(loadBe64(other + 56 + kSduBuf) != 0, true) << "the other queue's PDU stays";
    EXPECT_TRUE(dlEmpty(other, false, 8));
    EXPECT_EQ(poolFreeCount(rlc_sdu_pool), poolFull) << "a queued buffer was not taken back";
    EXPECT_EQ(rlcWord(kRlcDlReturnRefused) - refused, 0u);
    // The bearer set up again.
    q = dlAttach(7, 8, 2);
    EXPECT_EQ(dlPutDrb(q, 8, true, false, 0, 30, p.data()), 0);
    EXPECT_TRUE(dlEmpty(q, false, 7));
    EXPECT_EQ(poolFreeCount(rlc_sdu_pool), poolFull);
  }
}

}  // namespace

// The start-up after an earlier upcore: every queue that earlier start attached, of each kind
// (SRB1, SRB2, each QCI, both areas of QCI 1/5/9), on the first and the last UE index, is
// emptied (its buffers the pool's again, its indexes and byte counts 0, idle) and every in-use
// byte cleared and counted. What an area never attached holds (a control block another
// depth's, or one whose elements lie elsewhere) is no buffer of the pool: left as it is; so is
// a queue whose write index lies outside its elements (said and counted, never walked). A
// queue core 2 is still discarding is left queued with its lines naming its kind and UE.
TEST_F(DlQueueTest, TheStartUpEmptiesEveryQueueAnEarlierStartAttachedAndClearsItsMarks) {
  struct Queue {
    std::uint16_t qci;
    std::uint8_t rb;
  };
  std::vector<Queue> all = {{0, 1}, {0, 2}};
  for (std::uint16_t qci = 1; qci <= 9; ++qci) {
    all.push_back({qci, static_cast<std::uint8_t>(qci + 2)});
    if (kQciTable[qci].twoBearers) all.push_back({qci, static_cast<std::uint8_t>(qci + 3)});
  }
  const std::uint32_t poolFull = poolFreeCount(rlc_sdu_pool);
  auto p = pdu(40);
  std::vector<unsigned char*> attached;
  for (std::uint16_t ue : {0, 63}) {
    for (const Queue& k : all) {
      unsigned char* q = dlAttach(ue, k.qci, k.rb);
      ASSERT_NE(q, nullptr);
      ASSERT_EQ(k.qci == 0 ? dlPutSrb(q, 40, p.data()) : dlPutDrb(q, k.qci, false, false, 1, 40, p.data()), 0);
      attached.push_back(q);
    }
  }
  ASSERT_EQ(poolFreeCount(rlc_sdu_pool), poolFull - 28);
  // UE 31: an area never attached, every byte of it 0xAB but its in-use bytes.
  unsigned char* junk = gptrShmDlSDURQ_C1_C2 + 31 * kDlUeAreaBytes;
  std::memset(junk, 0xAB, kDlUeAreaBytes);
  std::vector<unsigned char> junkBefore(junk, junk + kDlUeAreaBytes);
  // UE 40: QCI 9 and QCI 8 queues of their own depth whose elements lie elsewhere, a QCI 2
  // queue of its own elements but another depth, and QCI 4 and 6 queues of their own depth and
  // elements whose write index lies outside them (far beyond, at the depth: a walk to it would
  // never end), each naming a buffer of the pool.
  unsigned char* stray = alloc_fixed_size_buf(rlc_sdu_pool);
  ASSERT_NE(stray, nullptr);
  unsigned char* area40 = gptrShmDlSDURQ_C1_C2 + 40 * kDlUeAreaBytes;
  struct Foreign {
    unsigned char* q;
    std::uint32_t depth;
    unsigned char* elements;
    std::uint32_t written;
  };
  const Foreign foreign[] = {
      {area40 + kQciTable[9].dlOffset[0], 2048, area40 + kQciTable[9].dlOffset[0] + kControlBytes + kElementBytes, 1},
      {area40 + kQciTable[8].dlOffset[0], 2048, gptrShmDlSDURQ_C1_C2 + 41 * kDlUeAreaBytes + kQciTable[8].dlOffset[0] + kControlBytes, 1},
      {area40 + kQciTable[2].dlOffset[0], 1024, area40 + kQciTable[2].dlOffset[0] + kControlBytes, 1},
      {area40 + kQciTable[4].dlOffset[0], 1024, area40 + kQciTable[4].dlOffset[0] + kControlBytes, 70000},
      {area40 + kQciTable[6].dlOffset[0], 1024, area40 + kQciTable[6].dlOffset[0] + kControlBytes, 1024},
  };
  for (const Foreign& f : foreign) {
    storeBe32(f.q + kInpo, f.written);
    storeBe32(f.q + kMent, f.depth);
    storeBe64(f.q + kBase, toAddr(f.elements));
    storeBe32(f.q + kDiscard, kIdle);
    storeBe64(f.elements + kSduBuf, toAddr(stray));
  }
  // UE 5: SRB1, SRB2, the QCI 8 queue and QCI 5's second area being discarded by core 2; QCI 7
  // released while idle. Each signalling queue's line names it as one (none speaks of DRBs).
  unsigned char* srb1 = dlAttach(5, 0, 1);
  unsigned char* srb = dlAttach(5, 0, 2);
  unsigned char* qci8 = dlAttach(5, 8, 3);
  unsigned char* qci7 = dlAttach(5, 7, 4);
  ASSERT_NE(dlAttach(5, 5, 5), nullptr);
  unsigned char* second5 = dlAttach(5, 5, 6);
  ASSERT_EQ(second5, gptrShmDlSDURQ_C1_C2 + 5 * kDlUeAreaBytes + kQciTable[5].dlOffset[1]);
  ASSERT_EQ(dlPutDrb(second5, 5, false, false, 1, 40, p.data()), 0);
  octeon::storeBe32(second5 + kDiscard, 8);
  ASSERT_EQ(dlPutSrb(srb1, 40, p.data()), 0);
  ASSERT_EQ(dlPutSrb(srb, 40, p.data()), 0);
  ASSERT_EQ(dlPutDrb(qci8, 8, true, false, 1, 40, p.data()), 0);
  ASSERT_EQ(dlPutDrb(qci7, 7, true, false, 1, 40, p.data()), 0);
  octeon::storeBe32(srb1 + kDiscard, 9);
  octeon::storeBe32(srb + kDiscard, 6);
  octeon::storeBe32(qci8 + kDiscard, 7);
  octeon::storeBe32(qci7 + kDiscard, kIdleAtRelease);
  ASSERT_EQ(poolFreeCount(rlc_sdu_pool), poolFull - 34);
  // The bytes after the block's last UE area (the uplink block, made next) are no queue's.
  ASSERT_EQ(gptrShmUlPDURQ_C2_C1, gptrShmDlSDURQ_C1_C2 + kDlBlockBytes);
  std::memset(gptrShmUlPDURQ_C2_C1, 0xAB, kDlUeAreaBytes);
  resetRateLimits();
  lines_.clear();
  const std::uint32_t indexRefused = rlcWord(kRlcDlQueueIndexRefused);

  EXPECT_EQ(dlReclaimAll(), 20u) << "three QCIs of two areas on UEs 0, 63 and 31, QCI 5's two on UE 5";
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), poolFull - 5) << "all but the stray buffer and the four being discarded";
  for (std::size_t i = 0; i < attached.size(); ++i) {
    unsigned char* q = attached[i];
    const Queue& k = all[i % all.size()];
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>{static_cast<int>(i / all.size()), k.qci, k.rb}));
    EXPECT_EQ(word(q, kInpo), 0u);
    EXPECT_EQ(word(q, kOutp), 0u);
    EXPECT_EQ(word(q, kByteCountA), 0u);
    EXPECT_EQ(word(q, kByteCountB), 0u);
    EXPECT_EQ(word(q, kDiscard), kIdle);
    EXPECT_EQ(loadBe64(q + kControlBytes + kSduBuf), 0u) << "no element names its buffer any more";
    if (k.qci != 0 && kQciTable[k.qci].twoBearers) {
      EXPECT_EQ(q[dlQueueBytes(kQciTable[k.qci].dlDepth)], 0) << "its in-use byte";
    }
  }
  std::vector<unsigned char> junkAfter(junk, junk + kDlUeAreaBytes);
  for (unsigned qci : {1u, 5u, 9u}) {
    for (unsigned area : {0u, 1u}) {
      const std::uint32_t mark = kQciTable[qci].dlOffset[area] + dlQueueBytes(kQciTable[qci].dlDepth);
      EXPECT_EQ(junkAfter[mark], 0) << qci;
      junkAfter[mark] = 0xAB;
    }
  }
  EXPECT_TRUE(junkAfter == junkBefore) << "nothing of the never attached area but its in-use bytes";
  EXPECT_TRUE(std::all_of(gptrShmUlPDURQ_C2_C1, gptrShmUlPDURQ_C2_C1 + kDlUeAreaBytes, [](unsigned char b) { return b == 0xAB; }))
      << "nothing after the last UE area";
  for (const Foreign& f : foreign) {
    EXPECT_EQ(word(f.q, kInpo), f.written);
    EXPECT_EQ(loadBe64(f.elements + kSduBuf), toAddr(stray));
  }
  EXPECT_EQ(rlcWord(kRlcDlQueueIndexRefused) - indexRefused, 2u) << "the two write indexes outside their queues";
  char outside[2][160];
  for (unsigned i = 0; i < 2; ++i) {
    const Foreign& f = foreign[3 + i];
    std::snprintf(outside[i], sizeof outside[i], "DL SDU queue %p of UE 40: write index %u outside its %u elements: not emptied\n",
                  static_cast<void*>(f.q), f.written, f.depth);
  }
  EXPECT_EQ(word(srb1, kInpo), 1u);
  EXPECT_EQ(word(srb, kInpo), 1u);
  EXPECT_EQ(word(qci8, kInpo), 1u);
  EXPECT_EQ(word(qci7, kInpo), 0u) << "released while idle: emptied";
  EXPECT_EQ(lines_.all(), (std::vector<std::string>{
                              "DL SDU SRB Queue is not in sync between PDCP and RLC during Release  for UEID = 5\n",
                              "DL SDU SRB Queue else PQheadptr->_discard_n_outp = 9 \n",
                              "DL SDU SRB Queue is not in sync between PDCP and RLC during Release  for UEID = 5\n",
                              "DL SDU SRB Queue else PQheadptr->_discard_n_outp = 6 \n",
                              "DL SDU DRB Queue is not in sync between PDCP and RLC during Release  for UEID = 5\n",
                              "DL SDU DRB else Queue is  8 \n",
                              "DL SDU DRB Queue is not in sync between PDCP and RLC during Release  for UEID = 5\n",
                              "DL SDU DRB else Queue is  7 \n",
                              outside[0],
                              outside[1],
                          }));
  // Nothing is left claimed for the next start; every bearer of a QCI finds its two areas.
  EXPECT_EQ(dlReclaimAll(), 0u);
  EXPECT_NE(dlAttach(0, 9, 3), nullptr);
  EXPECT_NE(dlAttach(0, 9, 4), nullptr);
  // Without the block there is nothing to give back.
  unsigned char* block = gptrShmDlSDURQ_C1_C2;
  gptrShmDlSDURQ_C1_C2 = nullptr;
  EXPECT_EQ(dlReclaimAll(), 0u);
  gptrShmDlSDURQ_C1_C2 = block;
}
