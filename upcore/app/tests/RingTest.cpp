// The rings with cellcore on the link's ring format, the step tables and the main task's
// turns on the injectable cycle counter.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "tests/support/TestSupport.h"
#include "upcore/app/Ring.h"
#include "upcore/app/Tasks.h"
#include "upcore/gtpu/Gtpu.h"
#include "upcore/gtpu/Tunnels.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Stats.h"
#include "upcore/pdcp/PdcpDb.h"
#include "upcore/testing/GtpPayloads.h"
#include "upcore/testing/Lines.h"
#include "upcore/testing/PdcpPayloads.h"

namespace {

using upcoretest::Bytes;
namespace Ring = Cavium::Ring;
constexpr Ring::Geometry kGeometry{2052, 96};

struct Message {
  std::uint16_t sig;
  Bytes payload;
};
std::vector<Message> gDispatched;
void record(std::uint16_t sig, const std::uint8_t* p, std::size_t n) { gDispatched.push_back({sig, Bytes(p, p + n)}); }
// Where the last message was handed from, to look at it again once the dispatch is over.
const std::uint8_t* gHanded = nullptr;
std::size_t gHandedLength = 0;
void recordWhere(std::uint16_t sig, const std::uint8_t* p, std::size_t n) {
  record(sig, p, n);
  gHanded = p;
  gHandedLength = n;
}

std::uint64_t gCycles = 0;
std::uint64_t fakeCycles() { return gCycles; }

class RingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_.ok());
    ASSERT_TRUE(root_.ok());
    upcore::pdcpStatsInit();  // each case counts from 0
    upcore::pdcp_init_shm_C0_C1();
    ASSERT_NE(upcore::gptrShm_C0_C1, nullptr);
    ASSERT_NE(upcore::gptrShm_C1_C0, nullptr);
    upcore::resetRingJoin();
    gDispatched.clear();
    octeon::mailboxTake(0, 0);
    // A full ring is waited on for a moment only, unless a case sets a wait of its own.
    upcore::setRingRoomWait(std::chrono::milliseconds(20));
  }
  void TearDown() override { upcore::setRingRoomWait(std::chrono::microseconds(0)); }
  // cellcore's side: one slot into "shmem_c0_c1".
  void cellcoreSends(std::uint16_t sig, const Bytes& payload) {
    ASSERT_EQ(Ring::post(upcore::gptrShm_C0_C1, kGeometry, sig, payload.data(), payload.size(), nullptr, 0), Ring::TxStatus::Ok);
  }
  // cellcore's side: every slot upcore posted, as (signal, payload).
  std::vector<Message> cellcoreReads() {
    std::vector<Message> out;
    unsigned char* slot = nullptr;
    while (Ring::rxTake(upcore::gptrShm_C1_C0, kGeometry, &slot) == Ring::RxStatus::Taken) {
      const unsigned char* p = Ring::slotPayload(slot);
      out.push_back({Ring::slotSignal(slot), Bytes(p, p + Ring::slotLength(slot))});
    }
    return out;
  }
  octeon::testing::ScopedArena arena_;
  enbtest::TempRoot root_;
  upcoretest::Lines lines_;
};

TEST_F(RingTest, CreatedRingsHaveTheLinkHeaderAndAreFoundAgain) {
  EXPECT_TRUE(Ring::headerValid(upcore::gptrShm_C0_C1, kGeometry));
  EXPECT_TRUE(Ring::headerValid(upcore::gptrShm_C1_C0, kGeometry));
  EXPECT_TRUE(lines_.has("SHM Create Successful : shmem_c0_c1 "));
  // The boot-memory trace line of each ring made, and none of a ring found.
  auto traces = [this] {
    const std::vector<std::string> all = lines_.all();
    return std::count_if(all.begin(), all.end(), [](const std::string& l) {
      return l.rfind(" Bootmem Allocation File Name: pdcp_shm_proc  Function Name : pdcp_init_shm_C0_C1 and Line No ", 0) == 0;
    });
  };
  EXPECT_EQ(traces(), 2);
  // Behind the indexes, geometry and base address the header's last 16 bytes are zero.
  for (unsigned char* h : {upcore::gptrShm_C0_C1, upcore::gptrShm_C1_C0}) {
    for (std::size_t at = 24; at < 40; at += 4) EXPECT_EQ(octeon::loadBe32(h + at), 0u) << at;
  }
  unsigned char* first = upcore::gptrShm_C0_C1;
  cellcoreSends(0x3018, Bytes{1});
  upcore::pdcp_init_shm_C0_C1();
  EXPECT_EQ(upcore::gptrShm_C0_C1, first);
  EXPECT_TRUE(lines_.has("SHM Open Successful : shmem_c1_c0 "));
  EXPECT_EQ(octeon::loadBe32(first), 1u);  // the header was left as found
  EXPECT_EQ(traces(), 2);
}

TEST_F(RingTest, BurstOf95IsDrainedInOrderSkippingEmptySlots) {
  for (unsigned i = 0; i < 95; ++i) cellcoreSends(static_cast<std::uint16_t>(0x3000 + i), i == 40 ? Bytes{} : Bytes{std::uint8_t(i)});
  EXPECT_EQ(upcore::fn_process_L2_config(record), 94u);
  ASSERT_EQ(gDispatched.size(), 94u);
  EXPECT_EQ(gDispatched[39].sig, 0x3000 + 39);
  EXPECT_EQ(gDispatched[40].sig, 0x3000 + 41);
  EXPECT_EQ(upcore::fn_process_L2_config(record), 0u);
}

TEST_F(RingTest, LongRequestsAreJoinedAsCoreZeroJoinsThem) {
  std::uint64_t droppedBefore = upcore::ringJoinsDropped();
  Bytes big(5283);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  cellcoreSends(0x302c, Bytes(big.begin(), big.begin() + 2048));
  cellcoreSends(0x302c, Bytes(big.begin() + 2048, big.begin() + 4096));
  cellcoreSends(0x302c, Bytes(big.begin() + 4096, big.end()));
  // A message of exactly two slots ends with an empty one.
  cellcoreSends(0x3014, Bytes(2048, 1));
  cellcoreSends(0x3014, Bytes{});
  // Pieces interrupted by another signal: the partial message is dropped.
  cellcoreSends(0x3029, Bytes(2048, 2));
  cellcoreSends(0x3015, Bytes{0, 1});
  // A message longer than any request: dropped whole.
  for (int i = 0; i < 5; ++i) cellcoreSends(0x3017, Bytes(2048, 3));
  cellcoreSends(0x3017, Bytes{9});
  upcore::fn_process_L2_config(record);
  ASSERT_EQ(gDispatched.size(), 3u);
  EXPECT_EQ(gDispatched[0].payload, big);
  EXPECT_EQ(gDispatched[1].payload.size(), 2048u);
  EXPECT_EQ(gDispatched[2].sig, 0x3015);
  EXPECT_EQ(gDispatched[2].payload, (Bytes{0, 1})) << "nothing of the dropped pieces";
  EXPECT_EQ(upcore::ringJoinsDropped() - droppedBefore, 2u);
}

// Joins at every length from two slots to the longest request core 0 joins and one byte more,
// read by what is dispatched and by the count of joined messages dropped: a join dropped is
// counted once, however many of its slots follow, and the message after it starts clean.
TEST_F(RingTest, JoinsUpToTheLongestRequestAreWholeAndOneByteMoreIsDroppedOnce) {
  struct Part {
    std::uint16_t sig;
    std::uint16_t length;
  };
  struct Case {
    const char* what;
    std::vector<Part> parts;
    std::vector<Part> dispatched;  // signal and length of each message handed on
    std::uint64_t dropped;
    std::vector<std::string> lines;  // the drops' lines
    std::uint64_t slotsDropped = 0;  // slots that carried no message
  };
  const char* tooLong = "shmem_c0_c1 : joined message 0x302c dropped (longer than any request)\n";
  const char* between = "shmem_c0_c1 : joined message 0x302c dropped (another signal came between its slots)\n";
  constexpr std::uint16_t A = 0x302c, B = 0x3015;
  const Case cases[] = {
      {"one slot a byte short of full", {{A, 2047}}, {{A, 2047}}, 0, {}},
      {"an empty slot alone", {{A, 0}}, {}, 0, {"shmem_c0_c1 : empty slot of PdcpDataFwdSNInd (0x302c) outside a joined message dropped\n"}, 1},
      {"a slot claiming a byte more than it holds", {{A, 2049}}, {}, 0, {"shmem_c0_c1 : slot of PdcpDataFwdSNInd (0x302c) of UE 258 claims 2049 bytes, more than a slot holds: dropped\n"}, 1},
      {"two slots, the second empty", {{A, 2048}, {A, 0}}, {{A, 2048}}, 0, {}},
      {"two slots", {{A, 2048}, {A, 1}}, {{A, 2049}}, 0, {}},
      {"three slots", {{A, 2048}, {A, 2048}, {A, 0}}, {{A, 4096}}, 0, {}},
      {"four slots", {{A, 2048}, {A, 2048}, {A, 2048}, {A, 2047}}, {{A, 8191}}, 0, {}},
      {"the longest", {{A, 2048}, {A, 2048}, {A, 2048}, {A, 2048}, {A, 0}}, {{A, 8192}}, 0, {}},
      {"the longest and one byte", {{A, 2048}, {A, 2048}, {A, 2048}, {A, 2048}, {A, 1}}, {}, 1, {tooLong}},
      {"a fifth full slot", {{A, 2048}, {A, 2048}, {A, 2048}, {A, 2048}, {A, 2048}, {A, 0}}, {}, 1, {tooLong}},
      {"slots past the fifth", {{A, 2048}, {A, 2048}, {A, 2048}, {A, 2048}, {A, 2048}, {A, 2048}, {A, 2048}, {A, 7}}, {}, 1, {tooLong}},
      {"another signal after a fifth full slot", {{A, 2048}, {A, 2048}, {A, 2048}, {A, 2048}, {A, 2048}, {B, 2}}, {{B, 2}}, 1, {tooLong}},
      {"another signal between two slots", {{A, 2048}, {B, 2}, {A, 3}}, {{B, 2}, {A, 3}}, 1, {between}},
      {"a damaged slot inside a join", {{A, 2048}, {A, 2049}, {A, 2048}, {A, 3}}, {}, 1, {"shmem_c0_c1 : joined message 0x302c dropped (a slot claims 2049 bytes)\n"}},
      {"a damaged slot of another signal inside a join", {{A, 2048}, {B, 2049}, {A, 3}}, {{A, 3}}, 1,
       {between, "shmem_c0_c1 : slot of PdcpSetupReq (0x3015) of UE 6426 claims 2049 bytes, more than a slot holds: dropped\n"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gDispatched.clear();
    lines_.clear();
    upcore::resetRateLimits();
    const std::uint64_t droppedBefore = upcore::ringJoinsDropped();
    const std::uint64_t slotsBefore = upcore::ringSlotsDropped();
    Bytes sent;  // what the parts carry, in order
    for (const Part& p : c.parts) {
      Bytes payload(p.length);
      for (auto& b : payload) b = static_cast<std::uint8_t>(1 + sent.size() % 253), sent.push_back(b);
      if (p.length <= upcore::kRingPayloadBytes) {
        cellcoreSends(p.sig, payload);
      } else {  // more than a slot holds: the length field claims it, the slot holds what it can
        cellcoreSends(p.sig, Bytes(payload.begin(), payload.begin() + upcore::kRingPayloadBytes));
        octeon::storeBe16(Ring::slotAt(upcore::gptrShm_C0_C1, kGeometry, (octeon::loadBe32(upcore::gptrShm_C0_C1) + 95) % 96) + 2,
                          p.length);
      }
    }
    cellcoreSends(0x3016, Bytes{0, 9});  // the next message
    upcore::fn_process_L2_config(record);
    ASSERT_EQ(gDispatched.size(), c.dispatched.size() + 1);
    for (std::size_t i = 0; i < c.dispatched.size(); ++i) {
      EXPECT_EQ(gDispatched[i].sig, c.dispatched[i].sig) << i;
      EXPECT_EQ(gDispatched[i].payload.size(), c.dispatched[i].length) << i;
    }
    if (c.dispatched.size() == 1 && c.parts.size() > 1 && c.parts.back().sig == A && c.dropped == 0) {
      EXPECT_EQ(gDispatched[0].payload, sent);
    }
    EXPECT_EQ(gDispatched.back().sig, 0x3016);
    EXPECT_EQ(gDispatched.back().payload, (Bytes{0, 9})) << "the next message starts clean";
    EXPECT_EQ(upcore::ringJoinsDropped() - droppedBefore, c.dropped);
    EXPECT_EQ(upcore::ringSlotsDropped() - slotsBefore, c.slotsDropped);
    EXPECT_EQ(lines_.all(), c.lines);
  }
}

// Posts of every length about a slot's payload go out as cellcore joins them: full slots, then
// a shorter last one (empty when the message fills its slots); a post needs all its slots free,
// and a ring with one slot fewer refuses it whole.
TEST_F(RingTest, APostTakesItsSlotsWholeAtEveryLengthAboutASlot) {
  struct Case {
    std::size_t length;
    std::vector<std::uint16_t> slots;  // the lengths cellcore reads
  };
  const Case cases[] = {
      {0, {0}},           {1, {1}},           {2047, {2047}},           {2048, {2048, 0}},
      {2049, {2048, 1}},  {4095, {2048, 2047}}, {4096, {2048, 2048, 0}}, {4097, {2048, 2048, 1}},
  };
  std::uint8_t one = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Bytes message(c.length);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i % 251);
    // A ring with exactly the slots the message needs free takes it...
    for (std::size_t i = 0; i < 95 - c.slots.size(); ++i) ASSERT_EQ(upcore::fn_put_data_to_Core0_Shm(&one, 0x3016, 1), 1);
    ASSERT_EQ(cellcoreReads().size(), 95 - c.slots.size());
    for (std::size_t i = 0; i < 95 - c.slots.size(); ++i) ASSERT_EQ(upcore::fn_put_data_to_Core0_Shm(&one, 0x3016, 1), 1);
    EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(message.data(), 0x302a, message.size()), 1);
    std::vector<Message> read = cellcoreReads();
    ASSERT_EQ(read.size(), 95u);
    read.erase(read.begin(), read.begin() + static_cast<long>(95 - c.slots.size()));
    std::vector<std::uint16_t> lengths;
    Bytes joined;
    for (const Message& m : read) {
      EXPECT_EQ(m.sig, 0x302a);
      lengths.push_back(static_cast<std::uint16_t>(m.payload.size()));
      joined.insert(joined.end(), m.payload.begin(), m.payload.end());
    }
    EXPECT_EQ(lengths, c.slots);
    EXPECT_EQ(joined, message);
    // ... one with a slot fewer refuses it, writing nothing.
    for (std::size_t i = 0; i < 96 - c.slots.size(); ++i) ASSERT_EQ(upcore::fn_put_data_to_Core0_Shm(&one, 0x3016, 1), 1);
    const std::uint32_t inpo = octeon::loadBe32(upcore::gptrShm_C1_C0);
    EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(message.data(), 0x302a, message.size()), 0);
    EXPECT_EQ(octeon::loadBe32(upcore::gptrShm_C1_C0), inpo);
    EXPECT_EQ(cellcoreReads().size(), 96 - c.slots.size());
  }
}

// Each counter a user reads about the posts, after the post that moves it and after those that
// must not: user data posted (count and bytes to GTP), user data refused (UL failed), a post
// waited on or refused, a message dropped; requests are no user data either way.
TEST_F(RingTest, EachPostMovesItsOwnCountersOnly) {
  struct Counts {
    std::uint32_t toGtp, bytesToGtp, ulFailed, waited, refused;
    std::uint64_t dropped;
    bool operator==(const Counts& o) const {
      return toGtp == o.toGtp && bytesToGtp == o.bytesToGtp && ulFailed == o.ulFailed && waited == o.waited &&
             refused == o.refused && dropped == o.dropped;
    }
  };
  auto now = [] {
    const auto& p = upcore::gstpdcpglobalstats();
    return Counts{p.get(upcore::kUlSduToGtp),           p.get(upcore::kUlSduBytesToGtp),
                  p.get(upcore::kUlFailed),             upcore::gOwnStats().get(4 * upcore::kRingPostsWaited),
                  upcore::gOwnStats().get(4 * upcore::kRingPostsRefused), upcore::ringPostsDropped()};
  };
  auto moved = [](const Counts& a, const Counts& b) {
    return Counts{b.toGtp - a.toGtp, b.bytesToGtp - a.bytesToGtp, b.ulFailed - a.ulFailed, b.waited - a.waited,
                  b.refused - a.refused, b.dropped - a.dropped};
  };
  auto show = [](const Counts& c) {
    return ::testing::PrintToString(std::vector<std::uint64_t>{c.toGtp, c.bytesToGtp, c.ulFailed, c.waited, c.refused, c.dropped});
  };
  // A request of two bytes is the shortest that names its UE in the refusal line.
  const Bytes data(2100, 0x45), request{0, 3}, shortest{9};
  struct Step {
    const char* what;
    int fill;  // 1-byte requests posted first (-1: the ring's slot count made unreadable, -2: the rings set up again)
    std::uint16_t sig;
    const Bytes* payload;
    int result;
    Counts moves;  // to GTP, bytes to GTP, UL failed, waited, refused, dropped
    const char* line;  // the refusal's line, null: none
  };
  const Step steps[] = {
      {"user data with room", 0, upcore::PdcpDataInd, &data, 1, {1, 2100, 0, 0, 0, 0}, nullptr},
      {"a request with room", 0, upcore::PdcpSetupCnf, &request, 1, {0, 0, 0, 0, 0, 0}, nullptr},
      {"user data to a ring that stays full", 95, upcore::PdcpDataInd, &data, 0, {0, 0, 1, 1, 1, 1},
       "CORE2 -> CORE0 QUE is full. The msg to be sent is discarded: PdcpDataInd (0x4000) of UE 17733, 2100 bytes (it stayed "
       "full for the whole wait)\n"},
      {"a request while the reader has not moved", 0, upcore::PdcpSetupCnf, &request, 0, {0, 0, 0, 0, 1, 1},
       "CORE2 -> CORE0 QUE is full. The msg to be sent is discarded: PdcpSetupCnf (0x3016) of UE 3, 2 bytes (cellcore has not "
       "read it since the last message given up)\n"},
      {"user data while the reader has not moved", 0, upcore::PdcpDataInd, &data, 0, {0, 0, 1, 0, 1, 1},
       "CORE2 -> CORE0 QUE is full. The msg to be sent is discarded: PdcpDataInd (0x4000) of UE 17733, 2100 bytes (cellcore has "
       "not read it since the last message given up)\n"},
      {"a request to a ring that stays full", 95, upcore::PdcpSetupCnf, &shortest, 0, {0, 0, 0, 1, 1, 1},
       "CORE2 -> CORE0 QUE is full. The msg to be sent is discarded: PdcpSetupCnf (0x3016) of no UE, 1 bytes (it stayed full "
       "for the whole wait)\n"},
      {"a request to the full ring found again by a new set-up", -2, upcore::PdcpSetupCnf, &request, 0, {0, 0, 0, 1, 1, 1},
       "CORE2 -> CORE0 QUE is full. The msg to be sent is discarded: PdcpSetupCnf (0x3016) of UE 3, 2 bytes (it stayed full "
       "for the whole wait)\n"},
      {"user data to a ring whose header cannot be read", -1, upcore::PdcpDataInd, &data, 0, {0, 0, 1, 0, 1, 1},
       "CORE2 -> CORE0 QUE is full. The msg to be sent is discarded: PdcpDataInd (0x4000) of UE 17733, 2100 bytes (its header "
       "cannot be read)\n"},
  };
  std::uint8_t one = 1;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.fill == -2) {
      upcore::pdcp_init_shm_C0_C1();
    } else if (s.fill != 0) {
      cellcoreReads();
      Ring::initHeader(upcore::gptrShm_C1_C0, kGeometry);
    }
    for (int i = 0; i < s.fill; ++i) ASSERT_EQ(upcore::fn_put_data_to_Core0_Shm(&one, 0x3016, 1), 1);
    if (s.fill == -1) octeon::storeBe32(upcore::gptrShm_C1_C0 + 12, 97);
    const Counts before = now();
    lines_.clear();
    EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(s.payload->data(), s.sig, s.payload->size()), s.result);
    const Counts m = moved(before, now());
    EXPECT_TRUE(m == s.moves) << show(m);
    EXPECT_EQ(lines_.all(), s.line == nullptr ? std::vector<std::string>{} : std::vector<std::string>{s.line});
  }
}

// The header fields a side reads before it touches a slot, each at its limit and one past it:
// the slot size (exactly ours), the slot count (as many as the block holds: 96, not 97) and the
// indexes (below the count). A header that cannot be read is neither read nor written.
TEST_F(RingTest, HeaderFieldsAreReadAtTheirLimitsAndRefusedOnePast) {
  struct Case {
    std::uint32_t size, ment, inpoIn, outpIn;  // the incoming ring's header after one message
    bool read;
    const char* line;
  };
  const Case cases[] = {
      {2052, 96, 1, 0, true, nullptr},
      {2052, 95, 1, 0, true, nullptr},
      {2052, 97, 1, 0, false, "shmem_c0_c1 : slot size 2052, slot count 97 cannot be read\n"},
      {2051, 96, 1, 0, false, "shmem_c0_c1 : slot size 2051, slot count 96 cannot be read\n"},
      {2053, 96, 1, 0, false, "shmem_c0_c1 : slot size 2053, slot count 96 cannot be read\n"},
      {2052, 96, 96, 0, false, "shmem_c0_c1 : _inpo[96] _outp[0] _ment[96] out of range"},
      {2052, 96, 1, 96, false, "shmem_c0_c1 : _inpo[1] _outp[96] _ment[96] out of range"},
      {2052, 96, 95, 94, true, nullptr},
  };
  std::uint8_t one = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<std::uint32_t>{c.size, c.ment, c.inpoIn, c.outpIn}));
    for (unsigned char* h : {upcore::gptrShm_C0_C1, upcore::gptrShm_C1_C0}) Ring::initHeader(h, kGeometry);
    unsigned char* slot = Ring::slotAt(upcore::gptrShm_C0_C1, kGeometry, c.outpIn % 96);
    octeon::storeBe16(slot, 0x3016);
    octeon::storeBe16(slot + 2, 1);
    for (unsigned char* h : {upcore::gptrShm_C0_C1, upcore::gptrShm_C1_C0}) {
      octeon::storeBe32(h + 8, c.size);
      octeon::storeBe32(h + 12, c.ment);
    }
    octeon::storeBe32(upcore::gptrShm_C0_C1, c.inpoIn);
    octeon::storeBe32(upcore::gptrShm_C0_C1 + 4, c.outpIn);
    gDispatched.clear();
    lines_.clear();
    EXPECT_EQ(upcore::fn_process_L2_config(record), c.read ? 1u : 0u);
    if (c.line != nullptr) {
      EXPECT_TRUE(lines_.has(c.line)) << ::testing::PrintToString(lines_.all());
    }
    const bool geometry = c.size == 2052 && c.ment <= 96;
    // The outgoing ring, of the same geometry: written only when its header can be read.
    EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(&one, 0x3016, 1), geometry ? 1 : 0);
    EXPECT_EQ(octeon::loadBe32(upcore::gptrShm_C1_C0), geometry ? 1u : 0u);
  }
}

TEST_F(RingTest, KeyBearingSlotsAreWipedBeforeTheReadIndexMoves) {
  upcoretest::Security sec;
  sec.integrity = sec.ciphering = true;
  sec.integrityAlgorithm = sec.cipheringAlgorithm = 2;
  sec.kRrcInt.fill(0xAA);
  sec.kUpEnc.fill(0xBB);
  Bytes reconf = upcoretest::reconfReq(0, sec, {});
  cellcoreSends(0x3017, reconf);
  unsigned char* slot = Ring::slotAt(upcore::gptrShm_C0_C1, kGeometry, 0);
  upcore::fn_process_L2_config(record);
  ASSERT_EQ(gDispatched.size(), 1u);
  EXPECT_EQ(gDispatched[0].payload.size(), reconf.size());
  EXPECT_EQ(Bytes(slot + 4, slot + 4 + reconf.size()), Bytes(reconf.size(), 0));
}

// Either index out of range resets both (a repair of one alone would leave the other pointing
// into a ring that no longer matches it), and the repaired ring serves again: cellcore's next
// posts are taken in order.
TEST_F(RingTest, DamagedIndexesAreResetBoth) {
  struct Case {
    std::uint32_t inpo, outp;
    const char* line;
  };
  const Case cases[] = {
      {200, 0, "shmem_c0_c1 : _inpo[200] _outp[0] _ment[96] out of range"},
      {200, 5, "shmem_c0_c1 : _inpo[200] _outp[5] _ment[96] out of range"},
      {3, 150, "shmem_c0_c1 : _inpo[3] _outp[150] _ment[96] out of range"},
      {0, 96, "shmem_c0_c1 : _inpo[0] _outp[96] _ment[96] out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    for (unsigned char* h : {upcore::gptrShm_C0_C1, upcore::gptrShm_C1_C0}) Ring::initHeader(h, kGeometry);
    octeon::storeBe32(upcore::gptrShm_C0_C1, c.inpo);
    octeon::storeBe32(upcore::gptrShm_C0_C1 + 4, c.outp);
    gDispatched.clear();
    lines_.clear();
    EXPECT_EQ(upcore::fn_process_L2_config(record), 0u);
    EXPECT_TRUE(lines_.has(c.line)) << ::testing::PrintToString(lines_.all());
    EXPECT_EQ(octeon::loadBe32(upcore::gptrShm_C0_C1), 0u) << "write index";
    EXPECT_EQ(octeon::loadBe32(upcore::gptrShm_C0_C1 + 4), 0u) << "read index";
    cellcoreSends(0x3016, Bytes{1});
    cellcoreSends(0x3017, Bytes{2, 3});
    EXPECT_EQ(upcore::fn_process_L2_config(record), 2u);
    ASSERT_EQ(gDispatched.size(), 2u);
    EXPECT_EQ(gDispatched[0].sig, 0x3016);
    EXPECT_EQ(gDispatched[1].payload, (Bytes{2, 3}));
  }
}

TEST_F(RingTest, PostsAreWholeMessagesWithTheMailboxBit) {
  Bytes big(4096, 0x42);
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(big.data(), 0x4000, big.size()), 1);
  EXPECT_EQ(octeon::mailboxPeek(0) & 0x10u, 0x10u);
  std::uint8_t ind[6] = {0, 1, 0, 0, 1, 0};
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(ind, 0x5000, 6), 1);
  unsigned char* slot3 = Ring::slotAt(upcore::gptrShm_C1_C0, kGeometry, 3);
  EXPECT_EQ(slot3[0], 0x50);
  EXPECT_EQ(slot3[1], 0x00);
  auto read = cellcoreReads();
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0].payload.size(), 2048u);
  EXPECT_EQ(read[1].payload.size(), 2048u);
  EXPECT_EQ(read[2].payload.size(), 0u);
  EXPECT_EQ(read[2].sig, 0x4000);
  // Only user data counts as user data.
  EXPECT_EQ(upcore::gstpdcpglobalstats().get(upcore::kUlSduToGtp), 1u);
  EXPECT_EQ(upcore::gstpdcpglobalstats().get(upcore::kUlSduBytesToGtp), 4096u);
}

// With the PDCP log level set, each slot posted is followed by its interrupt line with the new
// write index; at level 0 there is none.
TEST_F(RingTest, EachSlotsInterruptIsALineAtTheLogLevel) {
  const Bytes two(2049, 1);
  lines_.clear();
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(two.data(), 0x3016, two.size()), 1);
  EXPECT_TRUE(lines_.all().empty()) << ::testing::PrintToString(lines_.all());
  upcore::pdcpLogLevel = 1;
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(two.data(), 0x3016, two.size()), 1);
  upcore::pdcpLogLevel = 0;
  EXPECT_EQ(lines_.all(), (std::vector<std::string>{"Interupt to Core0 : pstQcbNm->_inpo = 3 \n",
                                                    "Interupt to Core0 : pstQcbNm->_inpo = 4 \n"}));
}

TEST_F(RingTest, FullRingDropsTheWholeMessage) {
  std::uint8_t b[1] = {7};
  for (int i = 0; i < 93; ++i) ASSERT_EQ(upcore::fn_put_data_to_Core0_Shm(b, 0x3016, 1), 1);
  Bytes big(4096, 1);
  big[0] = 0;
  big[1] = 9;
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(big.data(), 0x302a, big.size()), 0);  // needs 3, 2 free
  EXPECT_TRUE(lines_.has("CORE2 -> CORE0 QUE is full. The msg to be sent is discarded: PdcpDataFwdSNResponse (0x302a) of "
                         "UE 9, 4096 bytes (it stayed full for the whole wait)\n"))
      << ::testing::PrintToString(lines_.all());
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(b, 0x3016, 1), 1);
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(b, 0x3016, 1), 1);
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(b, 0x3016, 1), 0);  // the 96th
  EXPECT_TRUE(lines_.has("CORE2 -> CORE0 QUE is full. The msg to be sent is discarded: PdcpSetupCnf (0x3016) of no UE, 1 "
                         "bytes (it stayed full for the whole wait)\n"))
      << ::testing::PrintToString(lines_.all());
  // Refused user data is counted as an uplink failure; a refused request is not user data.
  EXPECT_EQ(upcore::gstpdcpglobalstats().get(upcore::kUlFailed), 0u);
  std::uint8_t ind[6] = {0, 1, 0, 0, 1, 0};
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(ind, upcore::PdcpDataInd, sizeof ind), 0);
  EXPECT_EQ(upcore::gstpdcpglobalstats().get(upcore::kUlFailed), 1u);
  // The port PDCP posts through says the same: -1 when the ring cannot take the message, 0
  // when it took it.
  EXPECT_EQ(upcore::ringCellcorePort().post(0x3016, b, 1), -1);
  auto read = cellcoreReads();
  EXPECT_EQ(read.size(), 95u);
  for (const auto& m : read) EXPECT_EQ(m.sig, 0x3016);
  EXPECT_EQ(upcore::ringCellcorePort().post(0x3017, b, 1), 0);
  read = cellcoreReads();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].sig, 0x3017);
}

// A post that finds the ring full waits for cellcore's reader to take a slot, however long it
// takes within the wait, and then goes out whole and in its place: here cellcore's side takes
// one slot, exactly the room the post needs, only once the post has begun to wait. A header
// that cannot be read any more meanwhile (cellcore's side broke it) ends the wait at its next
// look: the message is given up with that reason, not after the whole wait as for a ring that
// stays full.
TEST_F(RingTest, AFullRingIsWaitedOnUntilCellcoreTakesASlot) {
  upcore::setRingRoomWait(std::chrono::seconds(60));
  for (const bool breaksTheHeader : {false, true}) {
    SCOPED_TRACE(breaksTheHeader ? "the header broken meanwhile" : "a slot taken");
    std::uint8_t b[2] = {0, 4};
    for (int i = 0; i < 95; ++i) ASSERT_EQ(upcore::fn_put_data_to_Core0_Shm(b, upcore::PdcpDataInd, sizeof b), 1) << i;
    lines_.clear();
    const std::uint32_t waited = upcore::gOwnStats().get(4 * upcore::kRingPostsWaited);
    const std::uint32_t refused = upcore::gOwnStats().get(4 * upcore::kRingPostsRefused);
    std::vector<Message> read;
    std::thread cellcore([&] {
      while (upcore::gOwnStats().get(4 * upcore::kRingPostsWaited) == waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      unsigned char* slot = nullptr;
      if (breaksTheHeader) {
        octeon::storeBe32(upcore::gptrShm_C1_C0 + Ring::kMent, 0);  // a slot count of 0: no ring
      } else if (Ring::rxTake(upcore::gptrShm_C1_C0, kGeometry, &slot) == Ring::RxStatus::Taken) {
        read.push_back({Ring::slotSignal(slot), {}});
      }
    });
    const std::uint8_t release[2] = {0, 33};
    EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(release, upcore::PdcpReleaseCnf, sizeof release), breaksTheHeader ? 0 : 1);
    cellcore.join();
    EXPECT_EQ(upcore::gOwnStats().get(4 * upcore::kRingPostsWaited), waited + 1);
    EXPECT_EQ(upcore::gOwnStats().get(4 * upcore::kRingPostsRefused), refused + (breaksTheHeader ? 1 : 0));
    if (breaksTheHeader) {
      ASSERT_EQ(lines_.all().size(), 1u) << ::testing::PrintToString(lines_.all());
      EXPECT_NE(lines_.all()[0].find("of UE 33, 2 bytes (its header cannot be read)\n"), std::string::npos) << lines_.all()[0];
      continue;
    }
    EXPECT_TRUE(lines_.all().empty()) << ::testing::PrintToString(lines_.all());
    std::vector<Message> rest = cellcoreReads();
    read.insert(read.end(), rest.begin(), rest.end());
    ASSERT_EQ(read.size(), 96u);
    EXPECT_EQ(read.back().sig, upcore::PdcpReleaseCnf);
    EXPECT_EQ(read.back().payload, (Bytes{0, 33}));
  }
}

// A ring that stays full for the whole wait: the message is given up with its error line
// (signal and UE) and counted. While cellcore's reader has not moved since, a post to the
// still full ring is refused at once, without waiting again; once the reader takes slots,
// posts go out, and a ring full again is waited on again.
TEST_F(RingTest, ARingThatStaysFullIsGivenUpWithItsSignalAndUeAndCounted) {
  std::uint8_t b[2] = {0, 4};
  for (int i = 0; i < 95; ++i) ASSERT_EQ(upcore::fn_put_data_to_Core0_Shm(b, upcore::PdcpReconfCnf, sizeof b), 1) << i;
  auto counts = [] {
    return std::make_pair(upcore::gOwnStats().get(4 * upcore::kRingPostsWaited),
                          upcore::gOwnStats().get(4 * upcore::kRingPostsRefused));
  };
  auto [waited, refused] = counts();
  lines_.clear();
  const std::uint8_t nas[12] = {0, 17, 1, 0, 7};
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(nas, upcore::PdcpDataInd, sizeof nas), 0);
  EXPECT_EQ(counts(), std::make_pair(waited + 1, refused + 1));
  const std::uint8_t cnf[3] = {0, 18, 0};
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(cnf, upcore::GtpSetupCnf, sizeof cnf), 0);
  EXPECT_EQ(counts(), std::make_pair(waited + 1, refused + 2)) << "not waited for again";
  EXPECT_EQ(lines_.all(),
            (std::vector<std::string>{
                "CORE2 -> CORE0 QUE is full. The msg to be sent is discarded: PdcpDataInd (0x4000) of UE 17, 12 bytes (it "
                "stayed full for the whole wait)\n",
                "CORE2 -> CORE0 QUE is full. The msg to be sent is discarded: GtpSetupCnf (0x301d) of UE 18, 3 bytes "
                "(cellcore has not read it since the last message given up)\n"}));
  // The reader takes the ring: posts go out without a wait, and a full ring is waited on again.
  EXPECT_EQ(cellcoreReads().size(), 95u);
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(cnf, upcore::GtpSetupCnf, sizeof cnf), 1);
  EXPECT_EQ(counts(), std::make_pair(waited + 1, refused + 2));
  for (int i = 0; i < 94; ++i) ASSERT_EQ(upcore::fn_put_data_to_Core0_Shm(b, upcore::PdcpReconfCnf, sizeof b), 1) << i;
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(b, upcore::PdcpReconfCnf, sizeof b), 0);
  EXPECT_EQ(counts(), std::make_pair(waited + 2, refused + 3));
}

// A wait for room set to 0 (or less) is the default wait, not none: a post to a ring that stays
// full is given up no sooner than kRingRoomWait after it began.
TEST_F(RingTest, ARoomWaitOf0TakesTheDefault) {
  std::uint8_t b[2] = {0, 4};
  for (int i = 0; i < 95; ++i) ASSERT_EQ(upcore::fn_put_data_to_Core0_Shm(b, upcore::PdcpReconfCnf, sizeof b), 1) << i;
  for (const auto wait : {std::chrono::microseconds(0), std::chrono::microseconds(-1)}) {
    SCOPED_TRACE(wait.count());
    upcore::setRingRoomWait(wait);
    (void)cellcoreReads();  // read since the last post given up: the next full ring is waited on
    for (int i = 0; i < 95; ++i) ASSERT_EQ(upcore::fn_put_data_to_Core0_Shm(b, upcore::PdcpReconfCnf, sizeof b), 1) << i;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(b, upcore::PdcpReconfCnf, sizeof b), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, upcore::kRingRoomWait);
  }
}

// A ring whose header names fewer slots than the block holds is run at its own count, both
// ways: indexes wrap at it, an index equal to it is damage, and a count of 0 is no ring.
TEST_F(RingTest, ARingOfFewerSlotsWrapsAtItsOwnCount) {
  constexpr Ring::Geometry kTen{2052, 10};
  for (unsigned char* h : {upcore::gptrShm_C0_C1, upcore::gptrShm_C1_C0}) octeon::storeBe32(h + 12, 10);
  // A slot beyond the count, left from a larger ring: never read.
  unsigned char* stale = Ring::slotAt(upcore::gptrShm_C0_C1, kGeometry, 50);
  octeon::storeBe16(stale, 0x3999);
  octeon::storeBe16(stale + 2, 1);
  std::vector<std::uint16_t> sent, got;
  for (std::uint16_t round = 0; round < 4; ++round) {
    for (std::uint16_t i = 0; i < 7; ++i) {
      const auto sig = static_cast<std::uint16_t>(0x3000 + 7 * round + i);
      ASSERT_EQ(Ring::post(upcore::gptrShm_C0_C1, kTen, sig, &i, 1, nullptr, 0), Ring::TxStatus::Ok);
      sent.push_back(sig);
      std::uint8_t b = static_cast<std::uint8_t>(i);
      ASSERT_EQ(upcore::fn_put_data_to_Core0_Shm(&b, sig, 1), 1) << sig;
    }
    EXPECT_EQ(upcore::fn_process_L2_config(record), 7u) << "round " << round;
    unsigned char* slot = nullptr;
    while (Ring::rxTake(upcore::gptrShm_C1_C0, kTen, &slot) == Ring::RxStatus::Taken) got.push_back(Ring::slotSignal(slot));
  }
  ASSERT_EQ(gDispatched.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(gDispatched[i].sig, sent[i]) << i;
  EXPECT_EQ(got, sent) << "what upcore posted, in order";
  // Nine fit a ring of ten; the tenth is refused.
  std::uint8_t b = 1;
  for (int i = 0; i < 9; ++i) ASSERT_EQ(upcore::fn_put_data_to_Core0_Shm(&b, 0x3016, 1), 1) << i;
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(&b, 0x3016, 1), 0);
  // An index equal to the count is out of range on either ring (28 read: the read index is 8).
  octeon::storeBe32(upcore::gptrShm_C0_C1, 10);
  EXPECT_EQ(upcore::fn_process_L2_config(record), 0u);
  EXPECT_TRUE(lines_.has("shmem_c0_c1 : _inpo[10] _outp[8] _ment[10] out of range"));
  octeon::storeBe32(upcore::gptrShm_C1_C0 + 4, 10);
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(&b, 0x3016, 1), 0) << "a read index of 10 in a ring of 10";
  // A write index equal to the count: refused, and no slot is written (the one at index 10
  // lies beyond the ring).
  octeon::storeBe32(upcore::gptrShm_C1_C0 + 4, 0);
  octeon::storeBe32(upcore::gptrShm_C1_C0, 10);
  unsigned char* beyond = Ring::slotAt(upcore::gptrShm_C1_C0, kGeometry, 10);
  octeon::storeBe16(beyond, 0x3999);
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(&b, 0x3016, 1), 0) << "a write index of 10 in a ring of 10";
  EXPECT_EQ(octeon::loadBe16(beyond), 0x3999) << "nothing written beyond the ring";
  EXPECT_EQ(octeon::loadBe32(upcore::gptrShm_C1_C0), 10u);
  // A count of 0 is read as no ring at all.
  for (unsigned char* h : {upcore::gptrShm_C0_C1, upcore::gptrShm_C1_C0}) {
    octeon::storeBe32(h, 0);
    octeon::storeBe32(h + 4, 0);
    octeon::storeBe32(h + 12, 0);
  }
  EXPECT_EQ(upcore::fn_process_L2_config(record), 0u);
  EXPECT_TRUE(lines_.has("shmem_c0_c1 : slot size 2052, slot count 0 cannot be read\n"));
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(&b, 0x3016, 1), 0);
}

// The longest request core 0 joins (four full slots and an empty one) is dispatched whole;
// a handover set-up carries keys like a reconfiguration, so its slots and the joined copy are
// wiped once it is handled.
TEST_F(RingTest, TheLongestJoinedRequestIsWholeAndKeyBearingCopiesAreWiped) {
  Bytes longest(upcore::kMaxJoinedBytes);
  for (std::size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<std::uint8_t>(1 + i % 251);
  for (std::size_t at = 0; at < longest.size(); at += 2048)
    cellcoreSends(upcore::PdcpHoSetupReq, Bytes(longest.begin() + static_cast<long>(at), longest.begin() + static_cast<long>(at + 2048)));
  cellcoreSends(upcore::PdcpHoSetupReq, Bytes{});
  EXPECT_EQ(upcore::fn_process_L2_config(recordWhere), 1u);
  ASSERT_EQ(gDispatched.size(), 1u);
  EXPECT_EQ(gDispatched[0].payload, longest);
  ASSERT_EQ(gHandedLength, longest.size());
  EXPECT_EQ(Bytes(gHanded, gHanded + gHandedLength), Bytes(longest.size(), 0)) << "the joined copy is wiped";
  for (std::uint32_t i = 0; i < 4; ++i) {
    unsigned char* slot = Ring::slotAt(upcore::gptrShm_C0_C1, kGeometry, i);
    EXPECT_EQ(Bytes(slot + 4, slot + 4 + 2048), Bytes(2048, 0)) << "slot " << i;
  }
}

// A slot whose length field claims more than a slot holds is damage: skipped, never taken
// as a part of the message being joined.
TEST_F(RingTest, ADamagedSlotInsideAJoinDropsTheWholeMessage) {
  const std::uint64_t joinsBefore = upcore::ringJoinsDropped();
  lines_.clear();
  cellcoreSends(0x302c, Bytes(2048, 4));
  cellcoreSends(0x302c, Bytes(16, 5));
  cellcoreSends(0x302c, Bytes(3, 6));
  cellcoreSends(0x3016, Bytes{0, 9});
  unsigned char* damaged = Ring::slotAt(upcore::gptrShm_C0_C1, kGeometry, 1);
  octeon::storeBe16(damaged + 2, 3000);
  EXPECT_EQ(upcore::fn_process_L2_config(record), 1u) << "no message spliced from the parts around the damaged slot";
  ASSERT_EQ(gDispatched.size(), 1u);
  EXPECT_EQ(gDispatched[0].sig, 0x3016);
  EXPECT_EQ(upcore::ringJoinsDropped() - joinsBefore, 1u);
  EXPECT_EQ(lines_.all(), std::vector<std::string>{"shmem_c0_c1 : joined message 0x302c dropped (a slot claims 3000 bytes)\n"});
}

// The own address cellcore leaves in the trailing word of "shmem_c0_c1".
TEST_F(RingTest, TheOwnAddressIsTheBlocksTrailingWord) {
  octeon::storeBe32(upcore::gptrShm_C0_C1 + upcore::kOwnAddressOffset, 0x7F000001);
  octeon::storeBe32(upcore::gptrShm_C0_C1 + upcore::kOwnAddressOffset - 4, 0x0A000001);
  EXPECT_EQ(upcore::ringOwnAddress(), 0x7F000001u);
}

// Boot memory too short for a ring: the operator reads which ring could not be made, and a
// missing first ring leaves the second untried (upcore then has no link to cellcore).
TEST(RingCreateTest, ABlockTheBootMemoryCannotHoldIsNamedInTheErrorLine) {
  struct Case {
    std::uint64_t roomFor;  // bytes left in the arena before the rings are set up
    bool firstMade;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {upcore::kRingBlockBytes - 1, false, {"SHM Create Error : shmem_c0_c1 "}},
      {upcore::kRingBlockBytes + 1000, true, {"SHM Create Error : shmem_c1_c0 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roomFor);
    octeon::testing::ScopedArena arena(64ull << 20);
    ASSERT_TRUE(arena.ok());
    ASSERT_NE(cvmx_bootmem_alloc(cvmx_bootmem_available_mem(0) - c.roomFor, 8), nullptr);
    upcoretest::Lines lines;
    upcore::gptrShm_C0_C1 = upcore::gptrShm_C1_C0 = nullptr;
    upcore::pdcp_init_shm_C0_C1();
    EXPECT_EQ(upcore::gptrShm_C0_C1 != nullptr, c.firstMade);
    EXPECT_EQ(upcore::gptrShm_C1_C0, nullptr);
    std::vector<std::string> errors;
    for (const std::string& l : lines.all()) {
      if (l.rfind("SHM Create Error", 0) == 0) errors.push_back(l);
    }
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(lines.has("SHM Create Successful : shmem_c0_c1 "), c.firstMade);
    // A ring that is not there is neither read nor written: the main task's turn takes
    // nothing, and a post to cellcore is refused.
    gDispatched.clear();
    EXPECT_EQ(upcore::fn_process_L2_config(record), 0u);
    EXPECT_TRUE(gDispatched.empty());
    const std::uint8_t payload[4] = {1, 2, 3, 4};
    EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(payload, 0x3018, sizeof payload), 0);
    if (!c.firstMade) {
      EXPECT_EQ(upcore::ringOwnAddress(), 0u) << "no address without the ring that carries it";
    }
    upcore::gptrShm_C0_C1 = nullptr;  // the arena goes with this case
  }
}

// Rings made over boot memory an earlier boot left written: the fresh header is the whole
// header (indexes at 0, our geometry and base, the rest cleared), whatever the bytes held, and
// the rings serve from their first slot; the slots themselves are not read before they are written.
TEST(RingCreateTest, RingsMadeOverBytesAnEarlierBootLeftHaveAFreshHeader) {
  octeon::testing::ScopedArena arena(64ull << 20);
  ASSERT_TRUE(arena.ok());
  unsigned char* next = octeon::arenaBase() + (octeon::arenaSize() - cvmx_bootmem_available_mem(0));
  std::fill(next, next + 2 * upcore::kRingBlockBytes + 64, 0xA5);
  upcoretest::Lines lines;
  upcore::gptrShm_C0_C1 = upcore::gptrShm_C1_C0 = nullptr;
  upcore::pdcp_init_shm_C0_C1();
  ASSERT_NE(upcore::gptrShm_C0_C1, nullptr);
  ASSERT_NE(upcore::gptrShm_C1_C0, nullptr);
  for (unsigned char* h : {upcore::gptrShm_C0_C1, upcore::gptrShm_C1_C0}) {
    ASSERT_GE(h, next);
    EXPECT_EQ(h[upcore::kRingBlockBytes / 2], 0xA5) << "the bytes the test left are where the ring is";
    std::vector<std::uint32_t> header;
    for (std::size_t at = 0; at < 40; at += 4) header.push_back(octeon::loadBe32(h + at));
    const auto base = reinterpret_cast<std::uint64_t>(h + 40);
    EXPECT_EQ(header, (std::vector<std::uint32_t>{0, 0, 2052, 96, static_cast<std::uint32_t>(base >> 32),
                                                  static_cast<std::uint32_t>(base), 0, 0, 0, 0}));
    EXPECT_TRUE(Ring::headerValid(h, kGeometry));
  }
  gDispatched.clear();
  EXPECT_EQ(upcore::fn_process_L2_config(record), 0u);
  EXPECT_TRUE(gDispatched.empty());
  ASSERT_EQ(Ring::post(upcore::gptrShm_C0_C1, kGeometry, 0x3016, Bytes{9}.data(), 1, nullptr, 0), Ring::TxStatus::Ok);
  EXPECT_EQ(upcore::fn_process_L2_config(record), 1u);
  ASSERT_EQ(gDispatched.size(), 1u);
  EXPECT_EQ(gDispatched[0].payload, Bytes{9});
  const std::uint8_t payload[3] = {0, 5, 6};
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(payload, 0x3018, sizeof payload), 1);
  unsigned char* slot = nullptr;
  ASSERT_EQ(Ring::rxTake(upcore::gptrShm_C1_C0, kGeometry, &slot), Ring::RxStatus::Taken);
  EXPECT_EQ(slot, Ring::slotAt(upcore::gptrShm_C1_C0, kGeometry, 0));
  EXPECT_EQ(Ring::rxTake(upcore::gptrShm_C1_C0, kGeometry, &slot), Ring::RxStatus::Empty);
  upcore::gptrShm_C0_C1 = upcore::gptrShm_C1_C0 = nullptr;  // the arena goes with this case
}

// Rings found in the arena, made by cellcore: each of at least its layout is used as it
// stands (cellcore makes the ring it reads without the trailing address word), one smaller is
// refused with its line and neither read nor written.
TEST(RingCreateTest, AFoundRingSmallerThanItsLayoutIsRefusedWithItsLine) {
  struct Case {
    std::uint64_t toUpcore, toCellcore;  // block sizes of "shmem_c0_c1" and "shmem_c1_c0"
    bool inUsed, outUsed;
    std::vector<std::string> refused;
  };
  const Case cases[] = {
      {upcore::kRingBlockBytes, upcore::kOwnAddressOffset, true, true, {}},
      {upcore::kRingBlockBytes - 4, upcore::kOwnAddressOffset, false, false,
       {"shmem_c0_c1 holds 197032 bytes, 197036 needed: not used\n"}},
      {upcore::kRingBlockBytes, upcore::kOwnAddressOffset - 2052, true, false,
       {"shmem_c1_c0 holds 194980 bytes, 197032 needed: not used\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toCellcore);
    octeon::testing::ScopedArena arena(64ull << 20);
    ASSERT_TRUE(arena.ok());
    auto* in = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(c.toUpcore, 8, "shmem_c0_c1"));
    auto* out = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(c.toCellcore, 8, "shmem_c1_c0"));
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    for (unsigned char* h : {in, out}) Ring::initHeader(h, kGeometry);
    upcoretest::Lines lines;
    upcore::gptrShm_C0_C1 = upcore::gptrShm_C1_C0 = nullptr;
    upcore::pdcp_init_shm_C0_C1();
    EXPECT_EQ(upcore::gptrShm_C0_C1, c.inUsed ? in : nullptr);
    EXPECT_EQ(upcore::gptrShm_C1_C0, c.outUsed ? out : nullptr);
    std::vector<std::string> refused;
    for (const std::string& l : lines.all()) {
      if (l.find("needed: not used") != std::string::npos) refused.push_back(l);
    }
    EXPECT_EQ(refused, c.refused);
    const std::uint8_t payload[4] = {0, 1, 2, 3};
    EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(payload, 0x3018, sizeof payload), c.outUsed ? 1 : 0);
    EXPECT_EQ(octeon::loadBe32(out), c.outUsed ? 1u : 0u) << "a refused ring's write index stays";
    upcore::gptrShm_C0_C1 = upcore::gptrShm_C1_C0 = nullptr;  // the arena goes with this case
  }
}

std::uint64_t gNowNs = 0;
std::uint64_t testClock() { return gNowNs; }

TEST_F(RingTest, RefusedPostsAreOneLineASecondWithTheCountHeldBack) {
  gNowNs = 7000000000ull;
  upcore::setMonotonicClock(testClock);
  std::uint8_t b[1] = {7};
  while (upcore::fn_put_data_to_Core0_Shm(b, 0x3016, 1) == 1) {
  }
  lines_.clear();
  upcore::resetRateLimits();  // the refusal that found the ring full starts no count
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(b, 0x3016, 1), 0);
  gNowNs += 1000000000ull;
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(b, 0x3016, 1), 0);
  upcore::setMonotonicClock(nullptr);
  // The first eight, then one a second with the count held back in between.
  const std::string line =
      "CORE2 -> CORE0 QUE is full. The msg to be sent is discarded: PdcpSetupCnf (0x3016) of no UE, 1 bytes (cellcore has "
      "not read it since the last message given up)";
  std::vector<std::string> expected(8, line + "\n");
  expected.push_back(line + " [992 more suppressed]\n");
  EXPECT_EQ(lines_.all(), expected);
  EXPECT_EQ(upcore::ringPostsDropped() >= 1001u, true);
}

// The incoming ring's own lines (a header that cannot be read, a joined message dropped) share
// one limit: the first eight, then one a second with the count held back.
TEST_F(RingTest, IncomingRingLinesAreEightThenOneASecond) {
  gNowNs = 9000000000ull;
  upcore::setMonotonicClock(testClock);
  octeon::storeBe32(upcore::gptrShm_C0_C1 + 8, 2051);
  upcore::resetRateLimits();
  lines_.clear();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(upcore::fn_process_L2_config(record), 0u);
  gNowNs += 1000000000ull;
  EXPECT_EQ(upcore::fn_process_L2_config(record), 0u);
  upcore::setMonotonicClock(nullptr);
  const std::string line = "shmem_c0_c1 : slot size 2051, slot count 96 cannot be read";
  std::vector<std::string> expected(8, line + "\n");
  expected.push_back(line + " [92 more suppressed]\n");
  EXPECT_EQ(lines_.all(), expected);
}

TEST_F(RingTest, StepTablesDispatchByFirstMatch) {
  upcore::dispatchRingMessage(0x3018, nullptr, 0);
  EXPECT_TRUE(lines_.has("CGPB Not Support This SIGNAL. signal_id = 12312\n"));
  lines_.clear();
  upcore::dispatchRingMessage(0x301d, nullptr, 0);
  upcore::dispatchRingMessage(0x301f, nullptr, 0);
  EXPECT_TRUE(lines_.all().empty());
  upcore::pdcpLogLevel = 1;
  upcore::dispatchRingMessage(0x301f, nullptr, 0);
  upcore::pdcpLogLevel = 0;
  EXPECT_TRUE(lines_.has("LTID_CGPB_GTPU_PDCP_TASK : receive a signal 0x301f\n"));
  EXPECT_EQ(upcore::stCgpbSystem[10].signalId, 0xFFFFFFu);
  EXPECT_EQ(upcore::GtpOalEventMap[4].signalId, 0xFFFFu);
}

class MainTaskTest : public RingTest {
 protected:
  void SetUp() override {
    RingTest::SetUp();
    ASSERT_TRUE(root_.writeScript("/bin/fprintenv", upcoretest::bootEnvironmentScript(upcoretest::testAddress(250))));
    upcore::poolCounts() = {400, 100, 400};
    octeon::setCycleCounter(fakeCycles);
    octeon::setClockRate(1000000000);
    gCycles = 0;
    upcore::gtp_main();
    upcore::pdcp_main();
    upcore::setCellcorePort(&upcore::ringCellcorePort());
  }
  void TearDown() override {
    upcore::setCellcorePort(nullptr);
    octeon::setCycleCounter(nullptr);
    ::close(upcore::gs32GtpUdpSockFd);
    upcore::gs32GtpEchoOnOff = 0;
    upcore::gs32GtpUdpSockFd = -1;
    upcore::poolCounts() = upcore::PoolCounts{};
  }
};

TEST_F(MainTaskTest, TicksOncePerMillisecondOfCycles) {
  upcore::MainTask task;
  EXPECT_TRUE(task.turn(0));  // the first turn ticks
  EXPECT_FALSE(task.turn(0));
  gCycles += 999999;
  EXPECT_FALSE(task.turn(0));
  gCycles += 1;
  EXPECT_TRUE(task.turn(0));
  for (int i = 0; i < 97; ++i) {
    gCycles += 1000000;
    task.turn(0);
  }
  EXPECT_EQ(task.tickCounter(), 99u);
  gCycles += 1000000;
  task.turn(0);
  EXPECT_EQ(task.tickCounter(), 0u);  // the 100th tick sampled the bit rates and restarted
}

TEST_F(MainTaskTest, RingRequestsAreAnsweredOnTheNextTick) {
  upcoretest::TunnelItem i;
  i.rab = 5;
  i.rb = 3;
  i.enbTeid = 0x100;
  i.sgwAddr = upcoretest::testAddress(251);
  i.sgwTeid = 0x900;
  cellcoreSends(upcore::GtpSetupReq, upcoretest::gtpSetupReq(7, {i}));
  cellcoreSends(0x3015, upcoretest::setupReq(7, {upcoretest::setupEntry(0, 1, 0)}));
  upcore::MainTask task;
  task.turn(0);
  auto read = cellcoreReads();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].sig, upcore::GtpSetupCnf);
  EXPECT_EQ(read[0].payload, (Bytes{0, 7, 1, 5, 3, 0}));
  EXPECT_EQ(read[1].sig, 0x3016);
  EXPECT_EQ(read[1].payload.size(), 27u);
  EXPECT_EQ(read[1].payload[2], 0);  // no failed bearer
}

// Core 2's side of RLC_SDU_POOL_FREE: `n` buffers of the RLC SDU pool handed back. They are
// taken here and made core 2's as a start finds the buffers the pool counts as taken (only a
// buffer upcore handed to core 2 comes back).
void core2HandsBack(unsigned n) {
  unsigned char* ring = upcore::gptrrlc_sdu_buffpool_free;
  std::vector<unsigned char*> taken;
  for (unsigned i = 0; i < n; ++i) taken.push_back(upcore::alloc_fixed_size_buf(upcore::rlc_sdu_pool));
  ASSERT_TRUE(upcore::startHandedSduRecord());
  for (unsigned char* buffer : taken) {
    std::uint32_t write = octeon::loadBe32(ring);
    octeon::storeBe64(ring + 8 + 8 * write, upcore::toAddr(buffer));
    octeon::storeBe32Release(ring, (write + 1) & (upcore::dlq::kSduFreeEntries - 1));
  }
}

// Under a steady downlink each datagram read may take a buffer: as many of those core 2 handed
// back return with the datagrams, between ticks; the tick returns up to 512 of the rest. The
// receive batch holds a pool buffer per slot from its first read on.
TEST_F(MainTaskTest, ReturnsAsManyBuffersAsItReadsDatagramsBetweenTicks) {
  const unsigned held = upcore::kGtpRxBatch;
  upcore::MainTask task;
  ASSERT_TRUE(task.turn(0));  // the first tick
  core2HandsBack(300);
  ASSERT_EQ(upcore::poolFreeCount(upcore::rlc_sdu_pool), 100u - held);
  int peer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(peer, 0);
  sockaddr_in to = upcore::peerAddress(upcoretest::testAddress(250), upcoretest::gtpuTestPort());
  const Bytes echo = upcoretest::echoRequest(1);
  for (int i = 0; i < 40; ++i) ::sendto(peer, echo.data(), echo.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::close(peer);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (upcore::gtpuCounters().received.load() < 40 && std::chrono::steady_clock::now() < end) {
    EXPECT_FALSE(task.turn(0));  // the cycle counter stands still: no tick
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(upcore::gtpuCounters().received.load(), 40u);
  // Back, and kept for the next datagrams (free for the downlink, taken in the pool's counts).
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_sdu_pool) + upcore::dlSduBuffersKept(), 140u - held);
  EXPECT_EQ(upcore::dlSduBuffersKept(), 40u);
  // The tick after the datagrams takes the rest off the ring and keeps as many as are kept
  // for the downlink; the tick after one without datagrams gives every kept one back.
  gCycles += 1000000;
  EXPECT_TRUE(task.turn(0));
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_sdu_pool) + upcore::dlSduBuffersKept(), 400u - held);
  EXPECT_EQ(upcore::dlSduBuffersKept(), upcore::kKeptSduBuffers);
  gCycles += 1000000;
  EXPECT_TRUE(task.turn(0));
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_sdu_pool), 400u - held);
  EXPECT_EQ(upcore::dlSduBuffersKept(), 0u);
}

// A post waits through as many looks as the wait allows: cellcore's side takes the slot the
// post needs only a long while (100 ms, hundreds of looks) after the wait began, and the post
// still goes out whole and last, counted as waited once and refused never.
TEST_F(RingTest, APostWaitsThroughManyLooksUntilCellcoreTakesASlot) {
  upcore::setRingRoomWait(std::chrono::seconds(60));
  std::uint8_t b[2] = {0, 4};
  for (int i = 0; i < 95; ++i) ASSERT_EQ(upcore::fn_put_data_to_Core0_Shm(b, upcore::PdcpDataInd, sizeof b), 1) << i;
  lines_.clear();
  const std::uint32_t waited = upcore::gOwnStats().get(4 * upcore::kRingPostsWaited);
  const std::uint32_t refused = upcore::gOwnStats().get(4 * upcore::kRingPostsRefused);
  std::vector<Message> read;
  std::thread cellcore([&] {
    while (upcore::gOwnStats().get(4 * upcore::kRingPostsWaited) == waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    unsigned char* slot = nullptr;
    if (Ring::rxTake(upcore::gptrShm_C1_C0, kGeometry, &slot) == Ring::RxStatus::Taken) read.push_back({Ring::slotSignal(slot), {}});
  });
  const std::uint8_t release[2] = {0, 33};
  EXPECT_EQ(upcore::fn_put_data_to_Core0_Shm(release, upcore::PdcpReleaseCnf, sizeof release), 1);
  cellcore.join();
  EXPECT_EQ(upcore::gOwnStats().get(4 * upcore::kRingPostsWaited), waited + 1);
  EXPECT_EQ(upcore::gOwnStats().get(4 * upcore::kRingPostsRefused), refused);
  EXPECT_TRUE(lines_.all().empty()) << ::testing::PrintToString(lines_.all());
  std::vector<Message> rest = cellcoreReads();
  read.insert(read.end(), rest.begin(), rest.end());
  ASSERT_EQ(read.size(), 96u);
  EXPECT_EQ(read.back().sig, upcore::PdcpReleaseCnf);
  EXPECT_EQ(read.back().payload, (Bytes{0, 33}));
}

}  // namespace
