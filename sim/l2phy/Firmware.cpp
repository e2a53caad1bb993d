#include "sim/l2phy/Firmware.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "application/stacks/cavium/cavium/stacklink/CavMemBlk.h"
#include "application/stacks/cavium/cavium/stacklink/SonLayout.h"
#include "application/stacks/cavium/stats/StatsBlocks.h"
#include "platform/octeon/Arena.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"

namespace L2Phy {
namespace {

// The allocator's arguments as cellcore's stack start passes them on platform type 4.
constexpr std::uint64_t kPoolUnit = 0x6400000, kSectorPool = 0x40000000;

using Cavium::Ring::Geometry;
constexpr Geometry kCore2Ring{Cavium::Ring::kSlotBytes, 192};
constexpr Geometry kUplaneRing{Cavium::Ring::kSlotBytes, 96};
constexpr std::size_t kCore2BytesPerSector = 394024;
constexpr std::size_t kUplaneBlockBytes = 197036;
constexpr std::uint32_t kMailboxCore2 = 0x20;
constexpr std::uint32_t kMailboxCore1 = 0x10;

std::uint64_t nowNs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void raiseMailbox(std::uint32_t bits) { cvmx_write_csr(octeon::kCiuMboxSet0, bits); }

// True once the ring area has a valid header; a block this process made gets its header
// here. A block another process made is left to its maker: that process writes the header
// after making the block, and a header written here first would be written again there,
// wiping whatever was sent on the ring meanwhile.
bool ringReady(unsigned char* header, Geometry g, bool madeHere) {
  if (Cavium::Ring::headerValid(header, g)) return true;
  if (!madeHere) return false;
  Cavium::Ring::initHeader(header, g);
  return true;
}

// A ring is full when its write index is one behind its read index (one slot stays free).
bool ringFull(const unsigned char* ring) {
  const std::uint32_t ment = octeon::loadBe32(ring + Cavium::Ring::kMent);
  const std::uint32_t inpo = octeon::loadBe32(ring + Cavium::Ring::kInpo);
  const std::uint32_t outp = octeon::loadBe32Acquire(ring + Cavium::Ring::kOutp);
  return ment != 0 && (inpo + 1) % ment == outp;
}

}  // namespace

Firmware::Firmware(Options options) : options_(options) {
  for (unsigned s = 0; s < options_.sectors; ++s) returnLocks_.push_back(std::make_unique<std::mutex>());
  if (!options_.pcapPath.empty() && !pcap_.open(options_.pcapPath)) {
    std::fprintf(stderr, "l2phy_sim: cannot write %s\n", options_.pcapPath.c_str());
  }
}

Firmware::~Firmware() { stop(); }

bool Firmware::poolsAttached() {
  if (poolsAttached_) return true;
  // The allocator's tables exist once cellcore's stack start (or another peer) has begun
  // making them; attaching waits while they are being made. Only a peer that creates rings
  // makes them itself.
  if (options_.createRings || cavShmFindNamedAlloc(CavMemBlkLayout::kBaseName) != nullptr) {
    poolsAttached_ = cavMemBlkInit(kPoolUnit, kSectorPool, 1) == 0;
  }
  return poolsAttached_;
}

unsigned char* Firmware::findBlock(const char* name, std::size_t size, bool create, std::size_t createSize,
                                   bool* madeHere) {
  std::lock_guard<std::mutex> lock(blocksMutex_);
  auto known = blocks_.find(name);
  if (known == blocks_.end()) {
    Block block = options_.pools ? findPoolBlock(name, create, createSize != 0 ? createSize : size)
                                 : findBootBlock(name, create, createSize != 0 ? createSize : size);
    if (block.address == nullptr) return nullptr;
    known = blocks_.emplace(name, block).first;
  }
  if (madeHere != nullptr) *madeHere = known->second.madeHere;
  return known->second.size < size ? nullptr : known->second.address;
}

Firmware::Block Firmware::findBootBlock(const char* name, bool create, std::size_t createSize) {
  const auto* d = cvmx_bootmem_find_named_block(name);
  bool madeHere = false;
  if (d == nullptr && create) {
    // Null when a peer made the name meanwhile: that block is found below, as the peer's.
    madeHere = cvmx_bootmem_alloc_named(createSize, 8, name) != nullptr;
    d = cvmx_bootmem_find_named_block(name);
  }
  if (d == nullptr) return Block{};
  return Block{static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::namedBlockBase(d->bytes))),
               octeon::namedBlockSize(d->bytes), madeHere};
}

Firmware::Block Firmware::findPoolBlock(const char* name, bool create, std::size_t createSize) {
  if (!poolsAttached()) return Block{};
  if (cavMemBlkFindTry(name) == 0) {
    // Found once per name and kept: every find counts one more reference on the block.
    const auto* entry = reinterpret_cast<const unsigned char*>(cavMemBlkFind(name));
    if (entry == nullptr) return Block{};
    return Block{static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::loadBe64(entry))), octeon::loadBe64(entry + 8)};
  }
  if (!create) return Block{};
  // An allocation of a name that exists meanwhile gives that block (then taken as made here:
  // the allocator does not tell).
  auto* address = static_cast<unsigned char*>(cavMemBlkAlloc(createSize, 8, name));
  return address == nullptr ? Block{} : Block{address, createSize, true};
}

bool Firmware::attach(int timeoutMs) {
  const std::size_t size = kCore2BytesPerSector * options_.sectors;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    bool requestMadeHere = false, returnMadeHere = false;
    unsigned char* request = findBlock("shmem_c0_c2", size, options_.createRings, 0, &requestMadeHere);
    unsigned char* ret = findBlock("shmem_c2_c0", size, options_.createRings, 0, &returnMadeHere);
    bool ready = request != nullptr && ret != nullptr;
    for (unsigned s = 0; ready && s < options_.sectors; ++s) {
      ready = ringReady(request + kCore2BytesPerSector * s, kCore2Ring, requestMadeHere) &&
              ringReady(ret + kCore2BytesPerSector * s, kCore2Ring, returnMadeHere);
    }
    if (ready) {
      request_ = request;
      return_ = ret;
      attachFapiMirror();
      if (options_.core2 && !srbBridge_.openPcap(options_.pdcpPcapPath)) {
        std::fprintf(stderr, "l2phy_sim: cannot write %s\n", options_.pdcpPcapPath.c_str());
      }
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Firmware::start() {
  if (thread_.joinable()) return;
  stop_.store(false);
  thread_ = std::thread([this] { run(); });
}

void Firmware::stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void Firmware::setStatus(std::uint8_t rfReady, std::uint8_t modemReady) {
  rfReady_.store(rfReady);
  modemReady_.store(modemReady);
}
void Firmware::setConsuming(bool consuming) { consuming_.store(consuming); }
// A new rate starts its TTIs from now: the time before it (FAPI logging on, rate 0) holds no
// TTI to catch up, which would otherwise be written back to back, ahead of any capture.
void Firmware::setFapiRate(unsigned eventsPerSecond) {
  fapiRate_.store(eventsPerSecond);
  fapiRestart_.store(true);
}

unsigned char* Firmware::requestRing(unsigned sector) const {
  return (request_ == nullptr || sector >= options_.sectors) ? nullptr : request_ + kCore2BytesPerSector * sector;
}
unsigned char* Firmware::returnRing(unsigned sector) const {
  return (return_ == nullptr || sector >= options_.sectors) ? nullptr : return_ + kCore2BytesPerSector * sector;
}

bool Firmware::postLocked(unsigned sector, std::uint16_t sigId, const std::uint8_t* p, std::size_t len) {
  return Cavium::Ring::post(returnRing(sector), kCore2Ring, sigId, p, len, nullptr, 0) == Cavium::Ring::TxStatus::Ok;
}

bool Firmware::waitForRoom(const unsigned char* ring, std::uint32_t mailbox) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRoomWaitMs);
  while (ringFull(ring)) {
    if (stop_.load() || std::chrono::steady_clock::now() > deadline) return false;
    raiseMailbox(mailbox);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

bool Firmware::send(unsigned sector, std::uint16_t sigId, const std::uint8_t* payload, std::size_t len) {
  if (returnRing(sector) == nullptr) return false;
  bool ok;
  {
    std::lock_guard<std::mutex> lock(*returnLocks_[sector]);
    // A ring still full after the wait is posted into all the same: the post counts it full.
    (void)waitForRoom(returnRing(sector), kMailboxCore2);
    ok = postLocked(sector, sigId, payload, len);
  }
  if (ok) raiseMailbox(kMailboxCore2);
  return ok;
}

bool Firmware::sendRaw(unsigned sector, std::uint16_t sigId, std::uint16_t lengthField, const std::uint8_t* payload,
                       std::size_t len) {
  unsigned char* ring = returnRing(sector);
  if (ring == nullptr || len > kCore2Ring.payloadCapacity()) return false;
  {
    std::lock_guard<std::mutex> lock(*returnLocks_[sector]);
    Cavium::Ring::TxStatus status;
    unsigned char* slot = Cavium::Ring::txSlot(ring, kCore2Ring, status);
    if (slot == nullptr) return false;
    octeon::storeBe16(slot, sigId);
    octeon::storeBe16(slot + 2, lengthField);
    if (len != 0) std::memcpy(slot + Cavium::Ring::kSlotHeaderBytes, payload, len);
    Cavium::Ring::txPublish(ring, kCore2Ring);
  }
  raiseMailbox(kMailboxCore2);
  return true;
}

unsigned Firmware::fill(unsigned sector, std::uint16_t sigId, unsigned count) {
  if (returnRing(sector) == nullptr) return 0;
  unsigned posted = 0;
  {
    std::lock_guard<std::mutex> lock(*returnLocks_[sector]);
    while (posted < count) {
      std::uint8_t body[4];
      octeon::storeBe32(body, posted);
      if (!postLocked(sector, sigId, body, sizeof body)) break;
      ++posted;
    }
  }
  raiseMailbox(kMailboxCore2);
  return posted;
}

bool Firmware::corruptReturnRing(unsigned sector, std::uint32_t inpo, std::uint32_t outp) {
  unsigned char* ring = returnRing(sector);
  if (ring == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(*returnLocks_[sector]);
    octeon::storeBe32(ring + Cavium::Ring::kInpo, inpo);
    octeon::storeBe32(ring + Cavium::Ring::kOutp, outp);
    octeon::syncw();
  }
  raiseMailbox(kMailboxCore2);
  return true;
}

unsigned char* Firmware::uplaneRing() {
  if (uplane_ == nullptr) {
    bool madeHere = false;
    unsigned char* block = findBlock("shmem_c1_c0", kUplaneRing.areaBytes(), true, kUplaneBlockBytes, &madeHere);
    if (block != nullptr && ringReady(block, kUplaneRing, madeHere)) uplane_ = block;
  }
  return uplane_;
}

bool Firmware::sendUplane(std::uint16_t sigId, const std::uint8_t* payload, std::size_t len) {
  std::lock_guard<std::mutex> lock(uplaneLock_);
  unsigned char* ring = uplaneRing();
  if (ring == nullptr) return false;
  const std::size_t chunk = kUplaneRing.payloadCapacity();
  std::size_t offset = 0;
  for (;;) {
    std::size_t part = std::min(chunk, len - offset);
    (void)waitForRoom(ring, kMailboxCore1);  // still full: the post below counts and refuses it
    if (Cavium::Ring::post(ring, kUplaneRing, sigId, payload + offset, part, nullptr, 0) != Cavium::Ring::TxStatus::Ok) {
      return false;
    }
    offset += part;
    if (part < chunk) break;
  }
  raiseMailbox(kMailboxCore1);
  return true;
}

bool Firmware::sendUplaneRaw(std::uint16_t sigId, std::uint16_t lengthField) {
  std::lock_guard<std::mutex> lock(uplaneLock_);
  unsigned char* ring = uplaneRing();
  if (ring == nullptr) return false;
  Cavium::Ring::TxStatus status;
  unsigned char* slot = Cavium::Ring::txSlot(ring, kUplaneRing, status);
  if (slot == nullptr) return false;
  octeon::storeBe16(slot, sigId);
  octeon::storeBe16(slot + 2, lengthField);
  Cavium::Ring::txPublish(ring, kUplaneRing);
  raiseMailbox(kMailboxCore1);
  return true;
}

unsigned char* Firmware::sonBlock(const char* name) { return findBlock(name, 1, false); }

bool Firmware::writeCqi(unsigned entry, std::uint16_t crnti, std::uint8_t rankIndication, std::uint8_t wideband,
                        std::uint16_t announcedCount, const std::vector<std::uint8_t>& subbands) {
  using namespace Cavium::Son;
  unsigned char* block = sonBlock(kCqiBlock);
  if (block == nullptr || entry >= kCqiEntries || subbands.size() > kEntrySubbandRoom) return false;
  unsigned char* e = block + kCqiFirst + kCqiEntryBytes * entry;
  if (octeon::loadBe32Acquire(e + kEntryFlag) == 1) return false;
  std::memset(e + kEntryFlag + 4, 0, kCqiEntryBytes - 4);  // everything but the flag
  octeon::storeBe16(e + kEntryCrnti, crnti);
  e[kEntryRi] = rankIndication;
  octeon::storeBe16(e + kEntryCount, announcedCount);
  e[kEntryWideband] = wideband;
  if (!subbands.empty()) std::memcpy(e + kEntrySubbands, subbands.data(), subbands.size());
  octeon::storeBe32Release(e + kEntryFlag, 1);
  return true;
}

bool Firmware::setThroughput(unsigned ue, std::uint32_t value) {
  using namespace Cavium::Son;
  unsigned char* block = sonBlock(kCqiBlock);
  if (block == nullptr || ue >= kUes) return false;
  octeon::storeBe32Release(block + kThroughputFirst + 4 * ue, value);
  return true;
}

bool Firmware::readMask(std::uint32_t& bitmap, std::uint32_t& count, std::uint8_t& lastPosition) {
  using namespace Cavium::Son;
  unsigned char* block = sonBlock(kMaskBlock);
  if (block == nullptr || __atomic_load_n(block + kMaskUpdate, __ATOMIC_ACQUIRE) != 1) return false;
  bitmap = octeon::loadBe32(block + kMaskBitmap);
  count = octeon::loadBe32(block + kMaskCount);
  lastPosition = block[kMaskLast];
  return true;
}

std::size_t Firmware::receivedCount(std::uint16_t sigId) const {
  std::lock_guard<std::mutex> lock(receivedMutex_);
  std::size_t n = 0;
  for (const auto& r : received_) n += (r.sigId == sigId);
  return n;
}

std::vector<Received> Firmware::received() const {
  std::lock_guard<std::mutex> lock(receivedMutex_);
  return received_;
}

bool Firmware::waitReceived(std::uint16_t sigId, std::size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(receivedMutex_);
  return receivedChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    std::size_t n = 0;
    for (const auto& r : received_) n += (r.sigId == sigId);
    return n >= count;
  });
}

void Firmware::answer(unsigned sector, std::uint16_t sigId, const unsigned char* payload, std::uint16_t len) {
  const std::uint16_t ueId = len >= 2 ? octeon::loadBe16(payload) : 0;
  std::uint8_t reply[5] = {};
  switch (sigId) {
    case 0x2001: {
      std::uint8_t status[2] = {rfReady_.load(), modemReady_.load()};
      send(sector, 0x2002, status, sizeof status);
      break;
    }
    case 0x3000: send(sector, 0x3001, reply, 5); break;
    case 0x3004: send(sector, 0x3005, reply, 5); break;
    case 0x3006:
    case 0x3030:
    case 0x3008:
    case 0x300c:
      octeon::storeBe16(reply, ueId);
      if (len >= 5) std::memcpy(reply + 3, payload + 3, 2);  // the C-RNTI of the request
      send(sector, sigId == 0x3006 ? 0x3007 : sigId == 0x3030 ? 0x3031 : sigId == 0x3008 ? 0x3009 : 0x3058, reply, 5);
      break;
    case 0x300a:
      octeon::storeBe16(reply, ueId);
      send(sector, 0x300b, reply, 2);
      break;
    case 0x7020: send(sector, 0x7021, nullptr, 0); break;
    case 0x3078:
      fapiOn_.store(len >= 1 && payload[0] == 1);
      nextFapiNs_ = nowNs();
      break;
    default: break;
  }
}

void Firmware::pollOnce() {
  for (unsigned s = 0; s < options_.sectors; ++s) {
    unsigned char* ring = requestRing(s);
    while (ring != nullptr && consuming_.load() && Cavium::Ring::rxPending(ring)) {
      unsigned char* slot = nullptr;
      if (Cavium::Ring::rxTake(ring, kCore2Ring, &slot) != Cavium::Ring::RxStatus::Taken) break;
      std::uint16_t sigId = Cavium::Ring::slotSignal(slot);
      std::uint16_t len = Cavium::Ring::slotLength(slot);
      if (len > kCore2Ring.payloadCapacity()) continue;  // a faulty slot: dropped
      take(s, sigId, Cavium::Ring::slotPayload(slot), len);
    }
  }
  pollUplane();
}

void Firmware::attachFapiMirror() {
  unsigned char* req = findBlock(kFapiRequestBlock, kFapiMirrorBlockBytes, true);
  unsigned char* ind = findBlock(kFapiIndicationBlock, kFapiMirrorBlockBytes, true);
  unsigned char* data = findBlock(kFapiPduDataBlock, kFapiPduDataBytes, true);
  if (req != nullptr && ind != nullptr && data != nullptr) fapiMirror_ = std::make_unique<FapiMirror>(req, ind, data);
}

void Firmware::emitFapi() {
  unsigned rate = fapiRate_.load();
  if (!fapiOn_.load() || rate == 0) return;
  const std::uint64_t period = 1000000000ull / rate;
  std::uint64_t now = nowNs();
  if (fapiRestart_.exchange(false)) nextFapiNs_ = now;
  for (unsigned n = 0; nextFapiNs_ <= now && n < 64; ++n) {
    static const std::uint16_t kEvents[] = {0x7030, 0x7031, 0x7032};
    if (fapiMirror_ != nullptr) {
      FapiTtiPlan plan = FapiMirror::fullLoad(fapiTti_++, 100);
      plan.dlUes.resize(2);
      plan.ulUes.resize(2);
      fapiMirror_->write(plan);
    }
    for (std::uint16_t sig : kEvents) send(0, sig, nullptr, 0);
    nextFapiNs_ += period;
  }
}

bool Firmware::keepStats(bool on, bool answerCore1) {
  namespace B = L2Stats::Blocks;
  unsigned char* stats = nullptr;
  if (on) {
    stats = findBlock(B::kStatsName, B::kStatsBytes, true);
    if (stats == nullptr || findBlock(B::kPerfName, B::kPerfBytes, true) == nullptr) return false;
  }
  std::lock_guard<std::mutex> lock(statsMutex_);
  stats_ = stats;
  answerCore1_ = answerCore1;
  core1_ = core2_ = Pending{};
  return true;
}

void Firmware::setStatsDelay(unsigned delayMs) {
  std::lock_guard<std::mutex> lock(statsMutex_);
  statsDelayMs_ = delayMs;
}

bool Firmware::setUeStats(unsigned slot, std::uint16_t crnti, std::uint32_t dlThroughput, std::uint32_t ulThroughput,
                          float dlBler, float ulBler) {
  if (slot >= L2Stats::Blocks::kUeSlots) return false;
  std::lock_guard<std::mutex> lock(statsMutex_);
  ues_[slot] = UeFigures{crnti, dlThroughput, ulThroughput, dlBler, ulBler};
  return true;
}

// The firmware's areas of sector 0, as a second collection step leaves them.
void Firmware::writeUeStats() {
  namespace B = L2Stats::Blocks;
  for (unsigned slot = 0; slot < B::kUeSlots; ++slot) {
    UeFigures const& ue = ues_[slot];
    octeon::storeBe32(stats_ + B::dlUe(slot) + B::kDlUeThroughput, ue.dlThroughput);
    B::storeFloatBe(stats_ + B::dlUe(slot) + B::kDlUeBler, ue.dlBler);
    octeon::storeBe16(stats_ + B::ulUe(slot) + B::kUlUeCrnti, ue.crnti);
    octeon::storeBe32(stats_ + B::ulUe(slot) + B::kUlUeThroughput, ue.ulThroughput);
    B::storeFloatBe(stats_ + B::ulUe(slot) + B::kUlUeBler, ue.ulBler);
  }
}

void Firmware::advanceStatsClock(unsigned micros) {
  std::lock_guard<std::mutex> lock(statsMutex_);
  statsClockManual_ = true;
  serviceStatsLocked();  // a request written before this step counts from its start
  statsClockNs_ += std::uint64_t{micros} * 1000u;
  serviceStatsLocked();
}

void Firmware::serviceStats() {
  std::lock_guard<std::mutex> lock(statsMutex_);
  serviceStatsLocked();
}

// Answers the state words: data first, the answer last, then a full barrier.
void Firmware::serviceStatsLocked() {
  namespace B = L2Stats::Blocks;
  if (stats_ == nullptr) return;
  const std::uint64_t now = statsClockManual_ ? statsClockNs_ : nowNs();
  const std::uint64_t delayNs = std::uint64_t{statsDelayMs_} * 1000000u;
  // A request counts from when its value was first seen in the word; a word seen holding
  // anything else in between makes the same value written again a new request.
  auto due = [&](Pending& pending, std::uint32_t value, bool request) {
    if (pending.value != value) pending = Pending{value, now};
    return request && now - pending.seenNs >= delayNs;
  };
  auto answer = [&](std::size_t offset, Pending& pending, std::uint32_t value) {
    octeon::storeBe32Release(stats_ + offset, value);
    octeon::sync();
    pending = Pending{};
  };
  std::uint32_t w1 = octeon::loadBe32Acquire(stats_ + B::kCore1State);
  if (due(core1_, w1, answerCore1_ && (w1 == B::kCollect || w1 == B::kReset))) {
    answer(B::kCore1State, core1_, w1 == B::kCollect ? B::kCollected : B::kIdle);
  }
  std::uint32_t w2 = octeon::loadBe32Acquire(stats_ + B::kCore2State);
  if (due(core2_, w2, w2 == B::kCollect || w2 == B::kCollectSecond || w2 == B::kReset)) {
    if (w2 == B::kCollectSecond) writeUeStats();
    answer(B::kCore2State, core2_,
           w2 == B::kCollect ? B::kCollected : w2 == B::kCollectSecond ? B::kCollectedSecond : B::kIdle);
    if (w2 == B::kCollectSecond) ++statsCollections_;
    if (w2 == B::kReset) ++statsResets_;
  }
}

void Firmware::run() {
  while (!stop_.load()) {
    pollOnce();
    pollCore2();
    emitFapi();
    serviceStats();
    std::this_thread::sleep_for(std::chrono::microseconds(options_.pollMicros));
  }
}

}  // namespace L2Phy
