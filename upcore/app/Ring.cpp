#include "upcore/app/Ring.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"
#include "upcore/main/Log.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/main/StackSignals.h"
#include "upcore/main/Stats.h"

namespace upcore {

unsigned char* gptrShm_C0_C1 = nullptr;
unsigned char* gptrShm_C1_C0 = nullptr;

namespace {

using octeon::loadBe16;
using octeon::loadBe32;
using octeon::storeBe16;
using octeon::storeBe32;

inline constexpr std::size_t kInpo = 0, kOutp = 4, kSize = 8, kMent = 12, kBase = 16, kHeaderBytes = 40;

std::mutex gPostLock;
std::atomic<std::uint64_t> gPostsDropped{0};
std::atomic<std::uint64_t> gJoinsDropped{0};
std::atomic<std::uint64_t> gSlotsDropped{0};
RateLimit gRingLines{8};
// Refused posts: the first few lines, then one a second at most: a flood (an Error Indication
// storm while cellcore does not take its ring) would otherwise print once per message.
RateLimit gQueueFullLines{8};

// The message being joined from full slots (main task only).
struct Join {
  bool active = false;
  bool discarding = false;  // the message outgrew the buffer: its remaining slots are skipped
  std::uint16_t signal = 0;
  std::vector<std::uint8_t> bytes;
};
Join gJoin;
// Where a complete message is handed from (stCgpbRxBuf's payload area).
std::vector<std::uint8_t> gRxPayload;

void freshHeader(unsigned char* h) {
  storeBe32(h + kInpo, 0);
  storeBe32(h + kOutp, 0);
  storeBe32(h + kSize, kRingSlotBytes);
  storeBe32(h + kMent, kRingSlots);
  octeon::storeBe64(h + kBase, cvmx_ptr_to_phys(h + kHeaderBytes));
  for (std::size_t c = 24; c < kHeaderBytes; c += 4) storeBe32(h + c, 0);
  cvmx_syncw();
}

// The ring block `name`, found (of at least `needed` bytes: a smaller one is refused with its
// line) or made with kRingBlockBytes and a fresh header.
unsigned char* findOrCreateRing(const char* name, std::uint32_t needed) {
  if (cvmx_bootmem_find_named_block(name) != nullptr) {
    unsigned char* found = findBlock(name, needed);
    if (found != nullptr) print("SHM Open Successful : %s ", name);
    return found;
  }
  print(" Bootmem Allocation File Name: %s  Function Name : %s and Line No %d \n", "pdcp_shm_proc", "pdcp_init_shm_C0_C1",
        __LINE__);
  auto* h = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(kRingBlockBytes, 8, name));
  if (h == nullptr) {
    print("SHM Create Error : %s ", name);
    return nullptr;
  }
  print("SHM Create Successful : %s ", name);
  freshHeader(h);
  return h;
}

// Requests that carry key bytes: the PDCP reconfiguration and the handover set-up.
bool carriesKeys(std::uint16_t signal) { return signal == PdcpReconfReq || signal == PdcpHoSetupReq; }

// The geometry of a header this side can read: our slot size, a slot count that fits the block.
bool readableGeometry(const unsigned char* h, std::uint32_t& size, std::uint32_t& ment) {
  size = loadBe32(h + kSize);
  ment = loadBe32(h + kMent);
  return size == kRingSlotBytes && ment != 0 && kHeaderBytes + std::uint64_t{size} * ment <= kOwnAddressOffset;
}

void dropJoin(const char* why) {
  if (gJoin.active && !gJoin.discarding) {
    gJoinsDropped.fetch_add(1, std::memory_order_relaxed);
    printLimited(gRingLines, "shmem_c0_c1 : joined message 0x%x dropped (%s)\n", gJoin.signal, why);
  }
  gJoin = Join{};
}

// A slot that carries no message of its own: an empty one outside a joined message, or one whose
// length field claims more than a slot holds (damaged: neither its bytes nor where its message
// ends can be trusted). Inside a joined message a damaged slot drops the whole message and its
// remaining slots up to the shorter last one, so no message is handed on with a part missing.
void dropSlot(std::uint16_t signal, std::uint16_t length, const unsigned char* payload) {
  if (length > kRingPayloadBytes && gJoin.active && gJoin.signal == signal) {
    if (gJoin.discarding) return;
    char why[48];
    std::snprintf(why, sizeof why, "a slot claims %u bytes", static_cast<unsigned>(length));
    dropJoin(why);
    gJoin.active = true;
    gJoin.discarding = true;
    gJoin.signal = signal;
    return;
  }
  if (gJoin.active) dropJoin("another signal came between its slots");
  gSlotsDropped.fetch_add(1, std::memory_order_relaxed);
  if (length == 0) {
    printLimited(gRingLines, "shmem_c0_c1 : empty slot of %s (0x%04x) outside a joined message dropped\n",
                 stackSignalName(signal), signal);
  } else {
    printLimited(gRingLines, "shmem_c0_c1 : slot of %s (0x%04x) of UE %u claims %u bytes, more than a slot holds: dropped\n",
                 stackSignalName(signal), signal, static_cast<unsigned>(loadBe16(payload)), static_cast<unsigned>(length));
  }
}

// Takes one slot's message part; true with the complete message in gRxPayload.
bool takePart(std::uint16_t signal, std::uint16_t length, const unsigned char* payload, std::size_t& outLength) {
  if (length > kRingPayloadBytes) {
    dropSlot(signal, length, payload);
    return false;
  }
  if (gJoin.active && gJoin.signal != signal) dropJoin("another signal came between its slots");
  if (length == kRingPayloadBytes) {
    if (!gJoin.active) {
      gJoin.active = true;
      gJoin.signal = signal;
      gJoin.bytes.clear();
    }
    if (!gJoin.discarding) {
      if (gJoin.bytes.size() + length > kMaxJoinedBytes) {
        dropJoin("longer than any request");
        gJoin.active = true;
        gJoin.discarding = true;
        gJoin.signal = signal;
      } else {
        gJoin.bytes.insert(gJoin.bytes.end(), payload, payload + length);
      }
    }
    return false;
  }
  if (gJoin.active) {
    bool keep = !gJoin.discarding;
    if (keep && gJoin.bytes.size() + length > kMaxJoinedBytes) {
      dropJoin("longer than any request");  // the last part too: four full slots and a byte are too long
      return false;
    }
    if (keep) {
      gJoin.bytes.insert(gJoin.bytes.end(), payload, payload + length);
      gRxPayload.swap(gJoin.bytes);
      outLength = gRxPayload.size();
    }
    gJoin = Join{};
    return keep;
  }
  if (length == 0) {
    dropSlot(signal, length, payload);
    return false;
  }
  gRxPayload.assign(payload, payload + length);
  outLength = length;
  return true;
}

// The free slots of the outgoing ring as its header stands (none when the header cannot be
// read: such a ring is not written).
struct Room {
  bool usable = false;
  std::uint32_t size = 0, ment = 0, inpo = 0, outp = 0;
  std::size_t free = 0;
};
Room roomIn(const unsigned char* h) {
  Room r;
  r.inpo = loadBe32(h + kInpo);
  r.outp = octeon::loadBe32Acquire(h + kOutp);
  r.usable = readableGeometry(h, r.size, r.ment) && r.inpo < r.ment && r.outp < r.ment;
  r.free = r.usable ? (r.outp + r.ment - r.inpo - 1) % r.ment : 0;
  return r;
}

std::atomic<std::int64_t> gRoomWaitUs{kRingRoomWait.count()};
// cellcore's read index when the last post gave up waiting (under gPostLock): while the reader
// has not moved it since, it is not taking its ring (stopped, or gone), and a post that finds
// the ring full again is refused without waiting, so that upcore's tasks do not stall a bound
// per message on a reader that does not read.
inline constexpr std::uint32_t kNotStuck = 0xFFFFFFFFu;
std::uint32_t gStuckAt = kNotStuck;

// Waits (the post lock held, so both tasks' messages stay whole and in order) until the ring
// has `slots` free slots, polling it: cellcore's reader takes its ring on every turn of its
// loop, so a burst that filled it is drained within a few of them. Null when there is room
// (`room` then holds it), else why the post is refused.
const char* waitForRoom(const unsigned char* h, std::size_t slots, Room& room) {
  // Short beside the bound, long beside a slot's take by the reader.
  constexpr auto kPause = std::chrono::microseconds(50);
  if (!room.usable) return "its header cannot be read";
  if (room.outp == gStuckAt) return "cellcore has not read it since the last message given up";
  ownCount(kRingPostsWaited);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(gRoomWaitUs.load(std::memory_order_relaxed));
  for (;;) {
    std::this_thread::sleep_for(kPause);
    room = roomIn(h);
    if (!room.usable) return "its header cannot be read";
    if (room.free >= slots) return nullptr;
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  gStuckAt = room.outp;
  return "it stayed full for the whole wait";
}

// The error line and count of a message not posted. Every message to cellcore starts with the
// UE index it is about.
void refusePost(const std::uint8_t* payload, std::uint16_t signalId, std::size_t length, const char* why) {
  ownCount(kRingPostsRefused);
  gPostsDropped.fetch_add(1, std::memory_order_relaxed);
  char ue[16] = "no UE";
  if (length >= 2) std::snprintf(ue, sizeof ue, "UE %u", static_cast<unsigned>(loadBe16(payload)));
  printLimited(gQueueFullLines, "CORE2 -> CORE0 QUE is full. The msg to be sent is discarded: %s (0x%04x) of %s, %zu bytes (%s)\n",
               stackSignalName(signalId), signalId, ue, length, why);
}

}  // namespace

bool pdcp_init_shm_C0_C1() {
  {
    std::lock_guard<std::mutex> hold(gPostLock);
    gStuckAt = kNotStuck;  // a ring found or made afresh has not been given up on
  }
  gptrShm_C0_C1 = findOrCreateRing("shmem_c0_c1", kRingBlockBytes);
  if (gptrShm_C0_C1 == nullptr) return false;
  // cellcore makes the ring it reads without the trailing address word.
  gptrShm_C1_C0 = findOrCreateRing("shmem_c1_c0", kOwnAddressOffset);
  return gptrShm_C1_C0 != nullptr;
}

void resetRingJoin() { gJoin = Join{}; }

unsigned fn_process_L2_config(RingDispatch dispatch) {
  unsigned char* h = gptrShm_C0_C1;
  if (h == nullptr) return 0;
  std::uint32_t size = 0, ment = 0;
  if (!readableGeometry(h, size, ment)) {
    printLimited(gRingLines, "shmem_c0_c1 : slot size %u, slot count %u cannot be read\n", size, ment);
    return 0;
  }
  std::uint32_t inpo = octeon::loadBe32Acquire(h + kInpo);
  std::uint32_t outp = loadBe32(h + kOutp);
  if (inpo >= ment || outp >= ment) {
    print("%s : _inpo[%d] _outp[%d] _ment[%d] out of range", "shmem_c0_c1", static_cast<int>(inpo), static_cast<int>(outp),
          static_cast<int>(ment));
    storeBe32(h + kInpo, 0);
    storeBe32(h + kOutp, 0);
    cvmx_syncw();
    return 0;
  }
  unsigned dispatched = 0;
  if (gRxPayload.capacity() < kMaxJoinedBytes) gRxPayload.reserve(kMaxJoinedBytes);
  while (outp != inpo) {
    unsigned char* slot = h + kHeaderBytes + std::size_t{size} * outp;
    std::uint16_t signal = loadBe16(slot);
    std::uint16_t length = loadBe16(slot + 2);
    std::size_t complete = 0;
    bool ready = takePart(signal, length, slot + 4, complete);
    if (carriesKeys(signal)) explicit_bzero(slot + 4, kRingPayloadBytes);
    outp = (outp + 1) % ment;
    cvmx_syncw();
    octeon::storeBe32Release(h + kOutp, outp);
    if (!ready) continue;
    ++dispatched;
    dispatch(signal, gRxPayload.data(), complete);
    if (carriesKeys(signal)) explicit_bzero(gRxPayload.data(), gRxPayload.size());
  }
  return dispatched;
}

int fn_put_data_to_Core0_Shm(const std::uint8_t* payload, std::uint16_t signalId, std::size_t length) {
  unsigned char* h = gptrShm_C1_C0;
  if (h == nullptr) return 0;
  bool userData = signalId == PdcpDataInd;
  std::size_t slots = length / kRingPayloadBytes + 1;  // full slots, then the shorter last one
  std::lock_guard<std::mutex> hold(gPostLock);
  Room room = roomIn(h);
  const char* refusal = room.free >= slots ? nullptr : waitForRoom(h, slots, room);
  if (refusal != nullptr) {
    refusePost(payload, signalId, length, refusal);
    if (userData) pdcpCount(kUlFailed);
    return 0;
  }
  gStuckAt = kNotStuck;
  if (userData) {
    pdcpCount(kUlSduToGtp);
    pdcpCount(kUlSduBytesToGtp, static_cast<std::uint32_t>(length));
  }
  std::uint32_t inpo = room.inpo;
  std::size_t at = 0;
  for (std::size_t i = 0; i < slots; ++i) {
    std::size_t part = std::min<std::size_t>(length - at, kRingPayloadBytes);
    unsigned char* slot = h + kHeaderBytes + std::size_t{room.size} * inpo;
    storeBe16(slot, signalId);
    storeBe16(slot + 2, static_cast<std::uint16_t>(part));
    if (part != 0) std::memcpy(slot + 4, payload + at, part);
    at += part;
    cvmx_syncw();
    inpo = (inpo + 1) % room.ment;
    octeon::storeBe32Release(h + kInpo, inpo);
    cvmx_syncw();
    cvmx_write_csr(octeon::kCiuMboxSet0, kCore0RingMailboxBit);
    if (pdcpLevelSet()) print("Interupt to Core0 : pstQcbNm->_inpo = %d \n", static_cast<int>(inpo));
  }
  return 1;
}

void setRingRoomWait(std::chrono::microseconds bound) {
  gRoomWaitUs.store(bound.count() > 0 ? bound.count() : kRingRoomWait.count(), std::memory_order_relaxed);
}

std::uint32_t ringOwnAddress() { return gptrShm_C0_C1 != nullptr ? octeon::loadBe32Acquire(gptrShm_C0_C1 + kOwnAddressOffset) : 0; }

CellcorePort& ringCellcorePort() {
  struct Port : CellcorePort {
    int post(std::uint16_t sigId, const std::uint8_t* payload, std::size_t length) override {
      return fn_put_data_to_Core0_Shm(payload, sigId, length) == 1 ? 0 : -1;
    }
    bool setUpRings() override { return pdcp_init_shm_C0_C1(); }
  };
  static Port port;
  return port;
}

std::uint64_t ringPostsDropped() { return gPostsDropped.load(); }
std::uint64_t ringJoinsDropped() { return gJoinsDropped.load(); }
std::uint64_t ringSlotsDropped() { return gSlotsDropped.load(); }

}  // namespace upcore
