#include "upcore/main/BufPool.h"

#include <atomic>
#include <cstring>

#include "platform/octeon/Arena.h"
#include "platform/octeon/Cvmx.h"
#include "upcore/main/Log.h"
#include "upcore/main/SharedBlocks.h"

namespace upcore {

unsigned char* rlc_sdu_pool = nullptr;
unsigned char* rlc_pdu_pool = nullptr;
unsigned char* pdcp_stQ_pool = nullptr;

PoolCounts& poolCounts() {
  static PoolCounts counts;
  return counts;
}

namespace {

using namespace pool;

std::atomic<std::uint32_t> gRefusals{0};      // takes refused, all pools
std::atomic<std::uint32_t> gNullNodes{0};     // allocs that got no node, all pools
RateLimit gBadFreeLines{10};
// A take from a pool with no list at all (one that could not be built) happens on every packet.
RateLimit gNoListLines{3};

void addCounter(unsigned char* desc, unsigned offset) { storeBe32(desc + offset, loadBe32(desc + offset) + 1); }

void list_init(unsigned char* desc) {
  storeBe64(desc + kHead, 0);
  storeBe64(desc + kTail, 0);
  storeBe32(desc + kNodeCount, 0);
  storeBe32(desc + kAllocCount, 0);
  storeBe32(desc + kFreeCount, 0);
}

// Appends `node` at the tail (next = 0 first, then the old tail's link, then the tail).
void appendAtTail(unsigned char* desc, unsigned char* node) {
  storeBe64(node + kNodeNext, 0);
  std::uint64_t tail = loadAddrAcquire(desc + kTail);
  if (tail == 0) {
    storeAddrRelease(desc + kHead, toAddr(node));
  } else {
    storeAddrRelease(toPtr(tail) + kNodeNext, toAddr(node));
  }
  storeAddrRelease(desc + kTail, toAddr(node));
}

void list_create_add(unsigned char* desc, unsigned char* node) {
  appendAtTail(desc, node);
  addCounter(desc, kNodeCount);
}

void list_delete_add(unsigned char* desc, unsigned char* node) {
  appendAtTail(desc, node);
  addCounter(desc, kFreeCount);
}

unsigned char* list_get_node(unsigned char* desc) {
  std::uint64_t head = loadAddrAcquire(desc + kHead);
  if (head == 0) {
    printLimited(gNoListLines, " core 1 MASTER LIST POOL IS NULL  linked_list = %p  linked_list->head = %p \n",
                 static_cast<void*>(desc), static_cast<void*>(toPtr(head)));
    return nullptr;
  }
  std::uint64_t tail = loadAddrAcquire(desc + kTail);
  std::uint64_t next = loadAddrAcquire(toPtr(head) + kNodeNext);
  if (head == tail || next == tail || next == 0) {
    addCounter(desc, kEmptyCount);
    if (gRefusals.fetch_add(1) + 1 >= 10001) {
      gRefusals.store(0);
      print("The Available List Count is %d \n",
            static_cast<int>(loadBe32(desc + kFreeCount) + loadBe32(desc + kNodeCount) - loadBe32(desc + kAllocCount)));
      print("The Available List Head Address is %p \n", static_cast<void*>(toPtr(head)));
      print("The Available List Tail Address is %p \n", static_cast<void*>(toPtr(tail)));
    }
    return nullptr;
  }
  storeAddrRelease(desc + kHead, next);
  addCounter(desc, kAllocCount);
  return toPtr(head);
}

}  // namespace

int create_fixed_size_buf_pool(unsigned char* desc, const char* name, std::uint32_t size, std::uint32_t count) {
  if (desc == nullptr) return 0;
  // Written whole before any way out: a descriptor made over old bytes (an earlier boot's) keeps
  // none of them, so a pool not built hands out nothing and takes back nothing.
  std::memset(desc, 0, kDescriptorBytes);
  if (size == 0 || count == 0) return 0;
  std::strncpy(reinterpret_cast<char*>(desc + kName), name, 31);
  storeBe32(desc + kTotal, 0);
  storeBe32(desc + kBufferSize, size);
  storeBe32(desc + kEmptyCount, 0);
  list_init(desc);
  print(" Bootmem Allocation File Name: %s  Function Name : %s and Line No %d \n", "fixed_size_buf_pool",
        "create_fixed_size_buf_pool", __LINE__);
  std::uint64_t stride = std::uint64_t{size} + kNodeHead;
  auto* start = static_cast<unsigned char*>(cvmx_bootmem_alloc(count * stride, 8));
  if (start == nullptr) {
    print("BOOTMEM ALLOC is NULL");
    return 0;
  }
  storeBe64(desc + kStart, toAddr(start));
  for (std::uint32_t i = 0; i < count; ++i) {
    unsigned char* node = start + i * stride;
    storeBe32(node + kNodeGuard, kGuard);
    storeBe64(node + kNodeBuffer, toAddr(node + kNodeHead));
    storeBe64(node + 24, 0);
    list_create_add(desc, node);
    storeBe32(desc + kTotal, i + 1);
  }
  storeBe64(desc + kEnd, toAddr(start + count * stride));
  return 1;
}

unsigned char* alloc_fixed_size_buf(unsigned char* desc) {
  if (desc == nullptr) return nullptr;
  unsigned char* node = list_get_node(desc);
  if (node == nullptr) {
    if (gNullNodes.fetch_add(1) + 1 >= 5000) {
      gNullNodes.store(0);
      print("listNode NULL in alloc_fixed_size_buf");
    }
    return nullptr;
  }
  if (loadBe32(node + kNodeGuard) != kGuard) return nullptr;  // overrun from the buffer in front
  storeBe64(node + kNodeNext, 0);
  return node + kNodeHead;
}

namespace {

bool inRange(const unsigned char* desc, std::uint64_t address) {
  return address >= loadBe64(desc + kStart) && address <= loadBe64(desc + kEnd);
}

// The start of a taken buffer of the pool, `address` within its range: only such a buffer may
// come back; anything else would put a cycle or a foreign address into the free list. Taken is
// read from what every taker writes by the shared format, core 2's firmware as well as upcore:
// a take clears the node's next word, and every free node but the tail links to the next one.
// So a node that is the tail, or links on, is free (a second return of it is refused).
bool takenStart(const unsigned char* desc, std::uint64_t address) {
  std::uint64_t start = loadBe64(desc + kStart);
  std::uint64_t stride = std::uint64_t{loadBe32(desc + kBufferSize)} + kNodeHead;
  if (address == loadBe64(desc + kEnd) || (address - start) % stride != kNodeHead) return false;
  std::uint64_t node = address - kNodeHead;
  return node != loadAddrAcquire(desc + kTail) && loadAddrAcquire(toPtr(node) + kNodeNext) == 0;
}

}  // namespace

bool isTakenBuffer(const unsigned char* desc, const unsigned char* buffer) {
  std::uint64_t address = toAddr(buffer);
  return desc != nullptr && inRange(desc, address) && takenStart(desc, address);
}

int free_fixed_size_buf(unsigned char* desc, unsigned char* buffer) {
  if (desc == nullptr) return 0;
  std::uint64_t address = toAddr(buffer);
  if (!inRange(desc, address)) {
    print("Trying to free buffer out of range retbuf=%p\n", static_cast<void*>(buffer));
    return 0;
  }
  unsigned char* node = buffer - kNodeHead;
  if (!takenStart(desc, address)) {
    printLimited(gBadFreeLines, "Refused free of a buffer not taken from this pool retbuf=%p\n", static_cast<void*>(buffer));
    return 0;
  }
  list_delete_add(desc, node);
  return 1;
}

std::uint32_t poolFreeCount(const unsigned char* desc) {
  if (desc == nullptr) return 0;
  return loadBe32(desc + kNodeCount) - (loadBe32(desc + kAllocCount) - loadBe32(desc + kFreeCount));
}

namespace {

// A list word (head or tail) of a whole descriptor: a node start inside the pool.
bool nodeStart(std::uint64_t address, std::uint64_t start, std::uint64_t end, std::uint64_t stride) {
  return address >= start && address < end && (address - start) % stride == 0;
}

}  // namespace

const char* poolDescriptorFault(const unsigned char* desc, std::uint32_t size) {
  const std::uint32_t total = loadBe32(desc + kTotal);
  if (loadBe32(desc + kBufferSize) != size) return "buffer size";
  if (total == 0 || loadBe32(desc + kNodeCount) != total) return "buffer count";
  // Every word that becomes an address is checked against the arena, the only memory a pool's
  // nodes can lie in, before anything is computed from it.
  const std::uint64_t stride = std::uint64_t{size} + kNodeHead;
  const std::uint64_t arena = toAddr(octeon::arenaBase()), arenaEnd = arena + octeon::arenaSize();
  const std::uint64_t start = loadBe64(desc + kStart), end = loadBe64(desc + kEnd);
  if (start < arena || start % 8 != 0 || start >= arenaEnd || total > (arenaEnd - start) / stride) return "start";
  if (end != start + total * stride) return "end";
  if (!nodeStart(loadBe64(desc + kHead), start, end, stride)) return "head";
  if (!nodeStart(loadBe64(desc + kTail), start, end, stride)) return "tail";
  const std::uint32_t free = poolFreeCount(desc);
  if (free == 0 || free > total) return "free count";
  return nullptr;
}

bool poolBuiltIn(unsigned char* desc, bool created, const char* poolName, std::uint32_t size, std::uint32_t count) {
  if (desc == nullptr) return false;
  if (!created && loadBe32(desc + kTotal) != 0) {
    const char* fault = poolDescriptorFault(desc, size);
    if (fault == nullptr) return true;  // a pool found whole is used as it is
    // Following a damaged head or tail would read or write wherever it points: the buffers the
    // old list held are given up with it.
    print("%s found with its descriptor damaged (%s): built afresh\n", poolName, fault);
  }
  return create_fixed_size_buf_pool(desc, poolName, size, count) == 1;
}

unsigned char* findOrCreatePool(const char* block, const char* poolName, std::uint32_t size, std::uint32_t count,
                                const char* traceFile, const char* function, const char* what) {
  bool created = false;
  unsigned char* desc = findOrCreateBlock(block, kDescriptorBytes, false, traceFile, function, __LINE__, &created);
  if (desc == nullptr) {
    print("POOL BUFF SHM CREATION Failed");
    return nullptr;
  }
  const bool found = !created && loadBe32(desc + kTotal) != 0 && poolDescriptorFault(desc, size) == nullptr;
  const bool built = poolBuiltIn(desc, created, poolName, size, count);
  if (!found && what != nullptr) print(built ? "%s POOL CREATION SUCCESSFUL" : "%s POOL CREATION Failed", what);
  return built ? desc : nullptr;
}

}  // namespace upcore
