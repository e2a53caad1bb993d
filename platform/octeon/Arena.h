#pragma once
// The shared-memory arena that stands in for the OCTEON boot memory.
//
// One POSIX shared-memory object per instance holds a directory of named blocks and the
// memory they are carved from. Every participating process maps it at the same fixed
// virtual address (MAP_FIXED_NOREPLACE), so an address stored in shared memory is valid in
// every process, as direct-mapped physical addresses are on the target.
//
// Environment (read by attachArena() without arguments, and by the first cvmx_* call of a
// process that has not attached yet):
//   OCTEON_ARENA       name of the shared-memory object (default "/enb-octeon")
//   OCTEON_ARENA_BASE  fixed base address, hexadecimal (default 0x500000000000)
//   OCTEON_ARENA_SIZE  size in bytes for a new arena (default 8 GiB; tmpfs is sparse)
//
// Blocks are never freed; memory handed out has never been used and reads as zero.

#include <cstdint>
#include <string>

namespace octeon {

inline constexpr std::uintptr_t kDefaultArenaBase = 0x500000000000ull;
inline constexpr std::uint64_t kDefaultArenaSize = 8ull << 30;
inline constexpr const char* kDefaultArenaName = "/enb-octeon";
inline constexpr std::size_t kNamedBlockNameLen = 128;  // bytes of a name, NUL included
inline constexpr unsigned kMaxNamedBlocks = 512;

// Maps the arena `name` at `base` into this process, creating it with `size` bytes when it
// does not exist. Returns 0 on success (also when this process already holds that arena),
// -1 on failure with the reason in lastArenaError() and on standard error: the address is
// taken, the object cannot be opened or sized, another arena is already attached, or an
// existing object is not an arena. Thread-safe.
int attachArena(const std::string& name, std::uint64_t size, std::uintptr_t base);

// attachArena() with the values from the environment (see above).
int attachArena();

// True when this process has an arena mapped.
bool arenaAttached();

// Unmaps the arena from this process (the object stays). Blocks found before are invalid
// afterwards. For tests and orderly shutdown.
void detachArena();

// Removes the shared-memory object `name` (processes that have it mapped keep it). Returns 0
// or -1 (errno set), as shm_unlink.
int unlinkArena(const std::string& name);

// The arena's base address, size and name; null/0/"" while not attached.
unsigned char* arenaBase();
std::uint64_t arenaSize();
std::string arenaName();

// The reason of the last failed attach.
std::string lastArenaError();

// Attaches from the environment if this process has no arena yet. Returns true when an
// arena is attached afterwards.
bool ensureArena();

// Named-block directory (the boot-memory named blocks). A descriptor is 144 bytes in the
// arena: base address (u64 BE) at 0, size (u64 BE) at 8, name (NUL-terminated) at 16.
// Lookups take no lock; allocation takes the arena lock, so two processes creating the same
// name get one block and one failure.
const unsigned char* findNamedBlock(const char* name);
// Allocates `size` bytes aligned to `alignment` (a power of two; 0 means 1) under `name`.
// Null when the name is empty, too long, already taken, the directory is full or the arena
// is exhausted.
void* allocNamedBlock(std::uint64_t size, std::uint64_t alignment, const char* name);
// Allocates an unnamed block. Null when the arena is exhausted.
void* allocBlock(std::uint64_t size, std::uint64_t alignment);
// Bytes still free in the arena (in one piece).
std::uint64_t availableMemory();

// Owner-pid lock words (the arena lock and others like it in shared memory): a u32 BE word
// that holds the owning process id, 0 when free.
// True when process `pid` no longer exists (kill(pid, 0) fails with ESRCH). 0 is never gone.
// A dead process that is not yet reaped (zombie) still exists, and a process id used again
// by a new process looks alive: callers bound their waits.
bool ownerGone(std::uint32_t pid);
// Takes the lock word `word` over from `owner` when that process is gone: compare-and-swap
// owner -> me, so of several processes taking over at once exactly one succeeds. True when
// this caller now holds the word; false when `owner` lives or the word has changed meanwhile.
bool takeOverFromDeadOwner(void* word, std::uint32_t owner, std::uint32_t me);

// Fields of a named-block descriptor.
std::uint64_t namedBlockBase(const unsigned char* descriptor);
std::uint64_t namedBlockSize(const unsigned char* descriptor);

}  // namespace octeon
