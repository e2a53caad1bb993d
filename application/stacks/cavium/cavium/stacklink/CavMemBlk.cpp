#include "application/stacks/cavium/cavium/stacklink/CavMemBlk.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/octeon/Arena.h"
#include "platform/octeon/Cvmx.h"

unsigned char gnamedMemBlkDebug = 0;

using namespace CavMemBlkLayout;
using octeon::loadBe16;
using octeon::loadBe64;
using octeon::storeBe16;
using octeon::storeBe64;

#define MEMBLK_TRACE(...)                                   \
  do {                                                      \
    if (gnamedMemBlkDebug != 0) {                           \
      std::fprintf(stderr, "%d:%s(): ", __LINE__, __func__); \
      std::fprintf(stderr, __VA_ARGS__);                    \
      std::fputc('\n', stderr);                             \
    }                                                       \
  } while (0)

// Errors are printed whatever the trace switch says: a corrupt table or a lock that cannot be
// had must not go unnoticed.
#define MEMBLK_ERROR(...)                                         \
  do {                                                            \
    std::fprintf(stderr, "%d:%s(): ERROR: ", __LINE__, __func__); \
    std::fprintf(stderr, __VA_ARGS__);                            \
    std::fputc('\n', stderr);                                     \
  } while (0)

namespace {

std::atomic<unsigned char*> gBaseTable{nullptr};
std::atomic<unsigned long> gCorrupt{0};
std::atomic<void (*)(const char*)> gStepHook{nullptr};

unsigned char* table() { return gBaseTable.load(std::memory_order_acquire); }
unsigned char* pool(unsigned i) { return table() + kPools + i * kEntryBytes; }
unsigned char* alloc(unsigned i) { return table() + kAllocs + i * kEntryBytes; }
unsigned rawCount(std::size_t offset) { return __atomic_load_n(table() + offset, __ATOMIC_ACQUIRE); }
// Publishes a count after the entries it covers: a reader that sees it sees them whole.
void publishCount(std::size_t offset, unsigned value) {
  __atomic_store_n(table() + offset, static_cast<unsigned char>(value), __ATOMIC_RELEASE);
}
// The counts, never beyond their tables (countsValid() reports a larger value as corrupt).
unsigned poolCount() { return std::min(rawCount(kPoolCount), kMaxPools); }
unsigned allocCount() { return std::min(rawCount(kAllocCount), kMaxAllocs); }

void step(const char* name) {
  if (auto* hook = gStepHook.load(std::memory_order_acquire)) hook(name);
}

void reportCorrupt(const char* what, unsigned long value, unsigned long limit) {
  gCorrupt.fetch_add(1, std::memory_order_relaxed);
  MEMBLK_ERROR("corrupt memory-block table: %s %lu (limit %lu); request refused", what, value, limit);
}

// True when both counts lie within their tables; otherwise reports the corruption.
bool countsValid() {
  unsigned pools = rawCount(kPoolCount), allocs = rawCount(kAllocCount);
  if (pools > kMaxPools) {
    reportCorrupt("pool count", pools, kMaxPools);
    return false;
  }
  if (allocs > kMaxAllocs) {
    reportCorrupt("allocation count", allocs, kMaxAllocs);
    return false;
  }
  return true;
}

bool nameUsable(const char* name) { return name != nullptr && *name != '\0' && std::strlen(name) < kNameBytes; }

// Index of the allocation named `name`, or -1 (also when the tables are corrupt). Names are
// compared as whole texts.
int findIndex(const char* name) {
  if (!countsValid()) return -1;
  unsigned count = allocCount();
  for (unsigned i = 0; i < count; ++i) {
    if (std::strncmp(reinterpret_cast<const char*>(alloc(i) + kAllocName), name, kNameBytes) == 0) return static_cast<int>(i);
  }
  return -1;
}

void addRef(unsigned char* entry, int delta) {
  auto* word = reinterpret_cast<std::uint16_t*>(entry + kRefCount);
  std::uint16_t old = __atomic_load_n(word, __ATOMIC_ACQUIRE);
  for (;;) {
    std::uint16_t value = __builtin_bswap16(old);
    if (delta < 0 && value == 0) return;
    auto next = static_cast<std::uint16_t>(value + delta);
    if (__atomic_compare_exchange_n(word, &old, __builtin_bswap16(next), false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return;
  }
}

enum class Lock { kTaken, kTakenOver, kTimedOut };

// Takes the table lock: the owner word goes from 0 to this process's id. A word held by a
// process that no longer exists is taken over (compare-and-swap, so one taker wins). A live
// holder is waited for with a growing pause (yield, then 50 us doubling up to 2 ms) for at
// most kLockWaitMs; then the error is printed and kTimedOut returned without the lock.
Lock lockTable() {
  unsigned char* word = table() + kLockOwner;
  const auto me = static_cast<std::uint32_t>(getpid());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
  auto pause = std::chrono::microseconds(50);
  for (unsigned round = 0;; ++round) {
    if (octeon::casBe32(word, 0, me)) return Lock::kTaken;
    std::uint32_t owner = octeon::loadBe32Acquire(word);
    if (octeon::takeOverFromDeadOwner(word, owner, me)) {
      MEMBLK_ERROR("memory-block table lock of process %u, which no longer exists, taken over", static_cast<unsigned>(owner));
      return Lock::kTakenOver;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      MEMBLK_ERROR("memory-block table lock held by process %u for more than %u ms; request refused",
                   static_cast<unsigned>(owner), kLockWaitMs);
      return Lock::kTimedOut;
    }
    if (round < 64) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
  }
}

void unlockTable() { octeon::storeBe32Release(table() + kLockOwner, 0); }

std::uint32_t state() { return octeon::loadBe32Acquire(table() + kOperType); }
void setState(std::uint32_t value) { octeon::storeBe32Release(table() + kOperType, value); }

// True when pool entry `p` lies inside the arena, so carving from it cannot write elsewhere.
bool poolInArena(const unsigned char* p) {
  auto start = reinterpret_cast<std::uintptr_t>(cvmx_phys_to_ptr(loadBe64(p)));
  auto arena = reinterpret_cast<std::uintptr_t>(octeon::arenaBase());
  std::uint64_t size = loadBe64(p + 8), arenaBytes = octeon::arenaSize();
  return arena != 0 && start >= arena && start - arena <= arenaBytes && size <= arenaBytes - (start - arena);
}

// True when every counted pool lies inside the arena; otherwise reports the corruption.
bool poolsInArena() {
  for (unsigned i = 0; i < poolCount(); ++i) {
    if (!poolInArena(pool(i))) {
      reportCorrupt("pool outside the arena, number", i, kMaxPools);
      return false;
    }
  }
  return true;
}

// Puts right what a holder that died half-way through a change left; the caller holds the
// lock and the counts are valid. Why this is sound:
//  - An allocation entry and a pool entry only count once the count above them is raised,
//    which is the last write of their change (a release store). So every counted entry is
//    whole; a half-written one beyond the count is invisible to readers (who never look past
//    the counts) and is overwritten whole by the next change.
//  - What the counted entries do not cover is rolled back: blocks are carved from a pool in
//    order, back to back, each between its guards, so a pool's allocated bytes end where its
//    last counted block's tail guard ends. Bytes reserved for a block that never got counted
//    are handed out again (nobody received their address: the dead holder never returned); a
//    value short of the counted blocks is raised, so no byte is handed out twice.
//  - The total of pool bytes is the sum of the counted pools.
//  - A counted block whose holder died before unlocking stays, with its reference: another
//    process may already have found it by name.
void repairLocked() {
  unsigned pools = poolCount(), allocs = allocCount();
  std::uint64_t total = 0;
  for (unsigned i = 0; i < pools; ++i) {
    unsigned char* p = pool(i);
    std::uint64_t base = reinterpret_cast<std::uintptr_t>(cvmx_phys_to_ptr(loadBe64(p))), size = loadBe64(p + 8);
    std::uint64_t end = 0;
    for (unsigned a = 0; a < allocs; ++a) {
      std::uint64_t start = loadBe64(alloc(a)), length = loadBe64(alloc(a) + 8);
      if (start < base + kGuardBytes || start - base > size) continue;
      end = std::max(end, start - base + length + kGuardBytes);
    }
    std::uint64_t used = loadBe64(p + kPoolAllocated);
    if (used != end) {
      MEMBLK_ERROR("pool %u: allocated bytes %llu put back to %llu, the end of its counted blocks", i,
                   static_cast<unsigned long long>(used), static_cast<unsigned long long>(end));
      storeBe64(p + kPoolAllocated, end);
    }
    total += size;
  }
  storeBe64(table() + kTotalPoolBytes, total);
}

// Takes the lock and leaves the tables consistent: after a take-over, or when a change was
// left unfinished, repairLocked() runs and an interrupted allocation's state returns to
// ready. True with the lock held and `current` the state (uninitialised, creating or ready);
// false without the lock when it cannot be had in time or the tables are corrupt.
bool lockConsistent(std::uint32_t& current) {
  Lock lock = lockTable();
  if (lock == Lock::kTimedOut) return false;
  current = state();
  bool stateKnown = current <= kStateAllocating;
  if (!stateKnown) reportCorrupt("state word", current, kStateAllocating);
  if (!stateKnown || !countsValid() || !poolsInArena()) {
    unlockTable();
    return false;
  }
  if (lock == Lock::kTakenOver || current == kStateAllocating || current == kStateCreating) repairLocked();
  if (current == kStateAllocating) {
    current = kStateReady;
    setState(current);
  }
  return true;
}

bool nameIsSectorMemory(const char* name) {
  for (const char* s : {"sector1", "sector2", "sector3", "sector4"}) {
    if (std::strstr(name, s) != nullptr) return true;
  }
  return false;
}

// Opens the pools of a new table, or the rest of them when a dead process left the creation
// unfinished: pool 0 of unit x 3 + 192 bytes, then one 0xF8400000-byte pool for each whole
// such size that sectorSize x sectors exceeds. Caller holds the lock.
void createPoolsLocked(std::uint64_t unit, std::uint64_t sectorSize, int sectors) {
  unsigned wanted = 1;
  if (sectorSize != 0 && sectors > 0) {
    for (std::uint64_t total = sectorSize * static_cast<std::uint64_t>(sectors); total > kChunkPool && wanted < kMaxPools;
         total -= kChunkPool) {
      ++wanted;
    }
  }
  MEMBLK_TRACE("%-10s %-10d", "Base Alloc1", static_cast<int>(poolCount()));
  while (poolCount() < wanted) {
    if (cavMemBlksMemCreate(poolCount() == 0 ? unit * 3 + 192 : kChunkPool) != 0) break;
    step("creating");
  }
  MEMBLK_TRACE("%-10s %-10d", "Base Alloc2", static_cast<int>(poolCount()));
}

// The block named `name` from the permitted pools, opening a pool when they lack room; null
// when none can be had. Caller holds the lock.
void* allocLocked(std::uint64_t size, const char* name) {
  int existing = findIndex(name);
  if (existing >= 0) {
    unsigned char* entry = alloc(static_cast<unsigned>(existing));
    addRef(entry, +1);
    return cvmx_phys_to_ptr(loadBe64(entry));
  }
  void* address = nullptr;
  if (nameIsSectorMemory(name)) {
    MEMBLK_TRACE("Allocate (%s) memory from SHM_1", name);
    address = cavMemBlkCreate(0, size, name);
  } else {
    for (unsigned i = 1; address == nullptr && i < poolCount(); ++i) address = cavMemBlkCreate(static_cast<int>(i), size, name);
  }
  if (address == nullptr && poolCount() < kMaxPools && allocCount() < kMaxAllocs) {
    MEMBLK_TRACE("Memory in existing blocks exhausted. Allocate a new block for (%s) ", name);
    std::uint64_t poolSize = (size + 2 * kGuardBytes <= kGrowPool) ? kGrowPool : size + 128;
    if (cavMemBlksMemCreate(poolSize) == 0) address = cavMemBlkCreate(static_cast<int>(poolCount() - 1), size, name);
  }
  return address;
}

}  // namespace

void cavMemBlkForgetForTest() { gBaseTable.store(nullptr, std::memory_order_release); }

void cavMemBlkSetStepHookForTest(void (*hook)(const char*)) { gStepHook.store(hook, std::memory_order_release); }

unsigned long cavMemBlkCorruptCount() { return gCorrupt.load(std::memory_order_relaxed); }

void* cavShmNamedAlloc(std::uint64_t size, const char* name) { return cvmx_bootmem_alloc_named(size, 8, name); }

const unsigned char* cavShmFindNamedAlloc(const char* name) {
  const auto* d = cvmx_bootmem_find_named_block(name);
  return d == nullptr ? nullptr : d->bytes;
}

int cavMemBlksMemCreate(std::uint64_t size) {
  if (table() == nullptr || !countsValid()) return 1;
  unsigned index = poolCount();
  if (index >= kMaxPools) return 1;
  char name[kNameBytes];
  std::snprintf(name, sizeof name, "%s_%d", kPoolPrefix, static_cast<int>(index));
  MEMBLK_TRACE("FIND/ALLOCATE Memory for: %s size: %ld", name, static_cast<long>(size));
  // Boot memory hands out never-used memory, which reads as zero: a new pool needs no clearing.
  // A pool of that name made before is taken as it is: nothing was carved from it while it
  // was not counted (a process that died opening it).
  const unsigned char* existing = cavShmFindNamedAlloc(name);
  if (existing == nullptr) {
    cavShmNamedAlloc(size, name);
    existing = cavShmFindNamedAlloc(name);
  }
  if (existing == nullptr) {
    MEMBLK_TRACE("ERROR: Memory allocation Failed for: %s size: %ld", name, static_cast<long>(size));
    return 1;
  }
  std::uint64_t address = reinterpret_cast<std::uint64_t>(cvmx_phys_to_ptr(octeon::namedBlockBase(existing)));
  size = octeon::namedBlockSize(existing);
  unsigned char* entry = pool(index);
  storeBe64(entry, address);
  storeBe64(entry + 8, size);
  storeBe64(entry + kPoolAllocated, 0);
  std::memset(entry + kPoolName, 0, kNameBytes);
  std::memcpy(entry + kPoolName, name, std::strlen(name));
  storeBe64(table() + kTotalPoolBytes, loadBe64(table() + kTotalPoolBytes) + size);
  step("pool-entry-written");
  publishCount(kPoolCount, index + 1);
  return 0;
}

int cavMemBlkInit(std::uint64_t unit, std::uint64_t sectorSize, int sectors) {
  MEMBLK_TRACE("Init with memory sizes (%ld , %ld) and sectors (%d) ", static_cast<long>(unit),
               static_cast<long>(sectorSize), sectors);
  const unsigned char* d = cavShmFindNamedAlloc(kBaseName);
  unsigned char* base = nullptr;
  if (d != nullptr) {
    base = static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::namedBlockBase(d)));
  } else {
    base = static_cast<unsigned char*>(cavShmNamedAlloc(kBaseTableBytes, kBaseName));
    if (base == nullptr && (d = cavShmFindNamedAlloc(kBaseName)) != nullptr) {
      base = static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::namedBlockBase(d)));
    }
  }
  if (base == nullptr) return 1;
  gBaseTable.store(base, std::memory_order_release);
  std::uint32_t current = kStateUninit;
  if (!lockConsistent(current)) {
    gBaseTable.store(nullptr, std::memory_order_release);
    return 1;
  }
  if (current != kStateReady) {
    setState(kStateCreating);
    createPoolsLocked(unit, sectorSize, sectors);
    setState(kStateReady);
  }
  unlockTable();
  octeon::syncw();
  return 0;
}

int cavMemBlkFindTry(const char* name) {
  MEMBLK_TRACE(" Find-try of blkname (%s)", name != nullptr ? name : "");
  if (table() == nullptr) {
    MEMBLK_TRACE("ERROR: Find-try (%s) Failed. CavMemBlk is not initialised", name != nullptr ? name : "");
    return 1;
  }
  if (name == nullptr) return 1;
  int i = findIndex(name);
  if (i >= 0) MEMBLK_TRACE("Found Memory : %s", name);
  return i >= 0 ? 0 : 1;
}

CavMemBlkAllocEntry* cavMemBlkFind(const char* name) {
  MEMBLK_TRACE("Find memblk (%s)", name != nullptr ? name : "");
  if (table() == nullptr) {
    MEMBLK_TRACE("ERROR: Find (%s) Failed. CavMemBlk is not initialised", name != nullptr ? name : "");
    return nullptr;
  }
  if (name == nullptr) return nullptr;
  int i = findIndex(name);
  unsigned char* entry = i >= 0 ? alloc(static_cast<unsigned>(i)) : nullptr;
  if (entry != nullptr) {
    addRef(entry, +1);
    MEMBLK_TRACE("Found Memory : %p", static_cast<void*>(entry));
  }
  MEMBLK_TRACE("Found (%s). Addr %p count %d ", name, static_cast<void*>(entry), static_cast<int>(allocCount()));
  return reinterpret_cast<CavMemBlkAllocEntry*>(entry);
}

void* cavMemBlkCreate(int poolIndex, std::uint64_t size, const char* name) {
  if (table() == nullptr || !countsValid() || poolIndex < 0 || static_cast<unsigned>(poolIndex) >= poolCount() ||
      !nameUsable(name)) {
    return nullptr;
  }
  unsigned count = allocCount();
  unsigned char* p = pool(static_cast<unsigned>(poolIndex));
  if (!poolInArena(p)) {
    reportCorrupt("pool outside the arena, number", static_cast<unsigned long>(poolIndex), kMaxPools);
    return nullptr;
  }
  std::uint64_t poolSize = loadBe64(p + 8);
  std::uint64_t used = loadBe64(p + kPoolAllocated);
  std::uint64_t need = size + 2 * kGuardBytes;
  MEMBLK_TRACE("%s: itr: %d size: %lu name %s count %d ", "cavMemBlkCreate", poolIndex,
               static_cast<unsigned long>(size), name, static_cast<int>(count));
  MEMBLK_TRACE("itr: %d Base size: %ld Alloc Size %ld ", poolIndex, static_cast<long>(poolSize), static_cast<long>(used));
  if (count >= kMaxAllocs || need < size || used > poolSize || need > poolSize - used) return nullptr;
  auto* start = static_cast<unsigned char*>(cvmx_phys_to_ptr(loadBe64(p))) + used + kGuardBytes;
  storeBe64(p + kPoolAllocated, used + need);
  step("reserved");
  std::memset(start - kGuardBytes, 0xAB, kGuardBytes);
  std::memset(start + size, 0xCD, kGuardBytes);
  unsigned char* entry = alloc(count);
  std::memset(entry, 0, kEntryBytes);
  storeBe64(entry, reinterpret_cast<std::uint64_t>(start));
  storeBe64(entry + 8, size);
  std::memcpy(entry + kAllocName, name, std::strlen(name));
  storeBe16(entry + kRefCount, 1);
  step("entry-written");
  publishCount(kAllocCount, count + 1);
  MEMBLK_TRACE("Name: %s Addr %p count %d ", name, static_cast<void*>(start), static_cast<int>(count + 1));
  return start;
}

void* cavMemBlkAlloc(std::uint64_t size, std::uint32_t, const char* name) {
  if (table() == nullptr) {
    MEMBLK_TRACE("ERROR: Alloc (%s) Failed. CavMemBlk is not initialised", name != nullptr ? name : "");
    return nullptr;
  }
  if (!nameUsable(name) || size == 0) {
    MEMBLK_TRACE("ERROR: Invalid Size (%ld) or Name (%s) ", static_cast<long>(size), name != nullptr ? name : "");
    return nullptr;
  }
  // The look-up happens under the lock so that two processes allocating one name get one
  // block. The state word shows an allocation going on (for the table print and for the
  // repair after a holder died).
  std::uint32_t current = kStateUninit;
  if (!lockConsistent(current)) return nullptr;
  if (current != kStateReady) {
    unlockTable();
    MEMBLK_TRACE("ERROR: Alloc (%s) Failed. The pools are not made", name);
    return nullptr;
  }
  setState(kStateAllocating);
  void* address = allocLocked(size, name);
  MEMBLK_TRACE("Name: %s base addr: %p Addr %p count %d ", name, static_cast<void*>(table()), address,
               static_cast<int>(allocCount()));
  step("published");
  setState(kStateReady);
  unlockTable();
  octeon::syncw();
  return address;
}

int cavMemBlkFree(const char* name) {
  MEMBLK_TRACE("%s: name %s", "cavMemBlkFree", name != nullptr ? name : "");
  if (table() == nullptr) {
    MEMBLK_TRACE("ERROR: Free (%s) failed. CavMemBlk is not initialised", name != nullptr ? name : "");
    return 1;
  }
  int i = name != nullptr ? findIndex(name) : -1;
  if (i >= 0) {
    MEMBLK_TRACE("Found Memory : %p", static_cast<void*>(alloc(static_cast<unsigned>(i))));
    addRef(alloc(static_cast<unsigned>(i)), -1);
  }
  MEMBLK_TRACE("count %d status: %d", static_cast<int>(allocCount()), i >= 0 ? 0 : 1);
  return i >= 0 ? 0 : 1;
}

int cavMemBlkPrintTables() {
  if (table() == nullptr) {
    std::printf("ERROR: CavMemBlk is not initialised\n");
    return 0;
  }
  const std::string underscores(108, '_');
  std::printf("======================== MEM BLOCK BASE TABLE ========================\n");
  std::printf("%-10s %-10d\n", "operType", static_cast<int>(octeon::loadBe32(table() + kOperType)));
  std::printf("%-10s %-10ld\n", "size", static_cast<long>(loadBe64(table() + kTotalPoolBytes)));
  std::printf("%-10s %-10d\n", "Base Alloc", static_cast<int>(poolCount()));
  std::printf("%-10s %-10d\n", "Info Count", static_cast<int>(allocCount()));
  std::printf("%s\n", underscores.c_str());
  std::printf("| %-4s | %-20s | %-16s | %-13s| %-41s |\n", "IDX", "ADDRESS", "TOTAL SIZE", "ALLOCATED SIZE", "NAME");
  std::printf("|------|----------------------|------------------|---------------|-------------------------------------------|\n");
  for (unsigned i = 0; i < poolCount() && i < kMaxPools; ++i) {
    unsigned char* p = pool(i);
    std::printf("| %-4d | %-20p | %-16ld | %-13ld | %-41.127s |\n", static_cast<int>(i + 1),
                cvmx_phys_to_ptr(loadBe64(p)), static_cast<long>(loadBe64(p + 8)),
                static_cast<long>(loadBe64(p + kPoolAllocated)), reinterpret_cast<const char*>(p + kPoolName));
  }
  std::printf("|_____|_____________________|_________________|______________|__________________________________________|\n\n");
  std::printf("=========================================== MEM BLOCK ALLOC TABLE ===========================================\n");
  std::printf("%s\n", underscores.c_str());
  std::printf("| %-4s | %-20s | %-16s | %-6s | %-48s |\n", "IDX", "START ADDR", "SIZE", "RCOUNT", "NAME");
  std::printf("|------|----------------------|------------------|--------|--------------------------------------------------|\n");
  for (unsigned i = 0; i < allocCount() && i < kMaxAllocs; ++i) {
    unsigned char* e = alloc(i);
    std::printf("| %-4d | %-20p | %-16ld | %-6d | %-48.127s |\n", static_cast<int>(i + 1), cvmx_phys_to_ptr(loadBe64(e)),
                static_cast<long>(loadBe64(e + 8)), static_cast<int>(loadBe16(e + kRefCount)),
                reinterpret_cast<const char*>(e + kAllocName));
  }
  std::printf("|_____|_____________________|_________________|_______|_________________________________________________|\n\n");
  return 0;
}
