#pragma once
// Fixed-size buffer pools shared with core 2.
//
// A pool is an 88-byte descriptor (in the named block that carries the pool's name) and a
// singly linked free list of nodes in boot memory, each a 32-byte head in front of one buffer.
// Taking moves the head, returning appends at the tail, and a take never leaves fewer than two
// nodes in the list, so one taker and one returner may work on a pool at the same time without
// a lock (two takers, or two returners, must be serialised by their callers).
//
// Descriptor (big-endian): 0 buffer size u32, 4 total buffers u32, 8 start u64, 16 end u64,
// 24 name[32], 56 head u64, 64 tail u64, 72 nodeCount u32, 76 allocCount u32, 80 freeCount u32,
// 84 emptyCount u32.
// Node (big-endian): 0 guard u32 (0xDEADBEEF), 4 u32 not written, 8 next u64 (0 at the tail and
// while the buffer is taken), 16 buffer u64 (node + 32), 24 u64 0. A take writes only the head,
// allocCount (emptyCount when refused) and the taken node's next: core 2's firmware takes
// RLC_PDU_POOL buffers so, and upcore asks nothing more of a buffer on its return.

#include <cstdint>

namespace upcore {

namespace pool {
inline constexpr unsigned kDescriptorBytes = 88;
inline constexpr unsigned kNodeHead = 32;
inline constexpr std::uint32_t kGuard = 0xDEADBEEFu;
enum DescOffset : unsigned {
  kBufferSize = 0, kTotal = 4, kStart = 8, kEnd = 16, kName = 24, kHead = 56, kTail = 64,
  kNodeCount = 72, kAllocCount = 76, kFreeCount = 80, kEmptyCount = 84
};
enum NodeOffset : unsigned { kNodeGuard = 0, kNodeNext = 8, kNodeBuffer = 16 };
}  // namespace pool

// Builds a pool of `count` buffers of `size` bytes in `descriptor`, which it writes whole first.
// Returns 1, or 0 (nothing built: an empty pool) without descriptor, with size or count 0, or
// when boot memory cannot supply the nodes ("BOOTMEM ALLOC is NULL").
int create_fixed_size_buf_pool(unsigned char* descriptor, const char* name, std::uint32_t size, std::uint32_t count);

// Takes a buffer. Null without descriptor, when only two nodes are left (counted in
// emptyCount), or when the node's guard was overwritten (that node is dropped for good).
unsigned char* alloc_fixed_size_buf(unsigned char* descriptor);

// Returns a buffer. Returns 1, or 0 (nothing changes, a line is printed) when the address is
// outside the pool, is not the start of a buffer, or the buffer is free (the tail, or linked to
// a next node: a double free).
int free_fixed_size_buf(unsigned char* descriptor, unsigned char* buffer);

// True when `buffer` is the start of a buffer of this pool that is taken (free_fixed_size_buf
// would take it back). Prints nothing. Can't fail.
bool isTakenBuffer(const unsigned char* descriptor, const unsigned char* buffer);

// Free buffers: nodeCount - (allocCount - freeCount), modulo 2^32. 0 without descriptor.
std::uint32_t poolFreeCount(const unsigned char* descriptor);

// How many buffers each pool of upcore is built with: the full counts in the program, small
// ones in tests. Set before the pools are created.
struct PoolCounts {
  std::uint32_t rlcSdu = 129025;
  std::uint32_t rlcPdu = 16129;
  std::uint32_t pdcpStorage = 129025;
};
PoolCounts& poolCounts();

// The three pool descriptors of upcore (null until found or created; see pdcp_main).
extern unsigned char* rlc_sdu_pool;
extern unsigned char* rlc_pdu_pool;
extern unsigned char* pdcp_stQ_pool;

// What is wrong with the descriptor of a pool found at start, as a pool of `size`-byte buffers
// built by create_fixed_size_buf_pool would hold it: null when it is whole (buffer size `size`,
// node count = total buffers > 0, start inside the arena, end = start + total x (size + 32),
// head and tail node starts inside the pool, free count 1..total), else the word at fault
// ("buffer size", "buffer count", "start", "end", "head", "tail", "free count"). Reads only
// the descriptor.
const char* poolDescriptorFault(const unsigned char* descriptor, std::uint32_t size);

// Whether descriptor `desc` holds a pool to serve from: one found (not `created`) that holds
// buffers is used as it is when its descriptor is whole (poolDescriptorFault); a new one, one
// found without buffers (an earlier start could not build it), or one found damaged (line
// "<poolName> found with its descriptor damaged (<word>): built afresh") is built now as
// `poolName` of `count` buffers of `size` bytes. False without descriptor or when it cannot
// be built (the arena has no room): nothing can be served from it.
bool poolBuiltIn(unsigned char* desc, bool created, const char* poolName, std::uint32_t size, std::uint32_t count);

// Finds or creates the 88-byte descriptor block `block` and builds the pool `poolName` in it
// when the block is new or holds no pool (poolBuiltIn). Prints "<what> POOL CREATION
// SUCCESSFUL" / "... Failed" after a build when `what` is given (e.g. "RLC SDU"), "POOL BUFF
// SHM CREATION Failed" when the block is unavailable. Returns the descriptor, or null when the
// block is unavailable or its pool cannot be built.
unsigned char* findOrCreatePool(const char* block, const char* poolName, std::uint32_t size, std::uint32_t count,
                                const char* traceFile, const char* function, const char* what);

}  // namespace upcore
