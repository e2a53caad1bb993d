// The per-tick passes: distances to the control words, re-establishment, reordering expiry,
// confirmations, slots core 2 left without a buffer, releases and buffer returns.

#include "upcore/rlc/tests/RlcFixture.h"
#include "upcore/main/QciTable.h"
#include "upcore/rlc/UlPduQueues.h"

#include <algorithm>
#include <future>
#include <thread>

namespace {

using namespace rlctest;
using upcoretest::makeRlcPdu;
using upcoretest::RlcFormat;
using upcoretest::sdu;
using namespace upcore::ulq;

class TickTest : public RlcFixture {};

TEST(RlcDistance, Table) {
  struct Case {
    std::uint16_t target, vrR;
    std::uint32_t modulus;
    bool fullWrap;
    std::uint32_t count;
  } cases[] = {{5, 5, 1024, false, 0}, {3, 1020, 1024, false, 7}, {2, 30, 32, true, 4},
               {7, 7, 32, true, 32},   {900, 100, 1024, false, 800}};
  for (const auto& c : cases) EXPECT_EQ(upcore::rlcDistance(c.target, c.vrR, c.modulus, c.fullWrap), c.count) << c.target;
}

TEST_F(TickTest, InSequenceEdgeAcrossTheWrap) {
  setUpUe(0);
  unsigned char* q = addDrb(0, 1, 0, 0, 9);
  auto& b = upcore::pst_ShmRlcMem[0].drb[0];
  b.VR_R = 1020;
  upcore::storeBe32(q + kOutp, 1020);
  upcore::storeBe32(q + kInpo, 1020);
  for (std::uint16_t sn : {1020, 1021, 1022, 1023, 0, 1, 2}) post(q, sn, makeRlcPdu(RlcFormat::kAm, sn, 0, {sdu(10, 1)}));
  tick(q, 1020);
  EXPECT_TRUE(upper_.sdus.empty()) << "edge at the next expected SN: nothing is read";
  tick(q, 3);
  EXPECT_EQ(upper_.sdus.size(), 7u);
  EXPECT_EQ(b.VR_R, 3);
}

TEST_F(TickTest, ReorderingExpiryConsumesSlotsAcrossGaps) {
  setUpUe(1);
  unsigned char* q = addDrb(1, 1, 1, 0, 1);
  auto& b = upcore::pst_ShmRlcMem[1].drb[0];
  b.VR_R = 30;
  upcore::storeBe32(q + kOutp, 30);
  post(q, 30, makeRlcPdu(RlcFormat::kUm5, 30, 0, {sdu(10, 1)}));
  post(q, 1, makeRlcPdu(RlcFormat::kUm5, 1, 0, {sdu(11, 2)}));  // 31 and 0 missing
  core2_.setReorderExpiry(q, 2);
  upcore::fn_Rlc_Reassembly_Self_ULNotify();
  EXPECT_EQ(upper_.sdus.size(), 2u);
  EXPECT_EQ(upcore::loadBe32(q + kReorderExpiry), kNone);
  EXPECT_EQ(upcore::loadBe32(q + kOutp), 2u);
}

TEST_F(TickTest, ReEstablishmentDrainsThenResets) {
  setUpUe(2);
  unsigned char* q = addSrb(2, 1);
  auto& b = upcore::pst_ShmRlcMem[2].srb[0];
  post(q, 0, makeRlcPdu(RlcFormat::kAm, 0, 0, {sdu(10, 1)}));
  post(q, 1, makeRlcPdu(RlcFormat::kAm, 1, 1, {sdu(10, 2)}));  // a partial left held
  core2_.setReEstablish(q, 2);
  upcore::fn_Rlc_Reassembly_Self_ULNotify();
  EXPECT_EQ(upper_.sdus.size(), 1u);
  EXPECT_EQ(b.VR_R, 0);
  EXPECT_EQ(b.sdu_tq._inpo, b.sdu_tq._outp);
  EXPECT_EQ(upcore::loadBe32(q + kReEst), kNone);
  EXPECT_EQ(upcore::loadBe32(q + kInpo), 0u);
  // Target equal to the next expected SN: nothing drained, still reset.
  b.VR_R = 5;
  core2_.setReEstablish(q, 5);
  upcore::fn_Rlc_Reassembly_Self_ULNotify();
  EXPECT_EQ(b.VR_R, 0);
  EXPECT_EQ(upcore::loadBe32(q + kReEst), kNone);
}

// A slot whose buffer the pool never handed out is not read (its address is not to be
// trusted): nothing goes up, the slot is passed over so the next PDU is taken, and the line
// names the read: the in-sequence take, or the draining takes of re-establishment and
// reordering expiry.
TEST_F(TickTest, RefusedPduBufferLineFollowsTheTake) {
  struct Case {
    bool reEstablish;
    const char* line;
    std::uint32_t outpAfter;  // re-establishment resets the queue after its drain
  } cases[] = {{false, "RLC PDU free is FAILED", 1}, {true, "RLC PDU FREE FAILED", 0}};
  std::uint16_t u = 4;
  for (const auto& c : cases) {
    setUpUe(u);
    unsigned char* q = addSrb(u, 1);
    auto pdu = makeRlcPdu(RlcFormat::kAm, 0, 0, {sdu(10, 1)});
    post(q, 0, pdu);
    // The slot's buffer is replaced by one the pool never handed out.
    static unsigned char foreign[64];
    std::copy(pdu.bytes.begin(), pdu.bytes.end(), foreign);
    unsigned char* slot = upcore::toPtr(upcore::loadBe64(q + kBase)) + upcore::ulq::kPduBuf;
    upcore::storeBe64(slot, upcore::toAddr(foreign));
    lines_.clear();
    upper_.sdus.clear();
    if (c.reEstablish) {
      core2_.setReEstablish(q, 1);
      upcore::fn_Rlc_Reassembly_Self_ULNotify();
    } else {
      tick(q, 1);
    }
    EXPECT_EQ(lines_.count(c.line), 1u) << c.line;
    EXPECT_TRUE(upper_.sdus.empty()) << c.line;
    EXPECT_EQ(upcore::loadBe32(q + kOutp), c.outpAfter) << c.line;
    EXPECT_EQ(upcore::loadBe64(slot), 0u) << "the slot is cleared: " << c.line;
    // The bearer is not held up: the next PDU is taken and goes up.
    auto sn = static_cast<std::uint16_t>(c.outpAfter);
    post(q, sn, makeRlcPdu(RlcFormat::kAm, sn, 0, {sdu(12, 2)}));
    if (c.reEstablish) {
      core2_.setReEstablish(q, sn + 1);
      upcore::fn_Rlc_Reassembly_Self_ULNotify();
    } else {
      tick(q, 2);
    }
    EXPECT_EQ(upper_.sdus.size(), 1u) << c.line;
    ++u;
  }
}

TEST_F(TickTest, ConfirmWordGoesToPdcpOnceForAmOnly) {
  setUpUe(3);
  unsigned char* am = addDrb(3, 1, 0, 0, 9);
  unsigned char* um = addDrb(3, 2, 1, 1, 8);
  core2_.setConfirm(am, 0x00000107);
  core2_.setConfirm(um, 0x00000107);
  upcore::fn_Rlc_Reassembly_Self_Notify();
  ASSERT_EQ(upper_.confirms.size(), 1u);
  EXPECT_EQ(upper_.confirms[0], (Bytes{0, 3, 1, 1, 0x01, 0x07}));
  EXPECT_EQ(upcore::loadBe32(am + kConfirm), kNone);
  EXPECT_EQ(upcore::loadBe32(um + kConfirm), 0x107u);
  EXPECT_EQ(upper_.passes, (std::vector<std::uint16_t>{3}));
  upcore::fn_Rlc_Reassembly_Self_Notify();
  EXPECT_EQ(upper_.confirms.size(), 1u);
}

// The main task's pass does not wait behind a UE whose mutex the uplink task holds: the UE is
// passed (its confirm stays in the word) for eight passes in a row, the others are served; the
// ninth pass waits for the mutex and serves the UE.
TEST_F(TickTest, MainPassGoesOnPastAUeTheUplinkTaskHolds) {
  setUpUe(3);
  setUpUe(4);
  unsigned char* held = addDrb(3, 1, 0, 0, 9);
  unsigned char* free = addDrb(4, 1, 0, 0, 9);
  std::promise<void> locked, release;
  std::thread uplink([&] {
    upcore::UeLock hold(3);
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  for (unsigned pass = 0; pass < upcore::kMaxSkippedPasses; ++pass) {
    core2_.setConfirm(held, 0x10 + pass);
    core2_.setConfirm(free, 0x20 + pass);
    auto done = std::async(std::launch::async, [] { upcore::fn_Rlc_Reassembly_Self_Notify(); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << pass;
  }
  EXPECT_EQ(upcore::loadBe32(held + kConfirm), 0x17u);
  EXPECT_EQ(upper_.passes, std::vector<std::uint16_t>(upcore::kMaxSkippedPasses, 4));
  auto ninth = std::async(std::launch::async, [] { upcore::fn_Rlc_Reassembly_Self_Notify(); });
  release.set_value();
  uplink.join();
  ASSERT_EQ(ninth.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(upcore::loadBe32(held + kConfirm), kNone);
  EXPECT_EQ(std::count(upper_.confirms.begin(), upper_.confirms.end(), Bytes{0, 3, 1, 1, 0x00, 0x17}), 1);
  EXPECT_EQ(upper_.confirms.size(), upcore::kMaxSkippedPasses + 1u);
}

TEST_F(TickTest, SlotWithoutBufferIsSkippedAndCounted) {
  setUpUe(4);
  unsigned char* q = addDrb(4, 1, 0, 0, 9);
  core2_.postUlWithoutBuffer(q, 0, 10);
  post(q, 1, makeRlcPdu(RlcFormat::kAm, 1, 0, {sdu(10, 1)}));
  tick(q, 2);
  EXPECT_EQ(rlcWord(upcore::kRlcSlotWithoutBuffer), 1u);
  EXPECT_EQ(upper_.sdus.size(), 1u) << "the bearer is not held up";
  EXPECT_TRUE(lines_.has("[RLC_RM] uplink slot 0 skipped: no buffer\n"));
}

TEST_F(TickTest, TakePoliciesOnEmptyAndUnfilledSlots) {
  setUpUe(5);
  unsigned char* q = addDrb(5, 1, 0, 0, 9);
  upcore::UlWorkBuffer w;
  EXPECT_EQ(upcore::fn_get_all_genShmPDURQ(q, w), -2);
  EXPECT_EQ(upcore::fn_get_all_genShmPDURQ(q, w), -2);
  EXPECT_EQ(upcore::loadBe32(q + kEmptyCount), 2u);
  // A read until the expiry of an empty queue whose expiry slot lies elsewhere is empty too: it
  // does not pass the write index.
  core2_.setReorderExpiry(q, 5);
  EXPECT_EQ(upcore::fn_get_TmrExp_ShmPDURQ(q, w), -2);
  EXPECT_EQ(upcore::loadBe32(q + kOutp), 0u);
  EXPECT_EQ(upcore::loadBe32(q + kEmptyCount), 3u);
  upcore::storeBe32(q + kReorderExpiry, kNone);
  post(q, 1, makeRlcPdu(RlcFormat::kAm, 1, 0, {sdu(10, 1)}));  // slot 0 unfilled
  EXPECT_EQ(upcore::fn_genShmPDURQ(q, w), -4);
  EXPECT_EQ(upcore::loadBe32(q + kOutp), 0u);
  EXPECT_EQ(upcore::fn_get_all_genShmPDURQ(q, w), -1);
  EXPECT_EQ(upcore::loadBe32(q + kOutp), 1u);
  core2_.setReorderExpiry(q, 1);
  EXPECT_EQ(upcore::fn_get_TmrExp_ShmPDURQ(q, w), -2) << "the expiry slot counts as empty";
  EXPECT_EQ(upcore::loadBe32(q + kEmptyCount), 4u);
  EXPECT_EQ(upcore::fn_genShmPDURQ(q, w), 1);
  EXPECT_EQ(w.pduLen(), 12);
  // A slot flagged filled before core 2 moved its write index past it: an in-sequence take finds
  // the queue empty (counted), reads nothing and moves nothing.
  q[kFilled + 2] = 1;
  EXPECT_EQ(upcore::fn_genShmPDURQ(q, w), -2);
  EXPECT_EQ(upcore::loadBe32(q + kEmptyCount), 5u);
  EXPECT_EQ(upcore::loadBe32(q + kOutp), 2u);
  EXPECT_EQ(q[kFilled + 2], 1);
}

TEST_F(TickTest, ReleaseDrainsThroughTheDeferredRing) {
  setUpUe(6);
  unsigned char* q = addDrb(6, 1, 0, 0, 9);
  std::uint32_t before = upcore::poolFreeCount(upcore::rlc_pdu_pool);
  for (std::uint16_t sn = 0; sn < 3; ++sn) post(q, sn, makeRlcPdu(RlcFormat::kAm, sn, 0, {sdu(10, 1)}));
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_pdu_pool), before - 3);
  EXPECT_EQ(upcore::fn_RlcReleaseDRB(6, 1), 0);
  EXPECT_FALSE(upcore::pst_ShmRlcMem[6].drb[0].inUse);
  EXPECT_EQ(q[kQueueBytes], 0) << "QCI 9 area free again";
  EXPECT_EQ(upcore::fn_ReleaseRxPduBufferpool(), 3u);
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_pdu_pool), before);
}

// The start-up after an earlier upcore: every uplink queue of every kind (SRB1, SRB2, each
// QCI, both areas of QCI 1/5/9), on the first and the last UE index, is drained (the buffers
// core 2 left queued back in RLC_PDU_POOL, their slots' buffer words cleared) and reset (indexes,
// flags and the in-sequence edge 0, the control words none), its geometry kept as core 2 set it;
// every in-use byte of QCI 1/5/9 is cleared and counted, and no other byte. A queue whose
// indexes cannot be read is reset without being drained.
TEST_F(TickTest, TheStartUpDrainsAndResetsEveryQueueAndClearsItsMarks) {
  struct Queue {
    unsigned qci;  // 0: SRB
    unsigned which;  // SRB id, or the area of QCI 1/5/9
  };
  std::vector<Queue> all = {{0, 1}, {0, 2}};
  for (unsigned qci = 1; qci <= 9; ++qci) {
    all.push_back({qci, 0});
    if (upcore::kQciTable[qci].twoBearers) all.push_back({qci, 1});
  }
  auto queueOf = [&](unsigned ue, const Queue& k) {
    return k.qci == 0 ? core2_.ulSrbQueue(ue, k.which) : core2_.ulDrbQueue(ue, k.qci, k.which == 1);
  };
  const std::uint32_t poolFull = upcore::poolFreeCount(upcore::rlc_pdu_pool);
  // UE 0's queues of 32 slots, UE 63's of 1024 (the most a queue has), PDUs queued in each
  // across its wrap: three on UE 63, two about a slot core 2 left empty on UE 0.
  auto slotsOf = [](unsigned ue) { return ue == 0 ? 32u : kMaxSlots; };
  for (unsigned ue : {0u, 63u}) {
    const std::uint16_t last = static_cast<std::uint16_t>(slotsOf(ue) - 1);
    for (const Queue& k : all) {
      unsigned char* q = queueOf(ue, k);
      core2_.setUpUlQueue(q, slotsOf(ue));
      for (std::uint16_t sn : {static_cast<std::uint16_t>(last - 1), last, std::uint16_t{0}})
        if (ue != 0 || sn != last) post(q, sn, makeRlcPdu(RlcFormat::kAm, sn, 0, {sdu(10, 1)}));
      upcore::storeBe32(q + kOutp, last - 1u);
      q[kSecond + last] = 1;
      core2_.setVrR(q, last - 1u);
      core2_.setReEstablish(q, 5);
      core2_.setReorderExpiry(q, 6);
      core2_.setConfirm(q, 7);
      if (k.qci != 0 && upcore::kQciTable[k.qci].twoBearers) q[kQueueBytes] = 1;
    }
  }
  // UE 20: queues whose control block cannot be read, each with a PDU: QCI 6 with a write
  // index equal to its slot count, QCI 8 a read index so, QCI 7 with a count above 1024, QCI 3
  // without a slot address.
  unsigned char* badIndex = core2_.ulDrbQueue(20, 6);
  unsigned char* badOut = core2_.ulDrbQueue(20, 8);
  unsigned char* badCount = core2_.ulDrbQueue(20, 7);
  unsigned char* noBase = core2_.ulDrbQueue(20, 3);
  const std::vector<unsigned char*> unreadable = {badIndex, badOut, badCount, noBase};
  for (unsigned char* q : unreadable) {
    core2_.setUpUlQueue(q, 32);
    post(q, 0, makeRlcPdu(RlcFormat::kAm, 0, 0, {sdu(10, 4)}));
  }
  upcore::storeBe32(badIndex + kInpo, 32);
  upcore::storeBe32(badOut + kOutp, 32);
  // Beyond its 32 slots, a buffer word left from a queue of more: never read.
  unsigned char* stale = upcore::alloc_fixed_size_buf(upcore::rlc_pdu_pool);
  ASSERT_NE(stale, nullptr);
  upcore::storeBe64(badOut + kSlots + kSlotBytes * 32 + kPduBuf, upcore::toAddr(stale));
  upcore::storeBe32(badCount + kMent, 1025);
  upcore::storeBe64(noBase + kBase, 0);
  ASSERT_EQ(upcore::poolFreeCount(upcore::rlc_pdu_pool), poolFull - (2 + 3) * all.size() - 5);
  lines_.clear();

  EXPECT_EQ(upcore::ulReclaimAll(), 12u) << "three QCIs of two areas on UEs 0 and 63";
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_pdu_pool), poolFull - 5) << "all but those of the unreadable queues";
  EXPECT_EQ(upcore::fn_ReleaseRxPduBufferpool(), 0u) << "nothing left on the deferred ring";
  for (unsigned ue : {0u, 63u}) {
    for (const Queue& k : all) {
      unsigned char* q = queueOf(ue, k);
      SCOPED_TRACE(::testing::PrintToString(std::vector<unsigned>{ue, k.qci, k.which}));
      EXPECT_EQ(upcore::loadBe32(q + kInpo), 0u);
      EXPECT_EQ(upcore::loadBe32(q + kOutp), 0u);
      EXPECT_EQ(upcore::loadBe32(q + kVrR), 0u);
      for (unsigned at : {kConfirm, kReEst, kReorderExpiry}) EXPECT_EQ(upcore::loadBe32(q + at), kNone) << at;
      for (unsigned slot : {slotsOf(ue) - 2, slotsOf(ue) - 1, 0u}) {
        EXPECT_EQ(q[kFilled + slot], 0) << slot;
        EXPECT_EQ(q[kSecond + slot], 0) << slot;
        EXPECT_EQ(upcore::loadBe64(q + kSlots + kSlotBytes * slot + kPduBuf), 0u) << "slot " << slot << "'s buffer word";
      }
      EXPECT_EQ(upcore::loadBe32(q + kMent), slotsOf(ue));
      EXPECT_EQ(upcore::loadBe64(q + kBase), upcore::toAddr(q + kSlots));
      EXPECT_EQ(upcore::loadBe32(q + kEsiz), kSlotBytes);
      if (k.qci != 0 && upcore::kQciTable[k.qci].twoBearers) {
        EXPECT_EQ(q[kQueueBytes], 0) << "its in-use byte";
      }
    }
  }
  for (unsigned char* q : unreadable) {
    EXPECT_NE(upcore::loadBe64(q + kSlots + kPduBuf), 0u) << "not drained";
    EXPECT_EQ(upcore::loadBe32(q + kInpo), 0u) << "but reset";
    EXPECT_EQ(upcore::loadBe32(q + kOutp), 0u);
    EXPECT_EQ(q[kFilled], 0);
  }
  EXPECT_EQ(upcore::loadBe64(badOut + kSlots + kSlotBytes * 32 + kPduBuf), upcore::toAddr(stale));
  EXPECT_EQ(upcore::loadBe32(badCount + kMent), 1025u);
  EXPECT_TRUE(lines_.all().empty()) << ::testing::PrintToString(lines_.all());
  // Nothing is left claimed for the next start, and the queues serve again.
  EXPECT_EQ(upcore::ulReclaimAll(), 0u);
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_pdu_pool), poolFull - 5);
  unsigned char* back = core2_.ulDrbQueue(0, 9, true);
  post(back, 0, makeRlcPdu(RlcFormat::kAm, 0, 0, {sdu(10, 5)}));
  upcore::UlWorkBuffer w;
  EXPECT_EQ(upcore::fn_genShmPDURQ(back, w), 1);
  // Without the block there is nothing to give back.
  unsigned char* block = upcore::gptrShmUlPDURQ_C2_C1;
  upcore::gptrShmUlPDURQ_C2_C1 = nullptr;
  EXPECT_EQ(upcore::ulReclaimAll(), 0u);
  upcore::gptrShmUlPDURQ_C2_C1 = block;
}

// A DRB beyond the SDU areas of its QCI (one for QCI 2, two for QCI 9) is refused; the line
// comes at level 2 only.
TEST_F(TickTest, ADrbTooManyForItsQciIsRefusedWithItsLineAtLevel2) {
  struct Case {
    std::int16_t qci;
    unsigned areas;
    int level;
    bool line;
  } cases[] = {{2, 1, 0, false}, {2, 1, 2, true}, {9, 2, 0, false}, {9, 2, 2, true}};
  std::uint16_t u = 10;
  for (const auto& c : cases) {
    setUpUe(u);
    std::lock_guard<std::mutex> hold(upcore::mutexLock[u]);
    for (std::uint8_t rb = 1; rb <= c.areas; ++rb) EXPECT_EQ(upcore::fn_RlcAddDrbReq(u, rb, 0, 0, c.qci), 0);
    lines_.clear();
    upcore::pdcpLogLevel = c.level;
    EXPECT_EQ(upcore::fn_RlcAddDrbReq(u, 5, 0, 0, c.qci), -1) << "QCI " << c.qci;
    upcore::pdcpLogLevel = 0;
    EXPECT_EQ(lines_.has("[RLC_RM] Can't Create SDU TX Queue"), c.line) << "QCI " << c.qci << " level " << c.level;
    EXPECT_FALSE(lines_.has("Error in MEM assign for DRB 9 ")) << "QCI " << c.qci;
    EXPECT_TRUE(lines_.has("[RLC_RM] RLC Ue Mem Assign Error")) << "QCI " << c.qci;
    ++u;
  }
}

TEST_F(TickTest, BearerDatabaseRules) {
  setUpUe(8);
  std::lock_guard<std::mutex> hold(upcore::mutexLock[8]);
  EXPECT_EQ(upcore::fn_RlcAddDrbReq(8, 1, 0, 0, 9), 0);
  EXPECT_EQ(upcore::fn_RlcAddDrbReq(8, 2, 0, 0, 9), 0);
  EXPECT_EQ(upcore::fn_RlcAddDrbReq(8, 3, 0, 0, 9), -1);
  EXPECT_FALSE(upcore::pst_ShmRlcMem[8].drb[2].inUse);
  // A QCI outside 1..9 has no area, and its uplink binding refuses it: every line of the way.
  for (const std::int16_t qci : {0, 10}) {
    lines_.clear();
    const std::uint8_t rb = qci == 0 ? 4 : 5;
    EXPECT_EQ(upcore::fn_RlcAddDrbReq(8, rb, 0, 0, qci), -1);
    const std::string q = std::to_string(qci), r = std::to_string(rb), opened = std::to_string(rb + 2);
    EXPECT_EQ(lines_.all(), (std::vector<std::string>{
                                "[RLC_RM](8)(" + r + ") NOT applicable QCI(" + q + "):AssignMemFree\n",
                                "[RLC_RM]SHM Open Error : UL_RLC_PDURQ_QCI_" + q + " [ue_id=8] [rb_id=" + opened + "] \n",
                                "[RLC_RM](8)(" + r + ") fn_rlc_get_external_shm_v2():DRB\n",
                                "[RLC_RM] RLC Ue Mem Assign Error"}))
        << "QCI " << qci;
  }
  EXPECT_EQ(upcore::fn_RlcAddSrbReq(8, 1, 1), -1);
  EXPECT_TRUE(lines_.has("[RLC_RM]CRLC Setup Should be AM MODE!!!"));
  upcore::fn_ReleaseRlcDrb(upcore::pst_ShmRlcMem[8].drb[0]);
  EXPECT_EQ(upcore::fn_RlcAddDrbReq(8, 3, 1, 0, 9), 0) << "the freed area and queue are taken again";
  EXPECT_EQ(upcore::pst_ShmRlcMem[8].drb[2].snBits, 5);
  EXPECT_EQ(upcore::pst_ShmRlcMem[8].drb[2].windowSize, 16);
  EXPECT_EQ(upcore::pst_ShmRlcMem[8].drb[1].snBits, 10);
  upcore::fn_RlcReleaseCall(8);
  EXPECT_FALSE(upcore::pst_ShmRlcMem[8].inUse);
  lines_.clear();
  upcore::fn_RlcReleaseCall(9);
  EXPECT_TRUE(lines_.all().empty());
}

// A bearer released says how many uplink PDUs core 2 had queued on it that no one will read, and
// counts them; a bearer whose queue is empty is released without a line or a count.
TEST_F(TickTest, ABearerReleasedSaysHowManyQueuedUplinkPdusItDropped) {
  const struct {
    std::uint16_t ue;
    std::uint16_t queued;
  } rows[] = {{10, 3}, {11, 1}, {12, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.queued);
    setUpUe(r.ue);
    unsigned char* q = addDrb(r.ue, 1, 0, 0, 9);
    for (std::uint16_t sn = 0; sn < r.queued; ++sn) post(q, sn, makeRlcPdu(RlcFormat::kAm, sn, 0, {sdu(10, 1)}));
    const std::uint32_t dropped = rlcWord(upcore::kRlcUlStalePduDropped);
    lines_.clear();
    EXPECT_EQ(upcore::fn_RlcReleaseDRB(r.ue, 1), 0);
    std::vector<std::string> expected;
    if (r.queued != 0) {
      expected.push_back("UE " + std::to_string(r.ue) + " RB 1: " + std::to_string(r.queued) +
                         " uplink PDU(s) queued for no bearer of this UE dropped at the bearer's release\n");
    }
    EXPECT_EQ(lines_.all(), expected);
    EXPECT_EQ(rlcWord(upcore::kRlcUlStalePduDropped), dropped + r.queued);
    EXPECT_EQ(upcore::fn_ReleaseRxPduBufferpool(), r.queued);
  }
}

}  // namespace
