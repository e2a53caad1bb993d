// Ring set-up, transmitter and drain, checked on the bytes in shared memory.

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "platform/octeon/Cvmx.h"

namespace {

using namespace Cavium;
using linktest::LinkFixture;

class RingTest : public LinkFixture {};

std::vector<unsigned char> bytes(const unsigned char* p, std::size_t n) { return std::vector<unsigned char>(p, p + n); }

TEST_F(RingTest, SetUpWritesTheFortyByteHeaderBigEndianForEverySector) {
  setUpRings(2);
  const auto* d = cvmx_bootmem_find_named_block("shmem_c0_c2");
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(788048u, octeon::loadBe64(d->bytes + 8));
  for (unsigned sector = 0; sector < 2; ++sector) {
    unsigned char* h = txHeader(1, sector);
    ASSERT_EQ(shmTableTx[1].runtimeAddress.load() + 394024 * sector, h);
    std::vector<unsigned char> want(40, 0);
    want[10] = 0x08, want[11] = 0x04;  // _size 2052
    want[15] = 0xc0;                   // _ment 192
    octeon::storeBe64(want.data() + 16, reinterpret_cast<std::uint64_t>(h + 40));
    EXPECT_EQ(want, bytes(h, 40)) << "sector " << sector;
  }
  EXPECT_EQ(96u, field(txHeader(0), Ring::kMent));
  EXPECT_EQ(96u, field(rxHeader(0), Ring::kMent));
  EXPECT_EQ(nullptr, txHeader(1, 2));
  // Nothing is written past a block's last ring: the arena past the last block created holds no header.
  const unsigned char* pastLast = rxHeader(1, 1) + 394024;
  EXPECT_FALSE(Ring::headerValid(pastLast, {2052, 192}));
  EXPECT_EQ(std::vector<unsigned char>(40, 0), bytes(pastLast, 40));
}

TEST_F(RingTest, KeepsTheValidHeaderOfARunningPeerAndRepairsAnInvalidOne) {
  // How the header of the second ring is broken before the link opens it.
  const struct {
    const char* name;
    void (*breakHeader)(unsigned char*);
  } cases[] = {
      {"slot count and write index", [](unsigned char* h) { setField(h, Ring::kMent, 7), setField(h, Ring::kInpo, 9); }},
      {"write index at the slot count", [](unsigned char* h) { setField(h, Ring::kInpo, 96); }},
      {"read index at the slot count", [](unsigned char* h) { setField(h, Ring::kOutp, 96); }},
      {"slot size", [](unsigned char* h) { setField(h, Ring::kSize, 2048); }},
      {"base of another block", [](unsigned char* h) { octeon::storeBe64(h + Ring::kBase, octeon::loadBe64(h + Ring::kBase) + 8); }},
  };
  auto* peerRing = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(197036, 8, "shmem_c1_c0"));
  auto* brokenRing = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(197036, 8, "shmem_c0_c1"));
  ASSERT_TRUE(peerRing && brokenRing);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shmCoreForgetRings();
    Ring::initHeader(peerRing, {2052, 96});
    Ring::post(peerRing, {2052, 96}, 0x3016, "abc", 3, nullptr, 0);
    Ring::initHeader(brokenRing, {2052, 96});
    Ring::post(brokenRing, {2052, 96}, 0x3016, "abc", 3, nullptr, 0);
    c.breakHeader(brokenRing);
    // Counts an earlier boot left: a fresh header starts them again.
    setField(brokenRing, Ring::kFull, 5), setField(brokenRing, Ring::kGets, 6), setField(brokenRing, Ring::kEmpty, 7);
    // The peer stores slot 0's address in the direct-mapped form.
    octeon::storeBe64(peerRing + Ring::kBase, octeon::loadBe64(peerRing + Ring::kBase) | (1ull << 63));
    setUpRings();
    EXPECT_EQ(1u, field(peerRing, Ring::kInpo));
    EXPECT_EQ(1u, field(peerRing, Ring::kPuts));
    EXPECT_EQ(0u, field(brokenRing, Ring::kInpo));
    EXPECT_EQ(0u, field(brokenRing, Ring::kOutp));
    EXPECT_EQ(0u, field(brokenRing, Ring::kPuts));
    EXPECT_EQ(0u, field(brokenRing, Ring::kFull));
    EXPECT_EQ(0u, field(brokenRing, Ring::kGets));
    EXPECT_EQ(0u, field(brokenRing, Ring::kEmpty));
    EXPECT_EQ(96u, field(brokenRing, Ring::kMent));
    EXPECT_EQ(2052u, field(brokenRing, Ring::kSize));
    EXPECT_EQ(reinterpret_cast<std::uint64_t>(brokenRing + 40), octeon::loadBe64(brokenRing + Ring::kBase));
  }
}

TEST_F(RingTest, RefusesAnExistingBlockTooSmallForItsRings) {
  ASSERT_NE(nullptr, cvmx_bootmem_alloc_named(1000, 8, "shmem_c0_c2"));
  platform.sectors = 1;
  EXPECT_EQ(1u, shmCoreBootmemConfig(shmTableTx[1], 1));
  EXPECT_EQ(nullptr, txHeader(1));
  char record[4] = {};
  EXPECT_EQ(GBL::RESULT_FAILURE, shmMgrSendToCore2(0x3004, 1, record, 0, nullptr, 0));
}

TEST_F(RingTest, SendsFailBeforeSetUpAndForSectorsThatWereNotSetUp) {
  char record[4] = {};
  EXPECT_EQ(GBL::RESULT_FAILURE, shmMgrSendToCore1(0x3015, 4, record, 0, nullptr, 0));
  setUpRings(2);
  EXPECT_EQ(GBL::RESULT_SUCCESS, shmMgrSendToCore2(0x3000, 4, record, 0, nullptr, 1));
  EXPECT_EQ(1u, field(txHeader(1, 1), Ring::kPuts));
  EXPECT_EQ(0u, field(txHeader(1, 0), Ring::kPuts));
  EXPECT_EQ(GBL::RESULT_FAILURE, shmMgrSendToCore2(0x3000, 4, record, 0, nullptr, 2));
  EXPECT_EQ(GBL::RESULT_FAILURE, shmMgrSendToCore1(0x3015, 4, record, 0, nullptr, 1));
  EXPECT_GE(shmLinkCounters().sendNoRing.load(), 3u);
}

struct PieceCase {
  const char* name;
  bool piece1;
  unsigned short len1;
  bool piece2;
  unsigned short len2;
  bool sent;
  std::uint16_t payloadLength;
  std::size_t piece2Offset;  // slot byte where piece 2 starts
};

TEST_F(RingTest, PlacesThePiecesBackToBackAndRefusesWhatDoesNotFitTheSlot) {
  const PieceCase cases[] = {
      {"header and data", true, 5, true, 100, true, 105, 9},
      {"a byte each", true, 1, true, 1, true, 2, 5},
      {"no pieces", false, 0, false, 0, true, 0, 4},
      {"piece 1 absent", false, 7, true, 30, true, 30, 4},
      {"piece 1 empty", true, 0, true, 30, true, 30, 4},
      {"piece 2 null with a length", true, 12, false, 40, true, 12, 16},
      {"fills the slot", true, 2000, true, 48, true, 2048, 2004},
      {"one byte too many", true, 2000, true, 49, false, 0, 0},
  };
  setUpRings();
  std::vector<unsigned char> a(4096, 0xA1), b(4096, 0xB2);
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char* h = txHeader(1);
    const std::uint32_t inpo = field(h, Ring::kInpo), puts = field(h, Ring::kPuts);
    peers.clear();
    GBL::CmnResult rc = shmMgrSendToCore2(0x12345, c.len1, c.piece1 ? a.data() : nullptr, c.len2,
                                          c.piece2 ? b.data() : nullptr, 0);
    ASSERT_EQ(c.sent ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE, rc);
    if (!c.sent) {
      EXPECT_EQ(inpo, field(h, Ring::kInpo));
      EXPECT_EQ(puts, field(h, Ring::kPuts));
      EXPECT_TRUE(peers.calls("trace").empty());
      // The peers' post refuses it as well, though its first piece fits.
      EXPECT_EQ(Ring::TxStatus::TooLong, Ring::post(h, {2052, 192}, 0x2345, c.piece1 ? a.data() : nullptr, c.len1,
                                                    c.piece2 ? b.data() : nullptr, c.len2));
      EXPECT_EQ(inpo, field(h, Ring::kInpo));
      continue;
    }
    const unsigned char* slot = h + 40 + 2052 * inpo;
    EXPECT_EQ(0x23, slot[0]);
    EXPECT_EQ(0x45, slot[1]);
    EXPECT_EQ(c.payloadLength, octeon::loadBe16(slot + 2));
    if (c.piece2 && c.len2 != 0) {
      EXPECT_EQ(0xB2, slot[c.piece2Offset]);
    }
    if (c.piece2Offset > 4) {
      EXPECT_EQ(0xA1, slot[c.piece2Offset - 1]);
    }
    EXPECT_EQ(inpo + 1, field(h, Ring::kInpo));
    EXPECT_EQ(puts + 1, field(h, Ring::kPuts));
    auto traced = peers.calls("trace");
    ASSERT_EQ(1u, traced.size());
    EXPECT_EQ(0x12345u, traced[0].sigId);
    EXPECT_EQ(c.payloadLength, traced[0].body.size());
    // The peers' post lays the pieces out the same way.
    std::vector<unsigned char> ring(40 + 2052 * 4);
    Ring::initHeader(ring.data(), {2052, 4});
    ASSERT_EQ(Ring::TxStatus::Ok, Ring::post(ring.data(), {2052, 4}, 0x2345, c.piece1 ? a.data() : nullptr, c.len1,
                                             c.piece2 ? b.data() : nullptr, c.len2));
    EXPECT_EQ(bytes(slot, 4u + c.payloadLength), bytes(ring.data() + 40, 4u + c.payloadLength));
  }
  EXPECT_GE(shmLinkCounters().sendTooLong.load(), 1u);
}

TEST_F(RingTest, AFullRingRefusesAtOnceAndCountsIt) {
  setUpRings();
  char record[8] = {};
  // A thread whose last send did not find its ring full has nothing to wait for, though the ring has room.
  bool waited = true;
  std::thread([&waited] { waited = shmCoreWaitForRoomAfterFull(1, 0, std::chrono::milliseconds(20)); }).join();
  EXPECT_FALSE(waited);
  struct {
    unsigned entry;
    unsigned capacity;
  } rings[] = {{0, 95}, {1, 191}};
  for (auto ring : rings) {
    auto send = ring.entry == 0 ? shmMgrSendToCore1 : shmMgrSendToCore2;
    for (unsigned i = 0; i < ring.capacity; ++i) ASSERT_EQ(GBL::RESULT_SUCCESS, send(0x3015, 8, record, 0, nullptr, 0));
    const auto full = shmLinkCounters().sendRingFull.load(), bad = shmLinkCounters().badRingHeader.load();
    EXPECT_EQ(GBL::RESULT_FAILURE, send(0x3015, 8, record, 0, nullptr, 0));
    EXPECT_EQ(full + 1, shmLinkCounters().sendRingFull.load());
    EXPECT_EQ(bad, shmLinkCounters().badRingHeader.load()) << "a full ring is not a bad header";
    EXPECT_FALSE(shmCoreWaitForRoomAfterFull(2, 0, std::chrono::milliseconds(20))) << "no third ring to wait on";
    unsigned char* h = txHeader(ring.entry);
    EXPECT_EQ(1u, field(h, Ring::kFull));
    EXPECT_EQ(Ring::TxStatus::Full, Ring::post(h, {2052, ring.capacity + 1}, 0x3015, record, 8, nullptr, 0));
    EXPECT_EQ(2u, field(h, Ring::kFull));
    EXPECT_EQ(ring.capacity, field(h, Ring::kPuts));
    EXPECT_EQ(ring.capacity, field(h, Ring::kInpo));
    // A write index at the slot count is no ring's: the wait for room ends at once, unanswered,
    // not at its bound as the wait on a full ring does.
    setField(h, Ring::kInpo, ring.capacity + 1);
    setField(h, Ring::kOutp, 0);
    const auto bound = std::chrono::seconds(60);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(shmCoreWaitForRoomAfterFull(static_cast<unsigned char>(ring.entry), 0, bound));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), std::chrono::milliseconds(bound).count()) << "ms: the wait on an unusable ring went on to its bound";
  }
}

// The two steps of a send and of a take as the stack calls them: the slot at the write index,
// then its publication; the slot at the read index, taken.
TEST_F(RingTest, ASlotTakenForSendingIsPublishedByItsSendAndTakenByTheOtherSide) {
  setUpRings();
  unsigned char* h = txHeader(1);
  unsigned char* slot = shmCoreGetTxBuff(1, 0);
  ASSERT_EQ(h + 40, slot);
  octeon::storeBe16(slot, 0x3015), octeon::storeBe16(slot + 2, 4);
  EXPECT_EQ(0u, field(h, Ring::kInpo)) << "published before its send";
  shmMgrSendMsg(1, 0);
  EXPECT_EQ(1u, field(h, Ring::kInpo));
  unsigned char* rx = rxHeader(0);
  EXPECT_EQ(nullptr, shmCoreGetRxBuff(0, 0)) << "an empty ring";
  // The peer's send in its two steps: the slot at the write index (status Ok), then the post.
  Ring::TxStatus status = Ring::TxStatus::Full;
  EXPECT_EQ(rx + 40, Ring::txSlot(rx, {2052, 96}, status));
  EXPECT_EQ(Ring::TxStatus::Ok, status);
  ASSERT_EQ(Ring::TxStatus::Ok, Ring::post(rx, {2052, 96}, 0x3016, "abcd", 4, nullptr, 0));
  EXPECT_EQ(rx + 40, shmCoreGetRxBuff(0, 0));
  EXPECT_EQ(1u, field(rx, Ring::kOutp));
  EXPECT_EQ(nullptr, shmCoreGetRxBuff(0, 0));
  // The two entries each way are all there are.
  EXPECT_EQ(nullptr, shmCoreGetTxBuff(2, 0));
  EXPECT_EQ(nullptr, shmCoreGetRxBuff(2, 0));
}

// A set-up again (shmCoreForgetRings first, or not; all four rings, or the transmit ring alone)
// that keeps a running peer's valid header drops the senders' views of its ring, and of that
// ring only: a view whose read index is ahead of the kept header's would write over slots the
// peer has not read.
TEST_F(RingTest, ASetUpThatKeepsAPeersHeaderDropsTheSendersViews) {
  char record[8] = {};
  enum class Again { AllRings, AfterForgetting, TransmitRingAlone };
  for (const Again again : {Again::AllRings, Again::AfterForgetting, Again::TransmitRingAlone}) {
    SCOPED_TRACE(again == Again::AllRings ? "set up again" : again == Again::AfterForgetting ? "rings forgotten first"
                                                                                              : "the ring alone");
    setUpRings();
    unsigned char* h = txHeader(1);
    Ring::initHeader(h, {2052, 192});
    setUpRings();
    ASSERT_EQ(GBL::RESULT_SUCCESS, shmMgrSendToCore2(0x3015, 8, record, 0, nullptr, 0));  // the view: read index 0
    // The peer, started again, left a full ring behind a valid header: write index 1, read index 2.
    setField(h, Ring::kOutp, 2);
    if (again == Again::AfterForgetting) shmCoreForgetRings();
    if (again == Again::TransmitRingAlone) {
      ASSERT_EQ(0u, shmCoreBootmemConfig(shmTableTx[1], 1));
    } else {
      setUpRings();
    }
    EXPECT_EQ(GBL::RESULT_FAILURE, shmMgrSendToCore2(0x3015, 8, record, 0, nullptr, 0));
    EXPECT_EQ(1u, field(h, Ring::kInpo)) << "a slot the peer has not read was written over";
  }
}

TEST_F(RingTest, TheWriteIndexWrapsAfterTheLastSlot) {
  setUpRings();
  unsigned char* h = txHeader(0);
  setField(h, Ring::kInpo, 95);
  setField(h, Ring::kOutp, 40);
  char record[3] = {1, 2, 3};
  ASSERT_EQ(GBL::RESULT_SUCCESS, shmMgrSendToCore1(0x3015, 3, record, 0, nullptr, 0));
  EXPECT_EQ(0u, field(h, Ring::kInpo));
  EXPECT_EQ(3, octeon::loadBe16(h + 40 + 2052 * 95 + 2));
  setField(h, Ring::kInpo, 5);
  setField(h, Ring::kOutp, 6);
  EXPECT_EQ(GBL::RESULT_FAILURE, shmMgrSendToCore1(0x3015, 3, record, 0, nullptr, 0));
  EXPECT_EQ(5u, field(h, Ring::kInpo));
  // A write index equal to the slot count names no slot: refused, nothing written past the ring.
  setField(h, Ring::kInpo, 96);
  setField(h, Ring::kOutp, 40);
  EXPECT_EQ(Ring::TxStatus::BadHeader, Ring::post(h, {2052, 96}, 0x3015, record, 3, nullptr, 0));
  EXPECT_EQ(96u, field(h, Ring::kInpo));
  // The link's send refuses it too, counted as an unusable header, not as a full ring.
  const auto bad = shmLinkCounters().badRingHeader.load(), full = shmLinkCounters().sendRingFull.load();
  EXPECT_EQ(GBL::RESULT_FAILURE, shmMgrSendToCore1(0x3015, 3, record, 0, nullptr, 0));
  EXPECT_EQ(bad + 1, shmLinkCounters().badRingHeader.load());
  EXPECT_EQ(full, shmLinkCounters().sendRingFull.load());
  EXPECT_EQ(96u, field(h, Ring::kInpo));
}

// Each ring block is made of the size its peer opens it with: upcore refuses a block toward it
// without the trailing word after its ring, and the firmware's blocks hold one ring per sector.
TEST_F(RingTest, EachRingBlockIsMadeOfTheSizeItsPeerOpens) {
  setUpRings(3);
  const struct {
    const char* name;
    std::uint64_t bytes;
  } blocks[] = {
      {"shmem_c0_c1", 197036},     // toward upcore: the ring of 96 slots and upcore's address word
      {"shmem_c1_c0", 197032},     // from upcore: the ring of 96 slots
      {"shmem_c0_c2", 3 * 394024}, // toward the firmware: a ring of 192 slots per sector
      {"shmem_c2_c0", 3 * 394024}, // from the firmware: the same
  };
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.name);
    const auto* d = cvmx_bootmem_find_named_block(b.name);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(b.bytes, octeon::loadBe64(d->bytes + 8));
  }
}

// Threads of this process send on one ring while its consumer takes the messages: each
// arrives once, whole, and in its sender's order.
TEST_F(RingTest, SeveralSendingThreadsDeliverEveryMessageIntact) {
  setUpRings();
  constexpr unsigned kThreads = 4, kMessages = 1500;
  std::atomic<unsigned> sendersDone{0};
  std::vector<std::thread> senders;
  for (unsigned t = 0; t < kThreads; ++t) {
    senders.emplace_back([t, &sendersDone] {
      for (std::uint32_t i = 0; i < kMessages; ++i) {
        std::uint8_t head[5] = {static_cast<std::uint8_t>(t)};
        octeon::storeBe32(head + 1, i);
        std::vector<std::uint8_t> body(i % 300, static_cast<std::uint8_t>(t * 31 + i));
        while (shmMgrSendToCore2(0x3000 + t, 5, head, static_cast<unsigned short>(body.size()), body.data(), 0) !=
               GBL::RESULT_SUCCESS) {
          std::this_thread::yield();  // full: the consumer frees slots
        }
      }
      sendersDone.fetch_add(1);
    });
  }
  std::vector<std::uint32_t> next(kThreads, 0);
  unsigned taken = 0, bad = 0;
  unsigned char* h = txHeader(1);
  for (;;) {
    const bool lastRound = sendersDone.load() == kThreads;  // read before the take
    unsigned char* slot = nullptr;
    if (Ring::rxTake(h, {2052, 192}, &slot) != Ring::RxStatus::Taken) {
      if (lastRound) break;
      std::this_thread::yield();
      continue;
    }
    ++taken;
    const unsigned t = Ring::slotSignal(slot) - 0x3000u;
    const unsigned char* p = Ring::slotPayload(slot);
    const std::uint32_t i = octeon::loadBe32(p + 1);
    bool intact = t < kThreads && p[0] == t && i == next[t] && Ring::slotLength(slot) == 5 + i % 300;
    for (std::size_t k = 5; intact && k < Ring::slotLength(slot); ++k) intact = p[k] == static_cast<std::uint8_t>(t * 31 + i);
    if (!intact) ++bad;
    if (t < kThreads) next[t] = i + 1;
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(kThreads * kMessages, taken);
  EXPECT_EQ(0u, bad);
  EXPECT_EQ(std::vector<std::uint32_t>(kThreads, kMessages), next);
  EXPECT_FALSE(Ring::rxPending(h));
}

// Router stand-in for drain tests: records the order of the slots it gets.
std::vector<std::uint32_t> gRouted;
void (*gDuringRoute)() = nullptr;
void recordingRouter(unsigned char* slot) {
  gRouted.push_back(octeon::loadBe32(slot + 4));
  if (gDuringRoute != nullptr) {
    auto f = gDuringRoute;
    gDuringRoute = nullptr;
    f();
  }
}

class DrainTest : public RingTest {
 protected:
  void SetUp() override {
    RingTest::SetUp();
    setUpRings();
    saved_ = shmTableRx[0].router;
    shmTableRx[0].router = recordingRouter;
    gRouted.clear();
  }
  void TearDown() override { shmTableRx[0].router = saved_; }
  static void post(std::uint32_t value) {
    std::uint8_t body[4];
    octeon::storeBe32(body, value);
    ASSERT_EQ(Ring::TxStatus::Ok, Ring::post(rxHeader(0), {2052, 96}, 0x3016, body, 4, nullptr, 0));
  }
  void (*saved_)(unsigned char*) = nullptr;
};

TEST_F(DrainTest, DrainsAcrossTheWrapInOrder) {
  unsigned char* h = rxHeader(0);
  setField(h, Ring::kInpo, 94);
  setField(h, Ring::kOutp, 94);
  post(94);
  post(95);
  post(0);
  EXPECT_EQ(1u, field(h, Ring::kInpo));
  shmCoreRxHandler(0, 0);
  EXPECT_EQ((std::vector<std::uint32_t>{94, 95, 0}), gRouted);
  EXPECT_EQ(1u, field(h, Ring::kOutp));
  EXPECT_EQ(3u, field(h, Ring::kGets));
  EXPECT_EQ(0u, field(h, Ring::kEmpty));
}

TEST_F(DrainTest, AnEmptyRingCountsAndRoutesNothing) {
  const auto bad = shmLinkCounters().badRingHeader.load();
  shmCoreRxHandler(0, 0);
  EXPECT_TRUE(gRouted.empty());
  EXPECT_EQ(1u, field(rxHeader(0), Ring::kEmpty));
  EXPECT_EQ(bad, shmLinkCounters().badRingHeader.load()) << "an empty ring is no bad header";
  unsigned char* slot = nullptr;
  EXPECT_EQ(Ring::RxStatus::Empty, Ring::rxTake(rxHeader(0), {2052, 96}, &slot));
  EXPECT_EQ(2u, field(rxHeader(0), Ring::kEmpty));
}

TEST_F(DrainTest, IndicesOutOfRangeResetTheRingAndDeliverNothing) {
  // The slot count (96) is the first index past the end; a header whose slot size, slot count or
  // base (its upper word here) is not the ring's own is reset as well, all of it, so the next take works.
  const std::pair<std::size_t, std::uint32_t> cases[] = {
      {Ring::kInpo, 200},  {Ring::kInpo, 96},    {Ring::kOutp, 96}, {Ring::kOutp, 0xffffffffu},
      {Ring::kBase, 0x10}, {Ring::kSize, 2048}, {Ring::kMent, 95}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "=" + std::to_string(c.second));
    gRouted.clear();
    unsigned char* h = rxHeader(0);
    post(1);
    setField(h, c.first, c.second);
    auto before = shmLinkCounters().badRingHeader.load();
    const auto repairs = shmLinkCounters().ringHeaderRepairs.load();
    shmCoreRxHandler(0, 0);
    EXPECT_TRUE(gRouted.empty());
    EXPECT_EQ(0u, field(h, Ring::kInpo));
    EXPECT_EQ(0u, field(h, Ring::kOutp));
    EXPECT_EQ(before + 1, shmLinkCounters().badRingHeader.load());
    EXPECT_EQ(repairs + 1, shmLinkCounters().ringHeaderRepairs.load());
    post(2);
    shmCoreRxHandler(0, 0);
    EXPECT_EQ(std::vector<std::uint32_t>{2}, gRouted);
  }
}

TEST_F(DrainTest, ASlotLongerThanTheSlotIsCountedAndDroppedNeverRouted) {
  unsigned char* h = rxHeader(0);
  post(1);
  octeon::storeBe16(h + 40 + 2, 2049);
  post(2);
  auto before = shmLinkCounters().badSlotLength.load();
  shmCoreRxHandler(0, 0);
  EXPECT_EQ(std::vector<std::uint32_t>{2}, gRouted);
  EXPECT_EQ(before + 1, shmLinkCounters().badSlotLength.load());
}

TEST_F(DrainTest, AMessageAddedWhileRoutingIsTakenInTheSameDrain) {
  post(1);
  gDuringRoute = [] { post(2); };
  shmCoreRxHandler(0, 0);
  EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), gRouted);
}

}  // namespace
