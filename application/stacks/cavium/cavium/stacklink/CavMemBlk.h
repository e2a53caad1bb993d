#pragma once
// Memory-block allocator (platform type 4): carves named blocks out of a few large boot-memory
// pools and keeps its tables in the named block "MEM_BLK_BASE_SHM", so that every process
// finds the same blocks by name. Blocks are never given back; they carry a reference count.
//
// Plain function style: 0/1 status results or null pointers; trace lines to standard error
// ("%d:%s(): " + text) while gnamedMemBlkDebug is non-zero. All table fields are big-endian.
//
// Base table (41368 bytes): operType u32@0 (0 not initialised, 1 creating pools, 2 ready,
// 3 allocation in progress), lock owner u32@4 (process id holding the table, 0 when free),
// 16 pool entries x 152 @8 {address u64, size u64,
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
inline constexpr std::size_t kOperType = 0, kLockOwner = 4, kPools = 8, kPoolCount = 2440, kAllocCount = 2441, kAllocs = 2448;
inline constexpr std::size_t kTotalPoolBytes = 41360, kEntryBytes = 152, kNameBytes = 128, kRefCount = 148;
inline constexpr std::size_t kPoolAllocated = 16, kPoolName = 24, kAllocName = 16;
inline constexpr unsigned kMaxPools = 16;
inline constexpr unsigned kMaxAllocs = 255;  // the count is 8 bits
inline constexpr std::uint64_t kGuardBytes = 32;
inline constexpr std::uint64_t kChunkPool = 0xF8400000ull;
inline constexpr std::uint64_t kGrowPool = 0x12C00000ull;
inline constexpr std::uint32_t kStateUninit = 0, kStateCreating = 1, kStateReady = 2, kStateAllocating = 3;
// How long a caller waits for the table lock held by a live process before giving up.
inline constexpr unsigned kLockWaitMs = 5000;
}  // namespace CavMemBlkLayout

// Trace switch (off). Nothing in the system sets it.
extern unsigned char gnamedMemBlkDebug;

// Cross-process lock: every change of the tables happens while the lock owner word holds
// the changing process's id. A process that dies holding it (killed, crashed) is detected
// (its id no longer exists) and the lock taken over; the next holder then repairs what the
// dead one left half-done (see repairLocked in the source). Waits for a live holder back off
// and end after kLockWaitMs with an error line on standard error.
//
// Counts read from shared memory (pool count above 16, allocation count above 255) and a
// state word of no known value are corruption: counted (cavMemBlkCorruptCount()), reported on
// standard error, and the call is refused; no table is ever indexed past its end.

// Finds or creates the base table and, in the first process to get there, opens pool 0
// (unit x 3 + 192 bytes) and whole 0xF8400000-byte pools while sectorSize x sectors exceeds
// that size. Waits (bounded) while another process is creating the pools; a creation left
// unfinished by a dead process is finished here, with this caller's sizes. Returns 0, or 1
// when the base table can be neither found nor created, the lock cannot be had in time, or
// the tables are corrupt (the process then counts as not initialised).
int cavMemBlkInit(std::uint64_t unit, std::uint64_t sectorSize, int sectors);
// Opens pool number poolCount ("MEM_BLK_SHM_<n>") of `size` bytes (an existing pool of that
// name keeps its own size). 0 when added, 1 when it cannot be made, 16 pools exist or the
// tables are corrupt. The caller holds the table lock (cavMemBlkInit / cavMemBlkAlloc do).
int cavMemBlksMemCreate(std::uint64_t size);
// 0 when an allocation named `name` exists, 1 when not or when not initialised here.
int cavMemBlkFindTry(const char* name);
// The allocation entry of `name` with its reference count raised by one, or null.
CavMemBlkAllocEntry* cavMemBlkFind(const char* name);
// Carves `size` bytes named `name` from pool `pool`; the start address, or null when the
// pool lacks room, the allocation table is full, the arguments are unusable or the pool
// entry is corrupt (outside the arena). The caller holds the table lock.
void* cavMemBlkCreate(int pool, std::uint64_t size, const char* name);
// The block named `name`: the existing one (reference counted) or a new one carved from the
// permitted pools, opening a pool when needed. Null when not initialised, `name` is null,
// empty or 128 characters or longer, `size` is 0, no room can be found, the lock cannot be
// had within kLockWaitMs, or the tables are corrupt. `alignment` has no effect.
void* cavMemBlkAlloc(std::uint64_t size, std::uint32_t alignment, const char* name);
// Drops one reference (never below 0). 0 when found, 1 otherwise.
int cavMemBlkFree(const char* name);
// Prints both tables to standard output. Returns 0.
int cavMemBlkPrintTables();
// Boot-memory named block of `size` bytes, alignment 8; null when it cannot be made.
void* cavShmNamedAlloc(std::uint64_t size, const char* name);
// Boot-memory named block descriptor, or null.
const unsigned char* cavShmFindNamedAlloc(const char* name);

// Number of times this process found the shared tables corrupt (a count beyond its table, a
// pool outside the arena, an unknown state word).
unsigned long cavMemBlkCorruptCount();

// For tests: forgets this process's base-table pointer (the tables stay in shared memory).
void cavMemBlkForgetForTest();
// For tests: `hook` (null for none) is called at the named steps of a change of the tables,
// with the lock held: "creating" (pool 0 opened, creation going on), "pool-entry-written"
// (pool entry written, not yet counted), "reserved" (pool bytes reserved for a block),
// "entry-written" (allocation entry written, not yet counted), "published" (block counted,
// lock still held). A test process stops there and is killed to leave a half-done change.
void cavMemBlkSetStepHookForTest(void (*hook)(const char* step));
