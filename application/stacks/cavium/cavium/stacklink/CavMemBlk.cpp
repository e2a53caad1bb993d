#include "application/stacks/cavium/cavium/stacklink/CavMemBlk.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/octeon/Cvmx.h"

unsigned char gnamedMemBlkDebug = 0;

using namespace CavMemBlkLayout;
using octeon::loadBe16;
using octeon::loadBe32Acquire;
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

namespace {

std::atomic<unsigned char*> gBaseTable{nullptr};

unsigned char* table() { return gBaseTable.load(std::memory_order_acquire); }
unsigned char* pool(unsigned i) { return table() + kPools + i * kEntryBytes; }
unsigned char* alloc(unsigned i) { return table() + kAllocs + i * kEntryBytes; }
unsigned poolCount() { return table()[kPoolCount]; }
unsigned allocCount() { return table()[kAllocCount]; }

bool nameUsable(const char* name) { return name != nullptr && *name != '\0' && std::strlen(name) < kNameBytes; }

// Index of the allocation named `name`, or -1. Names are compared as whole texts.
int findIndex(const char* name) {
  unsigned count = allocCount();
  for (unsigned i = 0; i < count && i < kMaxAllocs; ++i) {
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

void waitForState(std::uint32_t state) {
  while (loadBe32Acquire(table() + kOperType) != state) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool nameIsSectorMemory(const char* name) {
  for (const char* s : {"sector1", "sector2", "sector3", "sector4"}) {
    if (std::strstr(name, s) != nullptr) return true;
  }
  return false;
}

}  // namespace

void cavMemBlkForgetForTest() { gBaseTable.store(nullptr, std::memory_order_release); }

void* cavShmNamedAlloc(std::uint64_t size, const char* name) { return cvmx_bootmem_alloc_named(size, 8, name); }

const unsigned char* cavShmFindNamedAlloc(const char* name) {
  const auto* d = cvmx_bootmem_find_named_block(name);
  return d == nullptr ? nullptr : d->bytes;
}

int cavMemBlksMemCreate(std::uint64_t size) {
  unsigned index = poolCount();
  if (index >= kMaxPools) return 1;
  char name[kNameBytes];
  std::snprintf(name, sizeof name, "%s_%d", kPoolPrefix, static_cast<int>(index));
  MEMBLK_TRACE("FIND/ALLOCATE Memory for: %s size: %ld", name, static_cast<long>(size));
  // Boot memory hands out never-used memory, which reads as zero: a new pool needs no clearing.
  // A pool of that name made by another process meanwhile is taken as it is.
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
  std::memset(entry + kPoolName, 0, kNameBytes);
  std::memcpy(entry + kPoolName, name, std::strlen(name));
  storeBe64(table() + kTotalPoolBytes, loadBe64(table() + kTotalPoolBytes) + size);
  table()[kPoolCount] = static_cast<unsigned char>(index + 1);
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
  octeon::syncw();
  if (octeon::casBe32(base + kOperType, kStateUninit, kStateCreating)) {
    base[kPoolCount] = 0;
    MEMBLK_TRACE("%-10s %-10d", "Base Alloc1", static_cast<int>(poolCount()));
    cavMemBlksMemCreate(unit * 3 + 192);
    if (sectorSize != 0 && sectors > 0) {
      std::uint64_t total = sectorSize * static_cast<std::uint64_t>(sectors);
      while (total > kChunkPool && poolCount() < kMaxPools) {
        cavMemBlksMemCreate(kChunkPool);
        total -= kChunkPool;
      }
    }
    MEMBLK_TRACE("%-10s %-10d", "Base Alloc2", static_cast<int>(poolCount()));
    octeon::storeBe32Release(base + kOperType, kStateReady);
  } else {
    waitForState(kStateReady);
  }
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
  if (table() == nullptr || poolIndex < 0 || static_cast<unsigned>(poolIndex) >= poolCount() || !nameUsable(name)) {
    return nullptr;
  }
  unsigned count = allocCount();
  unsigned char* p = pool(static_cast<unsigned>(poolIndex));
  std::uint64_t poolSize = loadBe64(p + 8);
  std::uint64_t used = loadBe64(p + kPoolAllocated);
  std::uint64_t need = size + 2 * kGuardBytes;
  MEMBLK_TRACE("%s: itr: %d size: %lu name %s count %d ", "cavMemBlkCreate", poolIndex,
               static_cast<unsigned long>(size), name, static_cast<int>(count));
  MEMBLK_TRACE("itr: %d Base size: %ld Alloc Size %ld ", poolIndex, static_cast<long>(poolSize), static_cast<long>(used));
  if (count >= kMaxAllocs || need < size || used > poolSize || need > poolSize - used) return nullptr;
  auto* start = static_cast<unsigned char*>(cvmx_phys_to_ptr(loadBe64(p))) + used + kGuardBytes;
  storeBe64(p + kPoolAllocated, used + need);
  std::memset(start - kGuardBytes, 0xAB, kGuardBytes);
  std::memset(start + size, 0xCD, kGuardBytes);
  unsigned char* entry = alloc(count);
  std::memset(entry, 0, kEntryBytes);
  storeBe64(entry, reinterpret_cast<std::uint64_t>(start));
  storeBe64(entry + 8, size);
  std::memcpy(entry + kAllocName, name, std::strlen(name));
  storeBe16(entry + kRefCount, 1);
  octeon::syncw();
  table()[kAllocCount] = static_cast<unsigned char>(count + 1);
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
  // The state word is the cross-process lock; the look-up happens under it so that two
  // processes allocating one name get one block.
  while (!octeon::casBe32(table() + kOperType, kStateReady, kStateAllocating)) sched_yield();
  void* address = nullptr;
  int existing = findIndex(name);
  if (existing >= 0) {
    unsigned char* entry = alloc(static_cast<unsigned>(existing));
    addRef(entry, +1);
    address = cvmx_phys_to_ptr(loadBe64(entry));
  } else if (nameIsSectorMemory(name)) {
    MEMBLK_TRACE("Allocate (%s) memory from SHM_1", name);
    address = cavMemBlkCreate(0, size, name);
  } else {
    for (unsigned i = 1; address == nullptr && i < poolCount(); ++i) address = cavMemBlkCreate(static_cast<int>(i), size, name);
  }
  if (address == nullptr && existing < 0 && poolCount() < kMaxPools && allocCount() < kMaxAllocs) {
    MEMBLK_TRACE("Memory in existing blocks exhausted. Allocate a new block for (%s) ", name);
    std::uint64_t poolSize = (size + 2 * kGuardBytes <= kGrowPool) ? kGrowPool : size + 128;
    if (cavMemBlksMemCreate(poolSize) == 0) address = cavMemBlkCreate(static_cast<int>(poolCount() - 1), size, name);
  }
  MEMBLK_TRACE("Name: %s base addr: %p Addr %p count %d ", name, static_cast<void*>(table()), address,
               static_cast<int>(allocCount()));
  octeon::storeBe32Release(table() + kOperType, kStateReady);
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
