// The uplink PDU queues as core 2 fills them: what a take leaves of a slot's per-slot bytes,
// the bounds every read keeps (the queue's own size, the largest PDU, the header's own slot
// area), and buffers core 2's firmware takes from RLC_PDU_POOL by the shared format alone.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/octeon/Arena.h"
#include "upcore/rlc/UlPduQueues.h"
#include "upcore/rlc/tests/RlcFixture.h"

namespace {

using namespace rlctest;
using namespace upcore::ulq;
using upcoretest::makeRlcPdu;
using upcoretest::RlcFormat;
using upcoretest::sdu;

class UlPduQueuesTest : public RlcFixture {
 protected:
  // A queue of UE 5's AM DRB of QCI 9 with `slots` slots, the reads starting at `out`.
  unsigned char* queueAt(std::uint32_t slots, std::uint32_t out) {
    if (!ueSetUp_) setUpUe(5);
    ueSetUp_ = true;
    unsigned char* q = addDrb(5, 1, 0, 0, 9);
    core2_.setUpUlQueue(q, slots);
    upcore::storeBe32(q + kOutp, out);
    upcore::storeBe32(q + kInpo, out);
    return q;
  }
  // Core 2 posts a PDU of `n` bytes (byte i = i + seed) as SN `sn`.
  void postBytes(unsigned char* q, std::uint16_t sn, std::size_t n, std::uint8_t seed = 0) {
    Bytes pdu(n);
    for (std::size_t i = 0; i < n; ++i) pdu[i] = static_cast<std::uint8_t>(i + seed);
    ASSERT_TRUE(core2_.postUl(q, sn, pdu, 2, static_cast<std::uint16_t>(n - 2)));
  }
  std::uint32_t outp(const unsigned char* q) { return upcore::loadBe32(q + kOutp); }
  bool ueSetUp_ = false;
};

using Take = int (*)(unsigned char*, upcore::UlWorkBuffer&);

// Every way a slot is taken or passed over leaves both of its per-slot bytes zero and the slot
// itself cleared whole (no buffer address is left in it to be given back again): a PDU read by
// each of the three reads, an unfilled slot skipped, a slot without buffer, one with a PDU
// longer than the work buffer takes and one naming an address inside a taken node's header
// passed over. A slot passed over leaves no lengths in the work buffer (those of an earlier
// take neither): only a PDU read gives its own. Each slot read (not an unfilled one) is counted
// in the queue's read count, and each passed over is said (at debug level for an unfilled one).
TEST_F(UlPduQueuesTest, ASlotTakenOrPassedOverLeavesBothPerSlotBytesZero) {
  unsigned char* posted = nullptr;  // the buffer a row's slot named before it was overwritten
  struct Case {
    const char* what;
    Take take;
    std::function<void(unsigned char*)> fill;  // slot 7, _inpo past it
    int result;
    std::uint32_t reads;
    std::vector<std::string> lines;
  } cases[] = {
      {"in-sequence read", upcore::fn_genShmPDURQ, [this](unsigned char* q) { postBytes(q, 7, 20); }, 1, 1, {}},
      {"skipping read", upcore::fn_get_all_genShmPDURQ, [this](unsigned char* q) { postBytes(q, 7, 20); }, 1, 1, {}},
      {"read until expiry", upcore::fn_get_TmrExp_ShmPDURQ, [this](unsigned char* q) { postBytes(q, 7, 20); }, 1,
       1, {}},
      {"unfilled slot skipped", upcore::fn_get_all_genShmPDURQ,
       [this](unsigned char* q) {
         postBytes(q, 8, 20);
         q[kFilled + 7] = 2;  // neither filled nor clear: not read, passed over
       },
       -1, 0, {"[RLC_RM] chkQCBRM_Occupy - fn_get_all_genShmPDURQ() s16RE_EST(-1) outptr(7)\n"}},
      {"slot without buffer", upcore::fn_genShmPDURQ,
       [this](unsigned char* q) { core2_.postUlWithoutBuffer(q, 7, 20); }, -1, 1,
       {"[RLC_RM] uplink slot 7 skipped: no buffer\n"}},
      {"PDU longer than the work buffer", upcore::fn_genShmPDURQ,
       [this](unsigned char* q) {
         postBytes(q, 7, 20);
         upcore::storeBe16(q + kSlots + kSlotBytes * 7 + kPduLen, kMaxPduBytes + 1);
       },
       -1, 1, {"[RLC_RM] uplink slot 7 skipped: PDU longer than 9422 bytes\n"}},
      {"buffer inside a taken node's header", upcore::fn_get_all_genShmPDURQ,
       [this, &posted](unsigned char* q) {
         postBytes(q, 7, 20);
         unsigned char* slot = q + kSlots + kSlotBytes * 7;
         posted = upcore::toPtr(upcore::loadBe64(slot + kPduBuf));
         upcore::storeBe64(slot + kPduBuf, upcore::toAddr(posted - 8));
       },
       -1, 1, {"RLC PDU FREE FAILED"}},
  };
  upcore::pdcpLogLevel = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char* q = queueAt(kMaxSlots, 7);
    c.fill(q);
    q[kSecond + 7] = 0x5A;  // core 2's own byte of the slot
    upcore::UlWorkBuffer w;
    std::memset(w.bytes + kPduLen, 0x77, 6);  // lengths an earlier take left
    const std::uint32_t reads = upcore::loadBe32(q + kReadCount);
    upcore::resetRateLimits();
    lines_.clear();
    EXPECT_EQ(c.take(q, w), c.result);
    EXPECT_EQ(lines_.all(), c.lines);
    EXPECT_EQ(upcore::loadBe32(q + kReadCount) - reads, c.reads);
    EXPECT_EQ(outp(q), 8u);
    EXPECT_EQ(q[kFilled + 7], 0);
    EXPECT_EQ(q[kSecond + 7], 0);
    const unsigned char* slot = q + kSlots + kSlotBytes * 7;
    EXPECT_EQ(Bytes(slot, slot + kSlotBytes), Bytes(kSlotBytes, 0));
    if (c.result == 1) {
      EXPECT_EQ(w.pduLen(), 20);
    } else {
      EXPECT_EQ(Bytes(w.bytes + kPduLen, w.bytes + kPduLen + 6), Bytes(6, 0)) << "lengths of no PDU";
    }
    if (posted != nullptr) {
      EXPECT_EQ(upcore::free_fixed_size_buf(upcore::rlc_pdu_pool, posted), 1) << "never given back by the take";
      posted = nullptr;
    }
    upcore::fn_RlcReleaseDRB(5, 1);
    upcore::fn_ReleaseRxPduBufferpool();
  }
  upcore::pdcpLogLevel = 0;
}

// A clear (at re-establishment) and a release's reset each clear both per-slot arrays whole,
// from slot 0 to slot 1023, and leave the slots' geometry.
TEST_F(UlPduQueuesTest, AClearClearsBothPerSlotArraysWhole) {
  struct Case {
    const char* what;
    std::function<void(unsigned char*)> clear;
  } cases[] = {{"clear", [](unsigned char* q) { upcore::fn_clear_ShmPDURQ(q); }},
               {"release's reset", [](unsigned char* q) { upcore::ulReleaseQueue(q); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char* q = queueAt(kMaxSlots, 0);
    std::memset(q + kFilled, 1, kMaxSlots);
    std::memset(q + kSecond, 0xA5, kMaxSlots);
    c.clear(q);
    const Bytes zeros(kMaxSlots, 0);
    EXPECT_EQ(Bytes(q + kFilled, q + kFilled + kMaxSlots), zeros);
    EXPECT_EQ(Bytes(q + kSecond, q + kSecond + kMaxSlots), zeros);
    EXPECT_EQ(upcore::loadBe32(q + kMent), kMaxSlots);
    EXPECT_EQ(upcore::loadBe64(q + kBase), upcore::toAddr(q + kSlots));
    upcore::fn_RlcReleaseDRB(5, 1);
  }
}

// An in-sequence read keeps within the queue's own size (32 slots of a 5-bit UM bearer): from
// the last slot it wraps to 0, a read index at the size reads nothing (not the flag beyond),
// and a write index at the size is out of range.
TEST_F(UlPduQueuesTest, AnInSequenceReadNeverPassesTheQueuesSize) {
  upcore::UlWorkBuffer w;
  unsigned char* q = queueAt(32, 31);
  postBytes(q, 31, 20);
  EXPECT_EQ(upcore::fn_genShmPDURQ(q, w), 1);
  EXPECT_EQ(outp(q), 0u) << "wrapped within 32 slots";

  upcore::storeBe32(q + kOutp, 32);
  q[kFilled + 32] = 1;  // slot 32 belongs to no 32-slot queue
  EXPECT_EQ(upcore::fn_genShmPDURQ(q, w), -4);
  EXPECT_EQ(outp(q), 32u) << "nothing moves";
  EXPECT_EQ(q[kFilled + 32], 1);

  upcore::storeBe32(q + kOutp, 3);
  q[kFilled + 3] = 1;
  upcore::storeBe32(q + kInpo, 32);
  EXPECT_EQ(upcore::fn_genShmPDURQ(q, w), -3);
  EXPECT_EQ(outp(q), 3u);
}

// The reordering-expiry word is a sequence number, compared with the read index within the
// queue's size: a word one or more sizes above the read index stops the read there too.
TEST_F(UlPduQueuesTest, TheReorderingExpiryIsComparedWithinTheQueuesSize) {
  struct Case {
    std::uint32_t slots, out, expiry;
    int result;
  } cases[] = {{32, 3, 3, -2}, {32, 3, 35, -2}, {32, 3, 3 + 64, -2}, {32, 3, 4, 1},
               {1024, 9, 9 + 1024, -2}, {1024, 9, 10, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<std::uint32_t>{c.slots, c.out, c.expiry}));
    unsigned char* q = queueAt(c.slots, c.out);
    postBytes(q, static_cast<std::uint16_t>(c.out), 20);
    core2_.setReorderExpiry(q, c.expiry);
    upcore::UlWorkBuffer w;
    EXPECT_EQ(upcore::fn_get_TmrExp_ShmPDURQ(q, w), c.result);
    EXPECT_EQ(outp(q), c.result == 1 ? (c.out + 1) % c.slots : c.out);
    upcore::fn_RlcReleaseDRB(5, 1);
    upcore::fn_ReleaseRxPduBufferpool();
  }
}

// The largest PDU a pool buffer holds, 9,422 bytes, is carried whole into the work buffer; a
// slot claiming one byte more is not copied (the work buffer has no room for it): passed over,
// counted, its buffer back in the pool.
TEST_F(UlPduQueuesTest, TheLargestPduIsCarriedWholeAndOneByteMoreIsRefused) {
  unsigned char* q = queueAt(kMaxSlots, 0);
  const std::uint32_t full = upcore::poolFreeCount(upcore::rlc_pdu_pool);
  postBytes(q, 0, kMaxPduBytes, 3);
  auto* w = new upcore::UlWorkBuffer;  // on the heap: AddressSanitizer sees its end exactly
  EXPECT_EQ(upcore::fn_genShmPDURQ(q, *w), 1);
  EXPECT_EQ(w->pduLen(), kMaxPduBytes);
  bool whole = true;
  for (std::size_t i = 0; i < kMaxPduBytes; ++i) whole = whole && w->pdu()[i] == static_cast<std::uint8_t>(i + 3);
  EXPECT_TRUE(whole);
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_pdu_pool), full);

  postBytes(q, 1, kMaxPduBytes);
  unsigned char* slot = q + kSlots + kSlotBytes * 1;
  upcore::storeBe16(slot + kPduLen, kMaxPduBytes + 1);
  const std::uint32_t skipped = rlcWord(upcore::kRlcSlotWithoutBuffer);
  lines_.clear();
  EXPECT_EQ(upcore::fn_genShmPDURQ(q, *w), -1);
  EXPECT_EQ(w->pduLen(), 0);
  EXPECT_EQ(outp(q), 2u) << "passed over";
  EXPECT_EQ(rlcWord(upcore::kRlcSlotWithoutBuffer), skipped + 1);
  EXPECT_TRUE(lines_.has("[RLC_RM] uplink slot 1 skipped: PDU longer than 9422 bytes\n"));
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_pdu_pool), full);
  delete w;
}

// A queue header whose slot address is not the queue's own slot area (core 2's word, damaged
// or another writer's) is never followed: a read finds the queue out of range and touches
// nothing; the walk at a bearer's release or set-up is not made, said once and counted, and the
// header is reset; the memory the address names keeps every byte, and the bearer goes on.
TEST_F(UlPduQueuesTest, AQueueWhoseSlotAddressIsNotItsOwnIsNeverFollowed) {
  setUpUe(6);
  unsigned char* other = addDrb(6, 2, 0, 0, 8);
  post(other, 0, makeRlcPdu(RlcFormat::kAm, 0, 0, {sdu(10, 7)}));
  struct Case {
    const char* what;
    unsigned char* base;
  } cases[] = {
      {"the arena's start", octeon::arenaBase()},
      {"another queue's slots", other + kSlots},
      {"its own slots, a byte on", nullptr},  // set below: q + kSlots + 1
      {"an address no one maps", reinterpret_cast<unsigned char*>(std::uintptr_t{0x1000})},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char* q = queueAt(kMaxSlots, 0);
    for (std::uint16_t sn = 0; sn < 4; ++sn) post(q, sn, makeRlcPdu(RlcFormat::kAm, sn, 0, {sdu(10, 1)}));
    unsigned char* base = c.base != nullptr ? c.base : q + kSlots + 1;
    upcore::storeBe64(q + kBase, upcore::toAddr(base));
    const bool mapped = c.base != cases[3].base;
    const Bytes before = mapped ? Bytes(base, base + kSlotBytes * 4) : Bytes{};
    upcore::UlWorkBuffer w;
    for (Take take : {upcore::fn_genShmPDURQ, upcore::fn_get_all_genShmPDURQ, upcore::fn_get_TmrExp_ShmPDURQ}) {
      EXPECT_EQ(take(q, w), -3);
    }
    EXPECT_EQ(outp(q), 0u);
    EXPECT_EQ(q[kFilled], 1);
    const std::uint32_t refused = rlcWord(upcore::kRlcUlQueueBaseRefused);
    upcore::resetRateLimits();
    lines_.clear();
    EXPECT_EQ(upcore::fn_RlcReleaseDRB(5, 1), 0) << "the release goes on";
    char line[160];
    std::snprintf(line, sizeof line, "[RLC_RM] uplink queue %p: slot address %p is not its own slot area, not walked, reset\n",
                  static_cast<void*>(q), static_cast<void*>(base));
    EXPECT_EQ(lines_.count(line), 1u) << ::testing::PrintToString(lines_.all());
    EXPECT_EQ(rlcWord(upcore::kRlcUlQueueBaseRefused), refused + 1);
    EXPECT_EQ(upcore::loadBe32(q + kInpo), 0u);
    EXPECT_EQ(q[kFilled], 0);
    if (mapped) {
      EXPECT_EQ(Bytes(base, base + kSlotBytes * 4), before) << "nothing written where it points";
    }
    // The bearer set up again on the same queue, with the geometry core 2 gives it, carries on.
    unsigned char* again = queueAt(kMaxSlots, 0);
    ASSERT_EQ(again, q);
    post(q, 0, makeRlcPdu(RlcFormat::kAm, 0, 0, {sdu(10, 2)}));
    EXPECT_EQ(upcore::fn_genShmPDURQ(q, w), 1);
    upcore::fn_RlcReleaseDRB(5, 1);
  }
  // The queue the address named still serves its own bearer.
  upcore::UlWorkBuffer w;
  EXPECT_EQ(upcore::fn_genShmPDURQ(other, w), 1);
  EXPECT_EQ(w.pduLen(), 12);
}

// Core 2's firmware takes RLC_PDU_POOL buffers by the shared format alone (head, allocCount,
// the node's next) and posts far more PDUs than the pool holds: each comes back when read, so
// every PDU goes up and the pool is whole again at the end.
TEST_F(UlPduQueuesTest, PdusInBuffersTheFirmwareTookAllComeBackToThePool) {
  unsigned char* q = queueAt(kMaxSlots, 0);
  auto& b = upcore::pst_ShmRlcMem[5].drb[0];
  const std::uint32_t full = upcore::poolFreeCount(upcore::rlc_pdu_pool);
  constexpr unsigned kRounds = 10, kPerRound = 100;  // 1,000 PDUs through a pool of 300
  std::uint16_t sn = 0;
  for (unsigned round = 0; round < kRounds; ++round) {
    for (unsigned i = 0; i < kPerRound; ++i, sn = static_cast<std::uint16_t>((sn + 1) % 1024)) {
      post(q, sn, makeRlcPdu(RlcFormat::kAm, sn, 0, {sdu(10, static_cast<std::uint8_t>(i))}));
    }
    tick(q, sn);
    ASSERT_EQ(b.VR_R, sn) << round;
  }
  EXPECT_EQ(upper_.sdus.size(), std::size_t{kRounds} * kPerRound);
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_pdu_pool), full);
  EXPECT_EQ(lines_.count("RLC PDU free is FAILED"), 0u);
}

}  // namespace
