#pragma once
// Memory-block allocator (platform type 4): carves named blocks out of a few large boot-memory
// pools and keeps its tables in the named block "MEM_BLK_BASE_SHM", so that every process
// finds the same blocks by name. Blocks are never given back; they carry a reference count.
//
// Plain function style: 0/1 status results or null pointers; trace lines to standard error
// ("%d:%s(): " + text) while gnamedMemBlkDebug is non-zero. All table fields are big-endian.
//
// Base table (41368 bytes): operType u32@0 (0 not initialised, 1 creating pools, 2 ready,
// 3 allocation in progress), 16 pool entries x 152 @8 {address u64, size u64,
// allocatedBytes u64, name[128]}, poolCount u8@2440, allocCount u8@2441, 256 allocation
// entries x 152 @2448 {start u64, size u64, name[128]@16, refCount u16@148},
// totalPoolBytes u64@41360. A block lies between 32 guard bytes of 0xAB and 32 of 0xCD.

#include <cstdint>

// One allocation entry (152 bytes); first field the block's address, second its size, as in
// the boot-memory named-block descriptor.
struct CavMemBlkAllocEntry {
  unsigned char bytes[152];
};

namespace CavMemBlkLayout {
inline constexpr const char* kBaseName = "MEM_BLK_BASE_SHM";
inline constexpr const char* kPoolPrefix = "MEM_BLK_SHM";
inline constexpr std::uint64_t kBaseTableBytes = 41368;
inline constexpr std::size_t kOperType = 0, kPools = 8, kPoolCount = 2440, kAllocCount = 2441, kAllocs = 2448;
inline constexpr std::size_t kTotalPoolBytes = 41360, kEntryBytes = 152, kNameBytes = 128, kRefCount = 148;
inline constexpr std::size_t kPoolAllocated = 16, kPoolName = 24, kAllocName = 16;
inline constexpr unsigned kMaxPools = 16;
inline constexpr unsigned kMaxAllocs = 255;  // the count is 8 bits
inline constexpr std::uint64_t kGuardBytes = 32;
inline constexpr std::uint64_t kChunkPool = 0xF8400000ull;
inline constexpr std::uint64_t kGrowPool = 0x12C00000ull;
inline constexpr std::uint32_t kStateUninit = 0, kStateCreating = 1, kStateReady = 2, kStateAllocating = 3;
}  // namespace CavMemBlkLayout

// Trace switch (off). Nothing in the system sets it.
extern unsigned char gnamedMemBlkDebug;

// Finds or creates the base table and, in the first process to get there, opens pool 0
// (unit x 3 + 192 bytes) and whole 0xF8400000-byte pools while sectorSize x sectors exceeds
// that size. Waits while another process is creating the pools. Returns 0, or 1 when the
// base table can be neither found nor created.
int cavMemBlkInit(std::uint64_t unit, std::uint64_t sectorSize, int sectors);
// Opens pool number poolCount ("MEM_BLK_SHM_<n>") of `size` bytes (an existing pool of that
// name keeps its own size). 0 when added, 1 when it cannot be made or 16 pools exist.
int cavMemBlksMemCreate(std::uint64_t size);
// 0 when an allocation named `name` exists, 1 when not or when not initialised here.
int cavMemBlkFindTry(const char* name);
// The allocation entry of `name` with its reference count raised by one, or null.
CavMemBlkAllocEntry* cavMemBlkFind(const char* name);
// Carves `size` bytes named `name` from pool `pool`; the start address, or null when the
// pool lacks room, the allocation table is full, or the arguments are unusable.
void* cavMemBlkCreate(int pool, std::uint64_t size, const char* name);
// The block named `name`: the existing one (reference counted) or a new one carved from the
// permitted pools, opening a pool when needed. Null when not initialised, `name` is null,
// empty or 128 characters or longer, `size` is 0, or no room can be found. `alignment` has
// no effect.
void* cavMemBlkAlloc(std::uint64_t size, std::uint32_t alignment, const char* name);
// Drops one reference (never below 0). 0 when found, 1 otherwise.
int cavMemBlkFree(const char* name);
// Prints both tables to standard output. Returns 0.
int cavMemBlkPrintTables();
// Boot-memory named block of `size` bytes, alignment 8; null when it cannot be made.
void* cavShmNamedAlloc(std::uint64_t size, const char* name);
// Boot-memory named block descriptor, or null.
const unsigned char* cavShmFindNamedAlloc(const char* name);

// For tests: forgets this process's base-table pointer (the tables stay in shared memory).
void cavMemBlkForgetForTest();
