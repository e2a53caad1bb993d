// PDCP database: claims and lookups, sequence numbers, header writers, releases.

#include "upcore/pdcp/tests/PdcpFixture.h"
#include "upcore/rlc/UlPduQueues.h"
#include "upcore/testing/HeapBytes.h"

#include <malloc.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace pdcptest;
using namespace upcore;

using sduq::kMaxSdu;

class PdcpDbTest : public PdcpFixture {};

TEST_F(PdcpDbTest, LookupAndClaimCauses) {
  PdcpUeDbInfo* u = nullptr;
  std::uint32_t cause = 99;
  EXPECT_EQ(fn_AllocateUeDbInfo(u, 63, cause), 0);
  EXPECT_EQ(cause, 0u);
  EXPECT_EQ(fn_AllocateUeDbInfo(u, 64, cause), -1);
  EXPECT_EQ(cause, 1u);
  setUpUe(5);
  EXPECT_EQ(fn_AllocateUeDbInfo(u, 5, cause), -1);
  EXPECT_EQ(cause, 5u);
  EXPECT_EQ(stat(kUeClaimInUse), 1u);
  struct Case {
    bool drb;
    std::uint8_t rb;
    std::uint32_t cause;
  } cases[] = {{false, 0, 2}, {false, 3, 2}, {false, 1, 0}, {true, 0, 2}, {true, 11, 2}, {true, 4, 4}};
  for (const auto& c : cases) {
    std::uint32_t got = 99;
    int r = 0;
    if (c.drb) {
      PdcpDrbDbInfo* d = nullptr;
      r = fn_GetPdcpDrbDbInfo(d, ue(5), c.rb, got);
    } else {
      PdcpSrbDbInfo* s = nullptr;
      r = fn_GetPdcpSrbDbInfo(s, ue(5), c.rb, got);
    }
    EXPECT_EQ(got, c.cause) << c.drb << " " << int(c.rb);
    EXPECT_EQ(r, c.cause == 0 ? 0 : -1);
  }
  // Claims at the ends of each range: DRB 10 is the last, SRB 2 the last (in use here).
  const struct {
    bool drb;
    std::uint8_t rb;
    std::uint32_t cause;
  } claims[] = {{true, 10, 0}, {true, 11, 2}, {true, 0, 2}, {false, 2, 5}, {false, 3, 2}, {false, 0, 2}};
  for (const auto& c : claims) {
    std::uint32_t got = 99;
    int r = 0;
    if (c.drb) {
      PdcpDrbDbInfo* d = nullptr;
      r = fn_AllocatePdcpDrbInfo(d, ue(5), c.rb, got);
      if (r == 0) {
        EXPECT_EQ(d, &drb(5, c.rb));
      }
    } else {
      PdcpSrbDbInfo* s = nullptr;
      r = fn_AllocatePdcpSrbInfo(s, ue(5), c.rb, got);
    }
    EXPECT_EQ(got, c.cause) << "claim " << c.drb << " " << int(c.rb);
    EXPECT_EQ(r, c.cause == 0 ? 0 : -1);
  }
  drb(5, 10).inUse = true;
  PdcpDrbDbInfo* last = nullptr;
  std::uint32_t found = 99;
  EXPECT_EQ(fn_GetPdcpDrbDbInfo(last, ue(5), 10, found), 0);
  EXPECT_EQ(last, &drb(5, 10));
  EXPECT_EQ(found, 0u);
  drb(5, 10).inUse = false;
  std::uint32_t untouched = 77;
  EXPECT_EQ(fn_GetPdcpUeDbInfo(u, 5, untouched), 0);
  EXPECT_EQ(untouched, 77u) << "a successful UE lookup leaves the cause alone";
}

TEST_F(PdcpDbTest, SequenceNumbersWrap) {
  PdcpSnCounters s;
  s.Maximum_PDCP_SN = 31;
  s.maxHfn = 0x7FFFFFF;
  s.Next_PDCP_TX_SN = 31;
  s.TX_HFN = 4;
  fn_increaseDlSeqNo(s);
  EXPECT_EQ(s.Next_PDCP_TX_SN, 0);
  EXPECT_EQ(s.TX_HFN, 5u);
  s.Next_PDCP_TX_SN = 31;
  s.TX_HFN = 0x7FFFFFF;
  fn_increaseDlSeqNo(s);
  EXPECT_EQ(s.TX_HFN, 0u);
  PdcpSnCounters u;
  u.Maximum_PDCP_SN = 4095;
  u.maxHfn = 0xFFFFF;
  u.RX_HFN = 7;
  fn_increaseUlSeqNo(u, 4095);
  EXPECT_EQ(u.Next_PDCP_RX_SN, 0);
  EXPECT_EQ(u.RX_HFN, 8u);
  std::uint8_t h[2];
  std::uint16_t n = 0;
  fn_makeRlcSdu12BitSn(0x0ABC, h, n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(h[0], 0x8A);
  EXPECT_EQ(h[1], 0xBC);
  n = 0;
  fn_makeRlcSdu7BitSn(0x45, h, n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(h[0], 0xC5);
  n = 0;
  fn_makeRlcSdu5BitSn(37, h, n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(h[0], 5);
}

// Both directions across the SN wrap and the HFN wrap: the last HFN is used before the count
// starts again at 0, and an SN below the maximum moves on without touching the HFN.
TEST_F(PdcpDbTest, CountsUseTheLastHfnBeforeWrappingToZero) {
  struct Case {
    const char* what;
    bool downlink;
    std::uint16_t maxSn;
    std::uint32_t maxHfn;
    std::uint16_t sn;  // the next DL SN, or the UL SN received
    std::uint32_t hfn;
    std::uint16_t nextSn;
    std::uint32_t nextHfn;
  } cases[] = {
      {"DL SN 31 in the last HFN but one", true, 31, 0x7FFFFFF, 31, 0x7FFFFFE, 0, 0x7FFFFFF},
      {"DL SN 31 in the last HFN", true, 31, 0x7FFFFFF, 31, 0x7FFFFFF, 0, 0},
      {"DL SN 4094", true, 4095, 0xFFFFF, 4094, 3, 4095, 3},
      {"UL SN 4095 in the last HFN but one", false, 4095, 0xFFFFF, 4095, 0xFFFFE, 0, 0xFFFFF},
      {"UL SN 4095 in the last HFN", false, 4095, 0xFFFFF, 4095, 0xFFFFF, 0, 0},
      {"UL SN 126 of 7 bits", false, 127, 0x1FFFFFF, 126, 9, 127, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdcpSnCounters s;
    s.Maximum_PDCP_SN = c.maxSn;
    s.maxHfn = c.maxHfn;
    if (c.downlink) {
      s.Next_PDCP_TX_SN = c.sn;
      s.TX_HFN = c.hfn;
      fn_increaseDlSeqNo(s);
      EXPECT_EQ(s.Next_PDCP_TX_SN, c.nextSn);
      EXPECT_EQ(s.TX_HFN, c.nextHfn);
    } else {
      s.RX_HFN = c.hfn;
      fn_increaseUlSeqNo(s, c.sn);
      EXPECT_EQ(s.Next_PDCP_RX_SN, c.nextSn);
      EXPECT_EQ(s.RX_HFN, c.nextHfn);
    }
  }
}

TEST_F(PdcpDbTest, ReleasingAUeFreesExactlyItsBearers) {
  upcoretest::BearerConf d3;
  d3.rbId = 3;
  d3.qci = 9;
  setUpUe(7, {d3});
  ASSERT_TRUE(drb(7, 3).inUse);
  unsigned char* area = upcore::gptrShmDlSDURQ_C1_C2 + 7ull * kDlUeAreaBytes + kQciTable[9].dlOffset[0];
  EXPECT_EQ(area[dlQueueBytes(2048)], 1);
  fn_ReleaseCallResource(7);
  EXPECT_FALSE(ue(7).inUse);
  EXPECT_FALSE(ue(7).srb[0].inUse);
  EXPECT_FALSE(drb(7, 3).inUse);
  EXPECT_FALSE(pst_ShmRlcMem[7].inUse);
  EXPECT_EQ(area[dlQueueBytes(2048)], 0);
  lines_.clear();
  fn_ReleaseCallResource(64);
  EXPECT_TRUE(lines_.all().empty());
}

// What a queue refuses it answers -1 for, with its line, and keeps nothing of: an SDU over
// 2,050 bytes, an uplink SDU whose HFN and SN the queue holds already, a queue whose ends
// disagree.
// A DRB's held SDUs released give every node back to the pool and leave the queue empty, its
// end marker no longer awaited.
TEST_F(PdcpDbTest, ReleasingTheHeldSdusGivesTheirNodesBack) {
  auto d = std::make_unique<PdcpDrbDbInfo>();
  d->endMarkerPending = true;
  const std::uint32_t free = poolFreeCount(pdcp_stQ_pool);
  const std::uint8_t x[4] = {1, 2, 3, 4};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(fn_FirstInputQueSdu(d->held, sizeof x, x), 0);
  ASSERT_EQ(poolFreeCount(pdcp_stQ_pool), free - 3);
  fn_RelQueSduPool(*d);
  EXPECT_EQ(poolFreeCount(pdcp_stQ_pool), free);
  EXPECT_EQ(d->held.head, nullptr);
  EXPECT_EQ(d->held.tail, nullptr);
  EXPECT_EQ(d->held.count, 0);
  EXPECT_FALSE(d->endMarkerPending);
}

TEST_F(PdcpDbTest, RefusedQueueInsertsFailAndKeepNothing) {
  const std::vector<std::uint8_t> data(kMaxSdu + 1, 0x5A);
  PdcpSduQueue held{};
  EXPECT_EQ(fn_FirstInputQueSdu(held, kMaxSdu, data.data()), 0);
  PdcpSduQueue ordered{};
  ASSERT_EQ(fn_RlcRxMiddleInputQue(ordered, 4, data.data(), 5, 1), 0);
  ASSERT_EQ(fn_RlcRxMiddleInputQue(ordered, 4, data.data(), 9, 1), 0);
  PdcpSduQueue broken{};
  broken.head = ordered.head;  // no tail
  PdcpSduQueue headless{};
  headless.tail = ordered.tail;  // no head
  PdcpSduQueue heldWithoutTail{};
  heldWithoutTail.head = held.head;
  PdcpSduQueue heldFull{};
  heldFull.count = sduq::kHeldLimit;  // as many held as a bearer may hold
  // Runs `insert` with every buffer of the storage pool taken, then gives them back.
  const auto withEmptyPool = [](const std::function<int()>& insert) {
    std::vector<unsigned char*> taken;
    for (unsigned char* b = alloc_fixed_size_buf(pdcp_stQ_pool); b != nullptr; b = alloc_fixed_size_buf(pdcp_stQ_pool)) {
      taken.push_back(b);
    }
    int r = insert();
    for (unsigned char* b : taken) free_fixed_size_buf(pdcp_stQ_pool, b);
    return r;
  };
  const char* const kNoBuffer = "Can't allocate Data Buffer from PDCP STORAGE QUEUE POOL";
  struct Case {
    const char* what;
    std::function<int()> insert;
    const PdcpSduQueue* queue;
    int count;
    const char* line;
  } cases[] = {
      {"an SDU of 2,051 bytes", [&] { return fn_FirstInputQueSdu(held, kMaxSdu + 1, data.data()); }, &held, 1,
       "Data Size is over MAX_PDCP_DATA_SIZE "},
      {"an append of 2,051 bytes", [&] { return fn_FirstInputQue(ordered, kMaxSdu + 1, data.data(), 11, 1); }, &ordered, 2,
       "Data Size is over MAX_PDCP_DATA_SIZE"},
      {"an uplink SDU of 2,051 bytes", [&] { return fn_RlcRxMiddleInputQue(ordered, kMaxSdu + 1, data.data(), 7, 1); }, &ordered,
       2, "Data Size is over MAX_PDCP_DATA_SIZE"},
      {"HFN 1 SN 5 again", [&] { return fn_RlcRxMiddleInputQue(ordered, 4, data.data(), 5, 1); }, &ordered, 2,
       " Added Data is the same Sequence Number HFN = 1  SN = 5 \n"},
      {"a queue with a head and no tail", [&] { return fn_RlcRxMiddleInputQue(broken, 4, data.data(), 7, 1); }, &broken, 0,
       nullptr},
      {"an append to a queue with a tail and no head", [&] { return fn_FirstInputQue(headless, 4, data.data(), 7, 1); },
       &headless, 0, "Que Status is not Proper"},
      {"an uplink SDU to a queue with a tail and no head", [&] { return fn_RlcRxMiddleInputQue(headless, 4, data.data(), 7, 1); },
       &headless, 0, nullptr},
      {"an append to a queue with a head and no tail", [&] { return fn_FirstInputQue(broken, 4, data.data(), 7, 1); }, &broken,
       0, "Que Status is not Proper"},
      {"a held SDU behind a head without tail", [&] { return fn_FirstInputQueSdu(heldWithoutTail, 4, data.data()); },
       &heldWithoutTail, 0, "Que Status is not Proper "},
      {"a held SDU beyond the limit", [&] { return fn_FirstInputQueSdu(heldFull, 4, data.data()); }, &heldFull,
       sduq::kHeldLimit, "The Pdcp SDU Buffer is overflow!! Discarded."},
      {"a held SDU with the pool empty", [&] { return withEmptyPool([&] { return fn_FirstInputQueSdu(held, 4, data.data()); }); },
       &held, 1, kNoBuffer},
      {"an uplink SDU with the pool empty",
       [&] { return withEmptyPool([&] { return fn_RlcRxMiddleInputQue(ordered, 4, data.data(), 7, 1); }); }, &ordered, 2,
       kNoBuffer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t free = poolFreeCount(pdcp_stQ_pool);
    lines_.clear();
    EXPECT_EQ(c.insert(), -1);
    EXPECT_EQ(c.queue->count, c.count);
    EXPECT_EQ(poolFreeCount(pdcp_stQ_pool), free) << "the node is given back";
    if (c.line != nullptr) {
      EXPECT_EQ(lines_.count(c.line), 1u);
    }
  }
  fn_RelQuePool(held);
  fn_RelQuePool(ordered);
}

// An uplink SDU takes its place by HFN and SN: at the tail, at the head, in the middle.
// Whatever leaves a queue gives its node back to the pool: the tail taken from behind, the
// whole queue released; a queue released whole is empty even when its count said more.
TEST_F(PdcpDbTest, NodesLeavingAQueueGoBackToThePool) {
  const std::uint32_t free = poolFreeCount(pdcp_stQ_pool);
  PdcpSduQueue q;
  std::uint8_t x[4] = {1, 2, 3, 4};
  for (std::uint16_t sn = 0; sn < 3; ++sn) ASSERT_EQ(fn_FirstInputQue(q, 4, x, sn, 0), 0);
  ASSERT_EQ(poolFreeCount(pdcp_stQ_pool), free - 3);
  ASSERT_EQ(removeTail(q), 0);
  EXPECT_EQ(q.count, 2);
  EXPECT_EQ(nodeSn(q.tail), 1);
  EXPECT_EQ(poolFreeCount(pdcp_stQ_pool), free - 2);
  q.tail = nullptr;  // a tail lost and a count that says more than the nodes
  q.count = 7;
  releaseWholeQueue(q);
  EXPECT_EQ(q.head, nullptr);
  EXPECT_EQ(q.tail, nullptr);
  EXPECT_EQ(q.count, 0);
  EXPECT_EQ(poolFreeCount(pdcp_stQ_pool), free);
  EXPECT_EQ(fn_FirstInputQue(q, 4, x, 9, 0), 0) << "the emptied queue takes nodes again";
  releaseWholeQueue(q);
}

TEST_F(PdcpDbTest, OrderedInsertsTakeTheirPlace) {
  std::uint8_t sdu[1] = {1};
  PdcpSduQueue q{};
  for (std::uint16_t sn : {5, 9, 3, 7}) EXPECT_EQ(fn_RlcRxMiddleInputQue(q, 1, sdu, sn, 1), 0) << sn;
  EXPECT_EQ(fn_RlcRxMiddleInputQue(q, 1, sdu, 4000, 0), 0) << "an older HFN goes first";
  std::vector<std::uint16_t> sns;
  for (const unsigned char* n = q.head; n != nullptr; n = nodeNext(n)) sns.push_back(nodeSn(n));
  EXPECT_EQ(sns, (std::vector<std::uint16_t>{4000, 3, 5, 7, 9}));
  EXPECT_EQ(q.count, 5);
  fn_RelQuePool(q);
}

// Only an SDU of the same HFN and SN is a duplicate: one whose SN an SDU of an older HFN holds
// takes its place in COUNT order past it (HFN 6 SN 10 after HFN 5 SN 10).
TEST_F(PdcpDbTest, AnSnHeldInAnotherHfnIsNoDuplicate) {
  std::uint8_t sdu[1] = {1};
  PdcpSduQueue q{};
  const std::pair<std::uint32_t, std::uint16_t> inserts[] = {{5, 10}, {6, 20}, {6, 5}, {6, 10}};
  for (const auto& [hfn, sn] : inserts) EXPECT_EQ(fn_RlcRxMiddleInputQue(q, 1, sdu, sn, hfn), 0) << hfn << " " << sn;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> order;
  for (const unsigned char* n = q.head; n != nullptr; n = nodeNext(n)) order.emplace_back(nodeHfn(n), nodeSn(n));
  EXPECT_EQ(order, (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{5, 10}, {6, 5}, {6, 10}, {6, 20}}));
  fn_RelQuePool(q);
}

// The header check before an insert: what it refuses, with its line, and the tail it repairs.
TEST_F(PdcpDbTest, QueueHeaderCheckRefusesWhatItCannotRepair) {
  std::uint8_t sdu[4] = {1, 2, 3, 4};
  PdcpSduQueue two{};
  ASSERT_EQ(fn_FirstInputQue(two, 4, sdu, 1, 1), 0);
  ASSERT_EQ(fn_FirstInputQue(two, 4, sdu, 2, 1), 0);
  struct Case {
    const char* what;
    PdcpSduQueue q;
    int result;
    const char* line;
  } cases[] = {
      {"empty", PdcpSduQueue{}, 0, nullptr},
      {"no ends but a count", PdcpSduQueue{nullptr, nullptr, 3}, -1, "Q Pointer is not apropriate "},
      {"a tail with a successor and no head", PdcpSduQueue{nullptr, two.head, 0}, -1, "Que Head is NULL"},
      {"a tail and a count but no head", PdcpSduQueue{nullptr, two.tail, 2}, -1, "Q Pointer is not apropriate "},
      {"a tail with a successor", PdcpSduQueue{two.head, two.head, 2}, 0, nullptr},
      {"a count above the nodes", PdcpSduQueue{two.head, two.head, 3}, -1, "Que Counter is not matched"},
      {"a count below the nodes", PdcpSduQueue{two.head, two.head, 1}, -1, "Link Counter is Over the Counter"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines_.clear();
    EXPECT_EQ(fn_checkQueStatus(c.q), c.result);
    if (c.line != nullptr) {
      EXPECT_EQ(lines_.count(c.line), 1u);
    }
  }
  EXPECT_EQ(cases[3].q.tail, two.tail) << "a queue refused keeps its tail";
  EXPECT_EQ(cases[4].q.tail, two.tail) << "the tail is moved to the last node";
  // The repaired queue takes its next node at its end.
  PdcpSduQueue& repaired = cases[4].q;
  ASSERT_EQ(fn_FirstInputQue(repaired, 4, sdu, 3, 1), 0);
  std::vector<std::uint16_t> sns;
  for (const unsigned char* n = repaired.head; n != nullptr; n = nodeNext(n)) sns.push_back(nodeSn(n));
  EXPECT_EQ(sns, (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(repaired.count, 3);
  fn_RelQuePool(repaired);
}

// The tail moved to the last node is a debugging line: printed at log level 2, not below.
TEST_F(PdcpDbTest, ATailRepairIsPrintedAtLogLevel2Only) {
  std::uint8_t sdu[4] = {1, 2, 3, 4};
  PdcpSduQueue two{};
  ASSERT_EQ(fn_FirstInputQue(two, 4, sdu, 1, 1), 0);
  ASSERT_EQ(fn_FirstInputQue(two, 4, sdu, 2, 1), 0);
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    pdcpLogLevel = level;
    PdcpSduQueue q{two.head, two.head, 2};
    lines_.clear();
    EXPECT_EQ(fn_checkQueStatus(q), 0);
    EXPECT_EQ(q.tail, two.tail);
    EXPECT_EQ(lines_.count("Que End Point is not appropriate"), level == 2 ? 1u : 0u);
  }
  pdcpLogLevel = 0;
  fn_RelQuePool(two);
}

// An ordered insert walks at most 2,048 nodes: a place behind them is refused, the node given back.
TEST_F(PdcpDbTest, AnOrderedInsertWalksAtMost2048Nodes) {
  std::uint8_t sdu[1] = {1};
  PdcpSduQueue q{};
  for (std::uint16_t i = 0; i < 2048; ++i) ASSERT_EQ(fn_FirstInputQue(q, 1, sdu, static_cast<std::uint16_t>(2 * i), 1), 0);
  ASSERT_EQ(fn_FirstInputQue(q, 1, sdu, 0, 2), 0);   // the 2,049th node
  ASSERT_EQ(fn_FirstInputQue(q, 1, sdu, 10, 2), 0);  // the tail
  const std::uint32_t free = poolFreeCount(pdcp_stQ_pool);
  EXPECT_EQ(fn_RlcRxMiddleInputQue(q, 1, sdu, 4095, 1), -1) << "its place is before the 2,049th node";
  EXPECT_EQ(q.count, 2050);
  EXPECT_EQ(poolFreeCount(pdcp_stQ_pool), free);
  EXPECT_EQ(fn_RlcRxMiddleInputQue(q, 1, sdu, 4093, 1), 0) << "a place among the first 2,048";
  releaseWholeQueue(q);
}

// A UE's release empties its DRB's queues, one beyond 2,048 nodes and the held SDUs a target
// kept, and gives every node back.
TEST_F(PdcpDbTest, ReleaseEmptiesQueuesBeyond2048Nodes) {
  upcoretest::BearerConf d;
  setUpUe(8, {d});
  std::uint32_t before = poolFreeCount(pdcp_stQ_pool);
  std::uint8_t sdu[4] = {1, 2, 3, 4};
  for (int i = 0; i < 2500; ++i) ASSERT_EQ(fn_FirstInputQue(drb(8, 1).stRlcRxQue, 4, sdu, 1, 1), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(fn_FirstInputQueSdu(drb(8, 1).held, sizeof sdu, sdu), 0);
  PdcpSduQueue q = drb(8, 1).stRlcRxQue;
  fn_RelQuePool(q);
  EXPECT_EQ(q.count, 452) << "one call removes 2,048";
  drb(8, 1).stRlcRxQue = q;
  fn_ReleaseCallResource(8);
  EXPECT_EQ(poolFreeCount(pdcp_stQ_pool), before) << "release gives every node back";
}

// The pools core 2 shares hold buffers of the sizes it writes into (an RLC SDU of 2,100 bytes,
// an RLC PDU of 9,422, a stored SDU's node of 2,084) and as many as they were made for.
TEST_F(PdcpDbTest, ThePoolsHoldBuffersOfTheSizesCore2Writes) {
  struct Row {
    const char* what;
    const unsigned char* pool;
    std::uint32_t size, count;
  } rows[] = {
      {"RLC SDU", rlc_sdu_pool, 2100, 400},
      {"RLC PDU", rlc_pdu_pool, 9422, 100},
      {"PDCP storage", pdcp_stQ_pool, 2084, 3000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(loadBe32(r.pool + pool::kBufferSize), r.size);
    EXPECT_EQ(loadBe32(r.pool + pool::kTotal), r.count);
  }
}

TEST_F(PdcpDbTest, SecondStartFindsThePools) {
  unsigned char* stq = pdcp_stQ_pool;
  unsigned char* b = alloc_fixed_size_buf(stq);
  ASSERT_NE(b, nullptr);
  std::uint32_t freeBefore = poolFreeCount(stq);
  lines_.clear();
  pdcp_main();
  EXPECT_EQ(pdcp_stQ_pool, stq);
  EXPECT_EQ(poolFreeCount(stq), freeBefore);
  EXPECT_FALSE(lines_.has("RLC SDU POOL CREATION SUCCESSFUL"));
}

// The buffers the main task kept from core 2's returns belong to the start that kept them: a
// new start (its pool may be a new one at the same address) forgets them, and its first
// downlink buffer comes from its pool.
TEST_F(PdcpDbTest, ANewStartForgetsTheSduBuffersAnEarlierOneKept) {
  unsigned char* ring = gptrrlc_sdu_buffpool_free;
  ASSERT_NE(ring, nullptr);
  const std::uint32_t write = loadBe32(ring);
  for (std::uint32_t i = 0; i < 2; ++i) {
    storeBe64(ring + 8 + 8 * ((write + i) % dlq::kSduFreeEntries), toAddr(alloc_fixed_size_buf(rlc_sdu_pool)));
  }
  ASSERT_TRUE(startHandedSduRecord());  // the two as core 2's (as a start finds them)
  storeBe32(ring, write + 2);
  EXPECT_EQ(fn_ReleaseTxSduBufferpool(512, true), 2u);
  ASSERT_EQ(dlSduBuffersKept(), 2u);
  pdcp_main();
  EXPECT_EQ(dlSduBuffersKept(), 0u);
}

// A start over a database that still holds bearers with ROHC instances gives those back: one
// compressor alone holds more than 2 KiB, eight kept would be 16 KiB.
TEST_F(PdcpDbTest, ASecondStartGivesBackTheRohcInstances) {
  upcoretest::BearerConf compressed;
  compressed.headerCompression = 1;
  for (std::uint16_t u = 0; u < 8; ++u) {
    setUpUe(u, {compressed});
    ASSERT_NE(drb(u, 1).compressor, nullptr);
  }
  const auto held = upcoretest::heapBytesInUse;
  const long long before = held();
  pdcp_main();
  EXPECT_GT(before - held(), 16 * 1024);
  EXPECT_EQ(drb(0, 1).compressor, nullptr);
}

// The shared blocks outlive upcore: a UE index whose two QCI 9 bearers an earlier upcore held
// (it ended without releasing them, a PDU still queued towards core 2) serves two new QCI 9
// bearers after the next start, and the queued buffer is back in its pool.
TEST_F(PdcpDbTest, ANewStartGivesBackTheQueuesAnEarlierStartLeftClaimed) {
  upcoretest::BearerConf first, second;
  first.rbId = 3;
  second.rbId = 4;
  setUpUe(7, {first, second});
  ASSERT_TRUE(drb(7, 3).inUse && drb(7, 4).inUse);
  const std::uint32_t dlFree = poolFreeCount(rlc_sdu_pool);
  const std::uint8_t pdu[3] = {1, 2, 3};
  ASSERT_EQ(dlPutDrb(drb(7, 3).dlQueue, 9, false, false, 0, 3, pdu), 0);
  ASSERT_EQ(poolFreeCount(rlc_sdu_pool), dlFree - 1);
  unsigned char* dl = gptrShmDlSDURQ_C1_C2 + 7ull * kDlUeAreaBytes;
  unsigned char* ul = gptrShmUlPDURQ_C2_C1 + 7ull * kUlUeAreaBytes;
  const std::uint32_t dlMark = dlQueueBytes(2048);
  for (unsigned area : {0, 1}) {
    EXPECT_EQ(dl[kQciTable[9].dlOffset[area] + dlMark], 1) << area;
    EXPECT_EQ(ul[kQciTable[9].ulOffset[area] + ulq::kQueueBytes], 1) << area;
  }

  lines_.clear();
  pdcp_main();  // the next upcore's start: its own databases are empty, the blocks are found
  EXPECT_TRUE(lines_.has("bearer queues of an earlier start given back: 2 downlink, 2 uplink\n"));
  for (unsigned area : {0, 1}) {
    EXPECT_EQ(dl[kQciTable[9].dlOffset[area] + dlMark], 0) << area;
    EXPECT_EQ(ul[kQciTable[9].ulOffset[area] + ulq::kQueueBytes], 0) << area;
  }
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), dlFree) << "the queued PDU's buffer is the pool's again";
  setUpUe(7, {first, second});
  EXPECT_TRUE(drb(7, 3).inUse);
  EXPECT_TRUE(drb(7, 4).inUse) << "the second QCI 9 bearer finds a free area";
  // And at the start after that: without the give-back, the third start's bearers were the
  // first refused (each start's bearers took one of the two areas).
  pdcp_main();
  setUpUe(7, {first, second});
  EXPECT_TRUE(drb(7, 3).inUse);
  EXPECT_TRUE(drb(7, 4).inUse);
}

// The start's give-back line counts each direction's queues apart, and a start that finds
// nothing claimed prints none: an earlier start's in-use marks of UE 9's first QCI 5 areas.
TEST_F(PdcpDbTest, TheGiveBackLineCountsEachDirectionAndOnlyWhenThereIsOne) {
  unsigned char* dlMark = gptrShmDlSDURQ_C1_C2 + 9ull * kDlUeAreaBytes + kQciTable[5].dlOffset[0] + dlQueueBytes(kQciTable[5].dlDepth);
  unsigned char* ulMark = gptrShmUlPDURQ_C2_C1 + 9ull * kUlUeAreaBytes + kQciTable[5].ulOffset[0] + ulq::kQueueBytes;
  struct Row {
    const char* what;
    bool dl, ul;
    std::vector<std::string> lines;
  } rows[] = {
      {"nothing claimed", false, false, {}},
      {"an uplink queue alone", false, true, {"bearer queues of an earlier start given back: 0 downlink, 1 uplink\n"}},
      {"a downlink queue alone", true, false, {"bearer queues of an earlier start given back: 1 downlink, 0 uplink\n"}},
      {"one of each", true, true, {"bearer queues of an earlier start given back: 1 downlink, 1 uplink\n"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    *dlMark = r.dl ? 1 : 0;
    *ulMark = r.ul ? 1 : 0;
    lines_.clear();
    pdcp_main();
    std::vector<std::string> given;
    for (const std::string& l : lines_.all()) {
      if (l.rfind("bearer queues of an earlier start", 0) == 0) given.push_back(l);
    }
    EXPECT_EQ(given, r.lines);
    EXPECT_EQ(*dlMark, 0);
    EXPECT_EQ(*ulMark, 0);
  }
}

}  // namespace
