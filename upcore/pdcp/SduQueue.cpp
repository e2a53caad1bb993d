/*
 * Keeps PDCP's SDUs in singly linked lists whose nodes are buffers of one storage pool, with link,
 * length and numbers written inside the buffer. An SDU is copied into a node on its way in, and
 * the node goes back to the pool when it is taken out or refused. Numbered queues and held queues
 * use separate sets of offsets, so each kind must be read and released by its own functions. The
 * queues are not locked here; the caller must keep others away from them.
 */
#include "upcore/pdcp/SduQueue.h"

#include <cstring>

#include "upcore/main/BufPool.h"
#include "upcore/main/Log.h"
#include "upcore/main/QciTable.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/main/Stats.h"

namespace upcore {

using namespace sduq;

std::uint32_t nodeHfn(const unsigned char* n) { return loadBe32(n + kHfn); }
std::uint16_t nodeSn(const unsigned char* n) { return loadBe16(n + kSn); }
std::uint32_t nodeLength(const unsigned char* n) { return loadBe32(n + kLength); }
const unsigned char* nodeSdu(const unsigned char* n) { return n + kSdu; }
unsigned char* nodeNext(const unsigned char* n) { return toPtr(loadBe64(n + kNext)); }
// The time is kept as seconds and remaining nanoseconds in two 64-bit words: 2500000000 ns is
// stored as 2 and 500000000 and joined again here.
std::uint64_t nodeStoredNs(const unsigned char* n) { return loadBe64(n + kTime) * 1000000000ull + loadBe64(n + kTime + 8); }
void setNodeNumber(unsigned char* n, std::uint32_t hfn, std::uint16_t sn) {
  storeBe32(n + kHfn, hfn);
  storeBe16(n + kSn, sn);
}
void stampNode(unsigned char* n) {
  std::uint64_t now = monotonicNs();
  storeBe64(n + kTime, now / 1000000000ull);
  storeBe64(n + kTime + 8, now % 1000000000ull);
}

namespace {

void setNext(unsigned char* n, const unsigned char* next, unsigned at) { storeBe64(n + at, toAddr(next)); }
unsigned char* next(const unsigned char* n, unsigned at) { return toPtr(loadBe64(n + at)); }

// A filled node from the pool, or null with the two lines naming `op`.
unsigned char* newNode(std::uint32_t length, const std::uint8_t* sdu, std::uint16_t sn, std::uint32_t hfn, const char* op,
                       int line) {
  // Checked before a buffer is taken, so this refusal has nothing to give back.
  if (length > kMaxSdu) {
    print("Data Size is over MAX_PDCP_DATA_SIZE");
    return nullptr;
  }
  unsigned char* n = alloc_fixed_size_buf(pdcp_stQ_pool);
  if (n == nullptr) {
    print("%s: %d\n", op, line);
    print("Can't allocate Data Buffer from PDCP STORAGE QUEUE POOL");
    return nullptr;
  }
  // A null link marks the end of a list; the append and the queue check both test it on the tail.
  setNext(n, nullptr, kNext);
  setNodeNumber(n, hfn, sn);
  storeBe32(n + kLength, length);
  if (length != 0) std::memcpy(n + kSdu, sdu, length);
  stampNode(n);
  return n;
}

// COUNT order without joining the two parts: HFN 5, SN 4095 comes before HFN 6, SN 0, because the
// SN decides only between equal HFNs.
bool ordersBefore(std::uint32_t h1, std::uint16_t s1, std::uint32_t h2, std::uint16_t s2) {
  return h1 < h2 || (h1 == h2 && s1 < s2);
}

}  // namespace

// Walks the list only when the tail still has a successor, and can then repair a tail left behind:
// with count 3 and the tail on the second node, it finds three nodes and moves the tail to the
// third. If the count disagrees with the walk, the result is -1 and the queue stays as it was.
int fn_checkQueStatus(PdcpSduQueue& q) {
  if (q.head == nullptr && q.tail == nullptr) {
    if (q.count == 0) return 0;
    print("Q Pointer is not apropriate ");
    return -1;
  }
  if ((q.count != 0 && q.tail == nullptr) || (q.head == nullptr && q.tail != nullptr && q.count != 0)) {
    print("Q Pointer is not apropriate ");
    return -1;
  }
  if (q.tail == nullptr || next(q.tail, kNext) == nullptr) return 0;
  if (q.head == nullptr) {
    print("Que Head is NULL");
    return -1;
  }
  if (pdcpLevel2()) print("Que End Point is not appropriate");
  unsigned nodes = 0;
  unsigned char* last = nullptr;
  for (unsigned char* n = q.head; n != nullptr; n = next(n, kNext)) {
    last = n;
    // Stopping once the count is passed also ends the walk on a list linked into a loop.
    if (++nodes > q.count) {
      print("Link Counter is Over the Counter");
      return -1;
    }
  }
  if (nodes != q.count) {
    print("Que Counter is not matched");
    return -1;
  }
  q.tail = last;
  return 0;
}

// Appends in call order without comparing numbers, so the queue is in COUNT order only if its
// callers store in that order.
int fn_FirstInputQue(PdcpSduQueue& q, std::uint32_t length, const std::uint8_t* sdu, std::uint16_t sn, std::uint32_t hfn) {
  unsigned char* n = newNode(length, sdu, sn, hfn, "fn_FirstInputQue", __LINE__);
  if (n == nullptr) return -1;
  if (q.head == nullptr) {
    if (q.tail != nullptr) {
      free_fixed_size_buf(pdcp_stQ_pool, n);
      print("Que Status is not Proper");
      return -1;
    }
    q.head = q.tail = n;
    q.count = 1;
    return 0;
  }
  // Linking behind a tail that has a successor would cut off the nodes after it, so the new node
  // is given back instead.
  if (q.tail == nullptr || next(q.tail, kNext) != nullptr) {
    free_fixed_size_buf(pdcp_stQ_pool, n);
    print("Que Status is not Proper");
    return -1;
  }
  setNext(q.tail, n, kNext);
  q.tail = n;
  ++q.count;
  return 0;
}

int fn_FirstOutQue(PdcpSduQueue& q) {
  unsigned char* h = q.head;
  if (h == nullptr) return -1;
  if (next(h, kNext) == nullptr && h == q.tail) {
    // The last node clears the tail too; a tail left beside a null head would make
    // fn_FirstInputQue refuse the next SDU.
    q = PdcpSduQueue{};
  } else {
    q.head = next(h, kNext);
    if (q.count > 0) --q.count;
  }
  // Freed last, because the link to the next node is read from this buffer.
  free_fixed_size_buf(pdcp_stQ_pool, h);
  return 0;
}

// Frees at most kReleaseBatch nodes and returns 0 even when some remain, so emptying a queue takes
// repeated calls, as in releaseWholeQueue.
int fn_RelQuePool(PdcpSduQueue& q) {
  for (unsigned i = 0; i < kReleaseBatch && q.head != nullptr; ++i) fn_FirstOutQue(q);
  return 0;
}

void releaseWholeQueue(PdcpSduQueue& q) {
  while (q.head != nullptr) fn_RelQuePool(q);
  q = PdcpSduQueue{};
}

int removeTail(PdcpSduQueue& q) {
  if (q.tail == nullptr) return -1;
  if (q.head == q.tail) return fn_FirstOutQue(q);
  // Nodes link forward only, so the new tail is found from the head; reaching null means the tail
  // is not in the list, and nothing is freed.
  unsigned char* before = q.head;
  while (before != nullptr && next(before, kNext) != q.tail) before = next(before, kNext);
  if (before == nullptr) return -1;
  free_fixed_size_buf(pdcp_stQ_pool, q.tail);
  setNext(before, nullptr, kNext);
  q.tail = before;
  --q.count;
  return 0;
}

// Inserts by HFN and SN, trying both ends before it walks. With SNs 10, 12 and 15 queued under one
// HFN, 9 becomes the head, 16 the tail, 13 goes between 12 and 15, and a second 12 is refused.
int fn_RlcRxMiddleInputQue(PdcpSduQueue& q, std::uint32_t length, const std::uint8_t* sdu, std::uint16_t sn,
                           std::uint32_t hfn) {
  unsigned char* n = newNode(length, sdu, sn, hfn, "fn_RlcRxMiddleInputQue", __LINE__);
  if (n == nullptr) return -1;
  auto refuse = [&] {
    free_fixed_size_buf(pdcp_stQ_pool, n);
    return -1;
  };
  if (q.head == nullptr || q.tail == nullptr) {
    if (q.head == nullptr && q.tail == nullptr) {
      q.head = q.tail = n;
      q.count = 1;
      return 0;
    }
    print(" RLC Ind Que Pointer is not appropriate head= %p last = %p \n", static_cast<void*>(q.head),
          static_cast<void*>(q.tail));
    return refuse();
  }
  if (ordersBefore(hfn, sn, nodeHfn(q.head), nodeSn(q.head))) {
    setNext(n, q.head, kNext);
    q.head = n;
    ++q.count;
    return 0;
  }
  if (ordersBefore(nodeHfn(q.tail), nodeSn(q.tail), hfn, sn)) {
    setNext(q.tail, n, kNext);
    q.tail = n;
    ++q.count;
    return 0;
  }
  unsigned char* before = nullptr;
  unsigned char* at = q.head;
  // Looks at no more than kReleaseBatch nodes; an SDU whose place lies deeper is refused after the
  // loop and its buffer given back.
  for (unsigned i = 0; at != nullptr && i < kReleaseBatch; ++i) {
    if (nodeHfn(at) == hfn && nodeSn(at) == sn) {
      print(" Added Data is the same Sequence Number HFN = %d  SN = %d \n", static_cast<int>(hfn), sn);
      return refuse();
    }
    if (ordersBefore(hfn, sn, nodeHfn(at), nodeSn(at))) {
      setNext(n, at, kNext);
      if (before != nullptr) setNext(before, n, kNext);
      ++q.count;
      return 0;
    }
    before = at;
    at = next(at, kNext);
  }
  return refuse();
}

int fn_StoreRlcRxQue(PdcpDrbDbInfo& drb, std::uint32_t length, const std::uint8_t* sdu, std::uint16_t sn,
                     std::uint32_t hfn) {
  // The insertion relies on the tail to append, so a tail left behind is repaired first.
  if (fn_checkQueStatus(drb.stRlcRxQue) != 0) return -1;
  if (fn_RlcRxMiddleInputQue(drb.stRlcRxQue, length, sdu, sn, hfn) != 0) {
    print("RLC Data Insert Que Failure !!");
    return -1;
  }
  return 0;
}

int fn_StorePdcpDataQue(PdcpDrbDbInfo& drb, std::uint32_t length, const std::uint8_t* sdu, std::uint16_t sn,
                        std::uint32_t hfn) {
  // The limit depends on the bearer's QCI. At the limit the new SDU is dropped and those already
  // stored stay.
  if (drb.storage.count >= storageLimit(drb.qci)) {
    if (pdcpLevel2()) print("The Pdcp SDU Buffer is overflow!! Discarded SN = %d\n.", sn);
    pdcpCount(kDlStorageFull);
    return -1;
  }
  if (fn_checkQueStatus(drb.storage) != 0) {
    pdcpCount(kDlFailed);
    return -1;
  }
  if (fn_FirstInputQue(drb.storage, length, sdu, sn, hfn) != 0) {
    print("RLC Data Insert Que Failure !!");
    pdcpCount(kDlFailed);
    return -1;
  }
  return 0;
}

// A held node gets only length, data and link, so nodeSn, nodeHfn and nodeStoredNs must not be
// used on it.
int fn_FirstInputQueSdu(PdcpSduQueue& q, std::uint32_t length, const std::uint8_t* sdu) {
  if (length > kMaxSdu) {
    print("Data Size is over MAX_PDCP_DATA_SIZE ");
    return -1;
  }
  if (q.count >= kHeldLimit) {
    print("The Pdcp SDU Buffer is overflow!! Discarded.");
    return -1;
  }
  unsigned char* n = alloc_fixed_size_buf(pdcp_stQ_pool);
  if (n == nullptr) {
    print("%s: %d\n", "fn_FirstInputQueSdu", __LINE__);
    print("Can't allocate Data Buffer from PDCP STORAGE QUEUE POOL");
    return -1;
  }
  storeBe32(n + kHeldLength, length);
  if (length != 0) std::memcpy(n + kHeldData, sdu, length);
  setNext(n, nullptr, kHeldNext);
  if (q.head == nullptr && q.tail == nullptr) {
    q.head = q.tail = n;
  } else if (q.tail != nullptr && next(q.tail, kHeldNext) == nullptr) {
    setNext(q.tail, n, kHeldNext);
    q.tail = n;
  } else {
    free_fixed_size_buf(pdcp_stQ_pool, n);
    print("Que Status is not Proper ");
    return -1;
  }
  ++q.count;
  return 0;
}

std::uint32_t heldLength(const unsigned char* n) { return loadBe32(n + kHeldLength); }
const unsigned char* heldData(const unsigned char* n) { return n + kHeldData; }

int fn_FirstOutQueSdu(PdcpSduQueue& q) {
  unsigned char* h = q.head;
  if (h == nullptr) return -1;
  if (next(h, kHeldNext) == nullptr && h == q.tail) {
    q.head = q.tail = nullptr;
  } else {
    q.head = next(h, kHeldNext);
    if (q.count > 0) --q.count;
  }
  free_fixed_size_buf(pdcp_stQ_pool, h);
  return 0;
}

// Discards the held SDUs without sending them and clears the End Marker's pending flag with them.
void fn_RelQueSduPool(PdcpDrbDbInfo& drb) {
  while (drb.held.head != nullptr) fn_FirstOutQueSdu(drb.held);
  drb.held = PdcpSduQueue{};
  drb.endMarkerPending = false;
}

}  // namespace upcore
