// The sending side of a ring (ShmRingSender.h) on a ring in ordinary memory: its view of the
// consumer's index never lets a send overwrite a slot not yet taken, follows a header
// rewritten by the peer or set up again, and several sending threads take turns. No arena is
// mapped, so these tests run under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRingSender.h"
#include "platform/octeon/BigEndian.h"

namespace {

using namespace Cavium;
using Ring::TxStatus;

std::uint32_t field(const unsigned char* h, std::size_t at) { return octeon::loadBe32(h + at); }
void setField(unsigned char* h, std::size_t at, std::uint32_t v) { octeon::storeBe32(h + at, v); }

// One ring area in ordinary memory, with its header initialised.
class TestRing {
 public:
  explicit TestRing(Ring::Geometry g) : g_(g), area_(g.areaBytes() + 8) {
    header_ = area_.data() + (8 - reinterpret_cast<std::uintptr_t>(area_.data()) % 8) % 8;
    Ring::initHeader(header_, g_);
  }
  unsigned char* header() { return header_; }
  Ring::Geometry geometry() const { return g_; }

  // Sends `value` (and `filler` bytes derived from it) through `sender`.
  TxStatus send(Ring::Sender& sender, std::uint32_t value, std::size_t filler = 0) {
    std::lock_guard<Ring::Sender> turn(sender);
    TxStatus status;
    unsigned char* slot = sender.slot(header_, g_, status);
    if (slot == nullptr) return status;
    octeon::storeBe16(slot, 0x3000);
    octeon::storeBe32(slot + Ring::kSlotHeaderBytes, value);
    for (std::size_t i = 0; i < filler; ++i) slot[Ring::kSlotHeaderBytes + 4 + i] = static_cast<unsigned char>(value + i);
    octeon::storeBe16(slot + 2, static_cast<std::uint16_t>(4 + filler));
    sender.publish(header_, g_);
    return TxStatus::Ok;
  }

  // Takes the oldest message: its value, or false when the ring is empty. `intact` is
  // cleared when its filler bytes do not match its value.
  bool take(std::uint32_t& value, bool* intact = nullptr) {
    unsigned char* slot = nullptr;
    if (Ring::rxTake(header_, g_, &slot) != Ring::RxStatus::Taken) return false;
    const unsigned char* p = Ring::slotPayload(slot);
    value = octeon::loadBe32(p);
    if (intact != nullptr) {
      for (std::size_t i = 4; i < Ring::slotLength(slot); ++i) {
        if (p[i] != static_cast<unsigned char>(value + (i - 4))) *intact = false;
      }
    }
    return true;
  }

 private:
  Ring::Geometry g_;
  std::vector<unsigned char> area_;
  unsigned char* header_;
};

// One thread sends and takes in waves of every size, so the indices wrap many times and
// the view is stale by every amount: the ring takes exactly as many messages as it has
// free slots (one always stays free), refuses the next one and counts it, takes again once
// the consumer has freed a slot, and every message comes out once and in order.
TEST(RingSender, FillsToItsFreeSlotsRefusesAndTakesAgainAcrossWraps) {
  TestRing ring({64, 8});
  Ring::Sender sender(false);
  std::uint32_t sent = 0, taken = 0, refusals = 0;
  for (unsigned wave = 1; wave <= 60; ++wave) {
    const std::uint32_t outstanding = sent - taken;
    unsigned accepted = 0;
    while (ring.send(sender, sent) == TxStatus::Ok) {
      ++sent;
      ++accepted;
    }
    ++refusals;
    ASSERT_EQ(7u - outstanding, accepted) << "wave " << wave;
    EXPECT_EQ(refusals, field(ring.header(), Ring::kFull));
    EXPECT_EQ(sent, field(ring.header(), Ring::kPuts));
    for (unsigned n = 0; n < 1 + wave % 7; ++n) {
      std::uint32_t value = 0;
      ASSERT_TRUE(ring.take(value));
      ASSERT_EQ(taken, value);
      ++taken;
    }
  }
  EXPECT_GT(sent, 8u * 20) << "the indices wrapped many times";
}

TEST(RingSender, FollowsAHeaderTheConsumerOrThePeerWroteAgain) {
  TestRing ring({64, 8});
  Ring::Sender sender(false);
  for (std::uint32_t v = 0; v < 5; ++v) ASSERT_EQ(TxStatus::Ok, ring.send(sender, v));
  std::uint32_t value = 0;
  ASSERT_TRUE(ring.take(value));

  // Re-initialised (indices 0): the next message goes to slot 0 and is the only one.
  Ring::initHeader(ring.header(), ring.geometry());
  ASSERT_EQ(TxStatus::Ok, ring.send(sender, 100));
  EXPECT_EQ(1u, field(ring.header(), Ring::kInpo));
  ASSERT_TRUE(ring.take(value));
  EXPECT_EQ(100u, value);
  EXPECT_FALSE(ring.take(value));

  // Written with other indices, the ring full by them: refused, nothing written.
  setField(ring.header(), Ring::kInpo, 3);
  setField(ring.header(), Ring::kOutp, 4);
  EXPECT_EQ(TxStatus::Full, ring.send(sender, 101));
  EXPECT_EQ(3u, field(ring.header(), Ring::kInpo));

  // Written with the very write index this sender published last, and full: seen once the
  // link starts again and the view is dropped.
  setField(ring.header(), Ring::kInpo, 5);
  setField(ring.header(), Ring::kOutp, 5);
  ASSERT_EQ(TxStatus::Ok, ring.send(sender, 102));  // the view: read index 5
  setField(ring.header(), Ring::kOutp, 7);           // a restarted peer's ring, full
  sender.forget();
  EXPECT_EQ(TxStatus::Full, ring.send(sender, 103));
  EXPECT_EQ(6u, field(ring.header(), Ring::kInpo));
}

TEST(RingSender, RefusesAnUnusableHeaderWithoutWritingAnything) {
  struct Case {
    const char* name;
    std::size_t at;
    std::uint32_t value;
  } cases[] = {{"slot count", Ring::kMent, 9},
               {"write index at the slot count", Ring::kInpo, 8},
               {"read index at the slot count", Ring::kOutp, 8},
               {"read index far out", Ring::kOutp, 0xffffffffu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRing ring({64, 8});
    Ring::Sender sender(false);
    setField(ring.header(), c.at, c.value);
    EXPECT_EQ(TxStatus::BadHeader, ring.send(sender, 1));
    EXPECT_EQ(0u, field(ring.header(), Ring::kPuts));
    EXPECT_EQ(0u, field(ring.header(), Ring::kFull));
  }
}

// A producer thread and a consumer thread on a ring of four slots: full most of the time,
// wrapping every three messages; nothing lost, doubled or out of order.
TEST(RingSender, OneSenderThreadAndAConsumerThreadLoseNothing) {
  TestRing ring({64, 4});
  Ring::Sender sender(false);
  constexpr std::uint32_t kMessages = 20000;
  std::thread producer([&] {
    for (std::uint32_t v = 0; v < kMessages; ++v) {
      while (ring.send(sender, v, 20) != TxStatus::Ok) std::this_thread::yield();
    }
  });
  std::uint32_t expected = 0;
  bool intact = true, ordered = true;
  while (expected < kMessages) {
    std::uint32_t value = 0;
    if (!ring.take(value, &intact)) {
      std::this_thread::yield();
      continue;
    }
    if (value != expected) ordered = false;
    ++expected;
  }
  producer.join();
  EXPECT_TRUE(intact);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(kMessages, field(ring.header(), Ring::kPuts));
}

// Several threads send on one ring through one sender: they take turns, so every message
// arrives once, whole, and in its sender's order.
TEST(RingSender, SeveralSenderThreadsTakeTurns) {
  TestRing ring({256, 16});
  Ring::Sender sender(true);
  constexpr unsigned kThreads = 4;
  constexpr std::uint32_t kPerThread = 3000;
  std::vector<std::thread> senders;
  for (unsigned t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (std::uint32_t i = 0; i < kPerThread; ++i) {
        const std::uint32_t value = (t << 24) | i;
        while (ring.send(sender, value, i % 200) != TxStatus::Ok) std::this_thread::yield();
      }
    });
  }
  std::vector<std::uint32_t> next(kThreads, 0);
  bool intact = true, ordered = true;
  for (std::uint32_t got = 0; got < kThreads * kPerThread;) {
    std::uint32_t value = 0;
    if (!ring.take(value, &intact)) {
      std::this_thread::yield();
      continue;
    }
    ++got;
    const std::uint32_t t = value >> 24;
    if (t >= kThreads || (value & 0xffffffu) != next[t]) {
      ordered = false;
    } else {
      ++next[t];
    }
  }
  for (auto& s : senders) s.join();
  EXPECT_TRUE(intact);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(std::vector<std::uint32_t>(kThreads, kPerThread), next);
  EXPECT_EQ(kThreads * kPerThread, field(ring.header(), Ring::kPuts));
}

// A header the peer wrote twice: first full at other indices (the send refused, the view read
// from that header), then full again back at the write index this sender published last. The
// view read from the first header is not this one's: the second send is refused too, and does
// not publish over a ring of unread slots.
TEST(RingSender, AHeaderWrittenBackToTheLastPublishedWriteIndexIsReadAfresh) {
  TestRing ring({64, 8});
  Ring::Sender sender(false);
  ASSERT_EQ(TxStatus::Ok, ring.send(sender, 1));  // published: write index 1
  setField(ring.header(), Ring::kInpo, 3);
  setField(ring.header(), Ring::kOutp, 4);
  EXPECT_EQ(TxStatus::Full, ring.send(sender, 2));
  setField(ring.header(), Ring::kInpo, 1);
  setField(ring.header(), Ring::kOutp, 2);
  EXPECT_EQ(TxStatus::Full, ring.send(sender, 3));
  EXPECT_EQ(1u, field(ring.header(), Ring::kInpo)) << "published over seven unread slots";
  EXPECT_EQ(2u, field(ring.header(), Ring::kFull));
}

}  // namespace
