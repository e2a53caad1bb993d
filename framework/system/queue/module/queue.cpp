#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"
#include "framework/system/posix/CpuRelax.h"
#include "framework/system/posix/IdTable.h"
#include "framework/system/posix/SysPosix.h"
#include "framework/system/queue/SysQueue.h"

namespace SysQueue {
namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_QUEUE;

// A queue is a chain of nodes, each holding up to kItemsPerNode items in order. Producers
// fill the newest node; the consumer empties the oldest. Holding many items per node means
// one allocation per kItemsPerNode items instead of one per item, and items that follow each
// other share cache lines.
//
// Claiming: the newest node and the index of its next free slot share one word (tailWord),
// so a producer claims a slot with one compare-and-swap and no lock: with many producers
// none ever sleeps on another one's lock to add an item. When the newest node is full, the
// one producer whose compare-and-swap marks it "opening" links the next node (a kept one,
// else a fresh one) under the queue's mutex and publishes it in tailWord; the others wait
// for that briefly, then on the mutex. A node's slots can all be taken and the node reused
// only after its next link is set, and only the opener sets it, so the opener's pointer
// stays valid; a compare-and-swap that succeeds on a reused node claims a slot that really
// is free at that moment.
//
// Publication: items are never null, so a slot's own value says whether it is filled. A
// producer stores its item with release ordering after claiming the slot; the consumer
// loads it with acquire ordering, and reads a node's next link with acquire ordering after
// the opener stored it with release ordering. Items come out in the order their slots were
// claimed, so each producer's items keep their order; a producer that has claimed a slot
// and not yet filled it holds the items behind it back until it does (it never loses them).
//
// Sleeping and waking: the consumer, holding the mutex, raises consumerWaiting, then looks
// at the queue once more and waits on the condition only if it is still empty. A producer
// stores its item, then looks at the flag. A sequentially consistent fence between the store
// and the look on each side means at least one of the two sees the other's write: either the
// consumer finds the item, or the producer finds the flag and signals, after taking the
// mutex (the consumer releases it only inside the wait, so the signal cannot fall between
// its look and its wait). The producer that signals lowers the flag, so one wait costs one
// signal however many items arrive before the consumer runs again.
//
// The consumer only reads the slots of the node it empties: it clears them all at once when
// it is done with the node, so that the cache lines producers are filling never bounce to
// the consumer's side and back for every item.
//
// Data written by different threads is kept kSharingRange bytes apart: processors fetch
// cache lines in aligned pairs (adjacent-line prefetch), so two 64-byte lines of one pair
// written from two cores slow each other down almost as much as one shared line does. A
// node starts on such a boundary and fills whole pairs: the blocks next to it in the heap
// (other services' objects, read on every call) never share a pair with the slots written
// on every item.
constexpr std::size_t kSharingRange = 128;
constexpr std::size_t kItemsPerNode = 62;
// tailWord's index values beyond the slots: the node is full; a producer is opening the next.
constexpr std::uintptr_t kNodeFull = kItemsPerNode;
constexpr std::uintptr_t kOpening = kItemsPerNode + 1;
constexpr std::uintptr_t kIndexMask = kSharingRange - 1;
static_assert(kOpening <= kIndexMask, "the slot index fits in the low bits of a node's address");

struct alignas(kSharingRange) QueueNode_t {
  std::atomic<QueueNode_t*> next;
  void* block;  // the memory service's block this node was placed in
  std::atomic<void*> items[kItemsPerNode];
};
static_assert(sizeof(QueueNode_t) == 4 * kSharingRange, "a node fills whole line pairs");

// Fields are grouped by how often and by whom they are written, each group kSharingRange
// apart, so that the consumer and the producers do not take lines from each other on every
// item.
struct alignas(kSharingRange) QueueEntry {
  // Read on every call, written rarely. state, conditionId, mutexId: by create and destroy.
  SysPosix::EntryState state;
  std::uint16_t conditionId;
  std::uint16_t mutexId;
  // Read by every producer after its store; written (under the mutex) only around waits.
  // Raised: the consumer is about to sleep or sleeps, and no producer has signalled it yet.
  std::atomic<bool> consumerWaiting;
  // Read by every producer after its store; written by the consumer (under the mutex) before
  // a sleep, when the queue changes between the two kinds of fence (see "the fences of
  // sleeping and waking"). Raised: the producers fence, the consumer's sleep does not ask
  // for the kernel's fence.
  std::atomic<bool> producersFence;
  // A node the consumer has emptied, handed to the producers for reuse, so that a busy
  // queue passes no heap blocks between threads. Changes once per node.
  std::atomic<QueueNode_t*> spare;
  // The processor of the producer that last woke the consumer (-1: none known). Written and
  // read under the mutex, once per sleep.
  int wakerCpu;
  // Consumer side.
  alignas(kSharingRange) QueueNode_t* head;  // oldest node
  std::size_t headIndex;                     // next slot to take in it
  std::uint64_t spinNanoseconds;             // how long the consumer watches an empty queue
  bool besideProducer;                       // last woken on its waker's processor: no watch
  std::uint64_t takenSinceSleep;             // items taken since the consumer last went to sleep
  // Producer side: the newest node's address with the index of its next free slot (or
  // kNodeFull, kOpening) in the low bits.
  alignas(kSharingRange) std::atomic<std::uintptr_t> tailWord;
};

QueueNode_t* nodeOf(std::uintptr_t tailWord) { return reinterpret_cast<QueueNode_t*>(tailWord & ~kIndexMask); }
std::uintptr_t wordOf(QueueNode_t* node, std::uintptr_t index) { return reinterpret_cast<std::uintptr_t>(node) | index; }

QueueEntry queueTable[QUEUE_TABLE_SIZE];
std::uint16_t queueTableLock = SysPosix::INVALID_ID;

SysPosix::PosixBase& posix() { return *SysPosix::PosixInterface::get().getBase(); }

// The per-item operations check their trace level once for both trace lines.
bool traceOn() { return LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_DEBUG); }
SysMemory::MemoryBase& memory() { return *SysMemory::MemoryInterface::get().getBase(); }

// Empties every slot of a node that no producer can reach.
void clearSlots(QueueNode_t* node) {
  for (auto& slot : node->items) slot.store(nullptr, std::memory_order_relaxed);
}

// A new empty node; null (logged) when memory is short.
QueueNode_t* createQueueNode() {
  // The memory service promises the C library's alignment only: take kSharingRange bytes
  // more and place the node on the first such boundary inside the block.
  void* mem = memory().poolAlloc(sizeof(QueueNode_t) + kSharingRange);
  if (mem == nullptr) {
    ENB_LOG_ERROR(kLog, "Can't create QueueNode_t");
    return nullptr;
  }
  const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(mem) + kIndexMask) & ~kIndexMask;
  auto* node = new (reinterpret_cast<void*>(at)) QueueNode_t;
  node->next.store(nullptr, std::memory_order_relaxed);
  node->block = mem;
  clearSlots(node);
  return node;
}

void releaseQueueNode(QueueNode_t* node) {
  void* block = node->block;
  node->~QueueNode_t();
  memory().poolFree(block);
}

// ---- locks ----
// Failures are logged in the name of `operation`, the public operation that took the lock.

bool lockQueue(const QueueEntry& q, const char* operation) {
  if (posix().mutexLock(q.mutexId) == GBL::RESULT_SUCCESS) return true;
  ENB_LOG_AS(operation, kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE,
             "SysPosix::PosixInterface::get().mutexLock(%u) failed", static_cast<unsigned>(q.mutexId));
  return false;
}

void unlockQueue(const QueueEntry& q, const char* operation) {
  if (posix().mutexUnlock(q.mutexId) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(operation, kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE,
               "SysPosix::PosixInterface::get().mutexUnlock(%u) failed", static_cast<unsigned>(q.mutexId));
  }
}

// ---- the fences of sleeping and waking ----
// Between a producer's store of its item and its look at consumerWaiting, and between the
// consumer's raising of the flag and its last look at the queue, stands a full fence (see
// "Sleeping and waking" above). On the producer's side it was the dearest step of an add:
// the consumer reads the slots as they fill, so the producer's store usually waits for its
// line to come back, and a fence makes the producer wait for that store (measured with one
// producer: 2 M items/s with the fence, 6 M without). So where the kernel offers it, the
// pair can be made asymmetric: the producers keep only the compiler's order, and the
// consumer, before its last look, has the kernel run a full fence on every processor that
// runs a thread of this process (membarrier, private expedited); a thread not running then
// passes a full fence when it runs again. Either the producer's store came before that
// fence, and the consumer's look finds the item, or the producer's look came after it, and
// finds the flag raised.
//
// That fence of the kernel's costs the consumer an interrupt of every such processor, tens
// of microseconds on a virtual machine in a process of many threads: a reactor that sleeps
// between the messages of a burst paid more for its sleeps (28 % of its time with 64 UEs
// attaching at once) than for its messages. So each queue chooses: a sleep that comes
// after fewer than kFewItemsPerSleep items since the last one makes its producers fence
// (the consumer's later sleeps then need no more than its own fence), and the
// kManyItemsPerSleep-th item taken without a sleep in between makes them stop. The change to producers that fence is made before the kernel's fence
// of that sleep: a producer that looked at producersFence before it went without its fence
// stored its item before the kernel's fence, which the consumer's last look sees; every
// producer that looks after it fences. The change back needs nothing more: from then on
// every sleep has the kernel's fence. Without membarrier both sides always use a full fence.
bool asymmetricFences = false;
constexpr std::uint64_t kFewItemsPerSleep = 256;
constexpr std::uint64_t kManyItemsPerSleep = 1024;

bool registerAsymmetricFences() {
  return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

inline void fenceAfterAdding(const QueueEntry& q) {
  if (asymmetricFences && !q.producersFence.load(std::memory_order_relaxed)) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
}

// Under the queue's mutex, before the consumer's last look: chooses the fences by the items
// taken since the last sleep (see above), then fences.
void fenceBeforeSleeping(QueueEntry& q) {
  const bool fenced = q.producersFence.load(std::memory_order_relaxed);
  const bool fencing = fenced || q.takenSinceSleep < kFewItemsPerSleep;
  if (fencing != fenced) q.producersFence.store(fencing, std::memory_order_relaxed);
  q.takenSinceSleep = 0;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // Producers that fenced before this sleep, and still do: the consumer's own fence suffices.
  if (!asymmetricFences || (fencing && fenced)) return;
  if (syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0) {
    // Registered, so the kernel does not refuse it; should it, no producer may go without
    // its fence from now on (a sleep missed meanwhile ends at the next item's signal).
    asymmetricFences = false;
    ENB_LOG_EMERG(kLog, "membarrier failed, producers fence again");
  }
}

// ---- consumer side ----

// Keeps a node the consumer has used up for the producers (cleared, published by the
// release of the hand-over), or releases it when one is kept already.
void recycleNode(QueueEntry& q, QueueNode_t* node) {
  if (q.spare.load(std::memory_order_relaxed) != nullptr) {
    releaseQueueNode(node);
    return;
  }
  node->next.store(nullptr, std::memory_order_relaxed);
  clearSlots(node);
  QueueNode_t* none = nullptr;
  if (!q.spare.compare_exchange_strong(none, node, std::memory_order_release, std::memory_order_relaxed)) {
    releaseQueueNode(node);
  }
}

// The slot of the oldest item, or null when the queue is empty. Moves on to the next node
// once the oldest is used up.
std::atomic<void*>* oldestSlot(QueueEntry& q) {
  if (q.headIndex == kItemsPerNode) {
    QueueNode_t* next = q.head->next.load(std::memory_order_acquire);
    if (next == nullptr) return nullptr;
    QueueNode_t* used = q.head;
    q.head = next;
    q.headIndex = 0;
    recycleNode(q, used);
  }
  std::atomic<void*>* slot = &q.head->items[q.headIndex];
  return slot->load(std::memory_order_acquire) != nullptr ? slot : nullptr;
}

// With a backlog, the consumer's time per item goes mostly to waiting for memory another
// processor wrote last: the item itself (a message the producer just built) and, once per
// line, the slots. While the caller handles one item, the processor fetches the item
// kPrefetchDistance places behind it, when that one is already there. The look reads a slot
// of a line the consumer reads anyway; a prefetch never faults, so items that are not
// addresses do no harm.
constexpr std::size_t kPrefetchDistance = 3;

void prefetchAhead(const QueueEntry& q) {
  const std::size_t ahead = q.headIndex + kPrefetchDistance - 1;
  if (ahead >= kItemsPerNode) return;
  const void* item = q.head->items[ahead].load(std::memory_order_relaxed);
  if (item != nullptr) __builtin_prefetch(item, 1);
}

// Takes the item of the slot oldestSlot() found. The slot keeps its value until the whole
// node is cleared for reuse; headIndex alone says it has been taken.
void* take(QueueEntry& q, std::atomic<void*>* slot) {
  ++q.headIndex;
  if (++q.takenSinceSleep == kManyItemsPerSleep) q.producersFence.store(false, std::memory_order_relaxed);
  prefetchAhead(q);
  return slot->load(std::memory_order_relaxed);
}

// Before going to sleep on an empty queue, the consumer watches it for a few microseconds:
// on a busy queue the next item is usually that close, and a sleep costs both sides far
// more (the producer a system call to wake the consumer, the consumer the time the kernel
// takes to run it again: several microseconds each on a virtual machine). The time adapts
// to the queue. It doubles (up to kConsumerSpinMax) when an item came while the consumer
// watched, and also when it came during a sleep shorter than kConsumerSpinMax: a longer
// watch would have caught that item, and the wake-up cost the producer more than the watch
// costs the consumer. It halves (down to kConsumerSpinMin) after a longer sleep. A steady
// producer so keeps its consumer awake, even one slowed by the first wake-ups, and an idle
// queue costs little processor.
//
// Only ever halving after a sleep trapped a single steady producer: each post paid for a
// wake-up, which made the producer slower than the shortest watch, so every watch ended in
// a sleep and the watch stayed at its shortest (0.1 M items/s instead of 3 M).
constexpr std::uint64_t kConsumerSpinStart = 10000;
constexpr std::uint64_t kConsumerSpinMin = 2000;
constexpr std::uint64_t kConsumerSpinMax = 20000;

// True when the machine has more than one processor. Checked once: a short spin for the
// next item pays only when a producer can run meanwhile. (The consumer's own affinity says
// nothing about that: a consumer pinned to one processor has its producers on others.)
bool mayRunOnSeveralCpus() {
  static const bool several = sysconf(_SC_NPROCESSORS_ONLN) > 1;
  return several;
}

std::uint64_t monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

void lengthenWatch(QueueEntry& q) { q.spinNanoseconds = std::min(q.spinNanoseconds * 2, kConsumerSpinMax); }
void shortenWatch(QueueEntry& q) { q.spinNanoseconds = std::max(q.spinNanoseconds / 2, kConsumerSpinMin); }

// The slot of the oldest item, watching an empty queue for up to the queue's watch time;
// null when none came meanwhile (the caller then sleeps).
std::atomic<void*>* awaitSlotBriefly(QueueEntry& q) {
  std::atomic<void*>* slot = oldestSlot(q);
  if (slot != nullptr || q.besideProducer || !mayRunOnSeveralCpus()) return slot;
  // Looking less and less often leaves the producers' cache line alone while they write.
  const std::uint64_t until = monotonicNanoseconds() + q.spinNanoseconds;
  for (unsigned pauses = 1; (slot = oldestSlot(q)) == nullptr; pauses = pauses < 64 ? pauses * 2 : pauses) {
    for (unsigned i = 0; i < pauses; ++i) SysPosix::cpuRelax();
    if (monotonicNanoseconds() >= until) break;
  }
  if (slot != nullptr) lengthenWatch(q);
  return slot;
}

// After a sleep that ended with an item: adapts the watch to where the consumer woke and
// how long the sleep lasted. The kernel often runs a woken thread on the processor of the
// thread that woke it; a consumer that watched there would hold the very producer it waits
// for off the processor for the whole watch, and go to sleep again (one item per watch and
// wake-up: 30 k items/s). So while the consumer wakes on its producer's processor it does
// not watch at all: it sleeps at once, the producer runs on, and the kernel soon moves one
// of the two to an idle processor.
void adaptWatchToSleep(QueueEntry& q, std::uint64_t sleptFrom, int wakerCpu) {
  q.besideProducer = wakerCpu >= 0 && wakerCpu == sched_getcpu();
  if (q.besideProducer) return;
  if (monotonicNanoseconds() - sleptFrom < kConsumerSpinMax) {
    lengthenWatch(q);
  } else {
    shortenWatch(q);
  }
}

// Under the queue's mutex: announces that the consumer is about to sleep and looks at the
// queue once more (see "Sleeping and waking" above). The slot of the oldest item, or null
// when the consumer may wait.
std::atomic<void*>* announceWaitAndLook(QueueEntry& q) {
  q.consumerWaiting.store(true, std::memory_order_relaxed);
  fenceBeforeSleeping(q);
  return oldestSlot(q);
}

// Under the queue's mutex, after a wait returned: the oldest item's slot, looked at first
// without raising the flag (the producer that woke the consumer lowered it, and a flag
// raised now would send the producers that add meanwhile to the mutex the consumer holds);
// only when the queue is still empty (a wake-up without an item) is the wait announced
// again.
std::atomic<void*>* lookAfterWake(QueueEntry& q) {
  std::atomic<void*>* slot = oldestSlot(q);
  return slot != nullptr ? slot : announceWaitAndLook(q);
}

// The monotonic clock in whole microseconds.
std::uint64_t monotonicMicroseconds() { return monotonicNanoseconds() / 1000ULL; }

// The sleeping part of a take, after the watch found nothing: waits on the queue's
// condition, under its mutex, until an item is there or, with `deadlineUs` (monotonic
// microseconds), the deadline passes. The slot, or null (time out, lock or wait failure,
// logged in the name of `operation` for the untimed take).
std::atomic<void*>* sleepForSlot(QueueEntry& q, const std::uint64_t* deadlineUs, const char* operation) {
  if (!lockQueue(q, operation)) return nullptr;
  const std::uint64_t sleptFrom = monotonicNanoseconds();
  // The queue is looked at under the lock before every wait: no wake-up is lost.
  std::atomic<void*>* slot = announceWaitAndLook(q);
  while (slot == nullptr) {
    if (deadlineUs == nullptr) {
      if (posix().conditionWait(q.conditionId, q.mutexId) != GBL::RESULT_SUCCESS) {
        ENB_LOG_AS(operation, kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE,
                   ":getPosixInterface().conditionWait failed");
        break;
      }
    } else {
      // A wake-up without an item (a spurious one) waits again for the rest of the time;
      // the queue is looked at once more when the deadline has come.
      const std::uint64_t now = monotonicMicroseconds();
      if (now >= *deadlineUs ||
          posix().conditionTimedWait(q.conditionId, q.mutexId, *deadlineUs - now) == GBL::RESULT_FAILURE) {
        break;
      }
    }
    slot = lookAfterWake(q);
  }
  q.consumerWaiting.store(false, std::memory_order_relaxed);
  const int wakerCpu = q.wakerCpu;
  unlockQueue(q, operation);
  if (slot != nullptr) adaptWatchToSleep(q, sleptFrom, wakerCpu);
  return slot;
}

// ---- producer side ----

// Opens the node after `full`, whose slots are all claimed, for the producer that marked
// it kOpening: links a kept node, else a fresh one, under the queue's mutex and publishes it
// as the newest with slot 0 free. False (logged, tailWord back at kNodeFull so that the next
// producer tries again) when the mutex can't be had or no node can be allocated.
bool openNextNode(QueueEntry& q, QueueNode_t* full) {
  constexpr const char* kOperation = "addItem";
  QueueNode_t* node = nullptr;
  if (lockQueue(q, kOperation)) {
    node = q.spare.exchange(nullptr, std::memory_order_acquire);
    if (node == nullptr) node = createQueueNode();
    if (node != nullptr) full->next.store(node, std::memory_order_release);
    q.tailWord.store(node != nullptr ? wordOf(node, 0) : wordOf(full, kNodeFull), std::memory_order_release);
    unlockQueue(q, kOperation);
    if (node == nullptr) {  // the item stays with the caller
      ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE, "Out of memory");
    }
  } else {
    q.tailWord.store(wordOf(full, kNodeFull), std::memory_order_release);
  }
  return node != nullptr;
}

// Waits a little for another producer to open the next node: a few pauses first (opening
// takes well under a microsecond), then on the mutex the opener holds meanwhile, so that a
// waiter never keeps a preempted opener off its processor.
constexpr unsigned kOpeningSpins = 64;

void awaitOpening(QueueEntry& q, unsigned round) {
  if (round < kOpeningSpins) {
    SysPosix::cpuRelax();
  } else if (posix().mutexLock(q.mutexId) == GBL::RESULT_SUCCESS) {
    (void)posix().mutexUnlock(q.mutexId);
  } else {
    sched_yield();  // the opener found no mutex either and is about to give up
  }
}

// Asks for the cache line at `p` in the state that allows writing (x86 PREFETCHW; a no-op
// on processors without it and elsewhere).
inline void prefetchForWrite(const void* p) {
#if defined(__x86_64__)
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p, 1);
#endif
}

// After losing a claim to another producer: stays off tailWord for a few microseconds, so
// that the winner claims its next slots while the line (and the slots it fills) stay in its
// cache, instead of every producer taking the line from the others for every single item.
// Only producers that collide pay it; it is short beside a sleep on a contended mutex, and
// it keeps several producers adding at once from slowing each other down (measured with 4
// producers: about 11 M items/s without it, 19 M with it).
constexpr unsigned kClaimBackoffPauses = 128;

void stepBackFromContention(QueueEntry& q) {
  for (unsigned i = 0; i < kClaimBackoffPauses; ++i) SysPosix::cpuRelax();
  prefetchForWrite(&q.tailWord);
}

// The slot for a new item, claimed for the caller alone; null (logged) when the next node
// is needed and can't be opened: nothing is claimed then.
std::atomic<void*>* claimSlot(QueueEntry& q) {
  // Fetch the line for writing at once: a plain read would fetch it shared, and the
  // compare-and-swap would then have to ask the other producers for it a second time.
  prefetchForWrite(&q.tailWord);
  std::uintptr_t word = q.tailWord.load(std::memory_order_acquire);
  for (unsigned round = 0;;) {
    const std::uintptr_t index = word & kIndexMask;
    if (index < kNodeFull) {
      // A strong compare-and-swap fails only when another producer changed the word.
      if (q.tailWord.compare_exchange_strong(word, word + 1, std::memory_order_acquire)) {
        return &nodeOf(word)->items[index];
      }
      stepBackFromContention(q);
      word = q.tailWord.load(std::memory_order_acquire);
    } else if (index == kNodeFull) {
      if (q.tailWord.compare_exchange_strong(word, wordOf(nodeOf(word), kOpening), std::memory_order_acquire)) {
        if (!openNextNode(q, nodeOf(word))) return nullptr;
        word = q.tailWord.load(std::memory_order_acquire);
      }
    } else {
      awaitOpening(q, round++);
      word = q.tailWord.load(std::memory_order_acquire);
    }
  }
}

// After a producer's store: wakes the consumer if it sleeps or is about to (see "Sleeping
// and waking" above).
void wakeConsumerIfWaiting(QueueEntry& q) {
  fenceAfterAdding(q);
  if (!q.consumerWaiting.load(std::memory_order_relaxed)) return;
  if (!lockQueue(q, "addItem")) {
    // Signal all the same: the consumer is lost only if it is between its look and its wait.
    (void)posix().conditionSignal(q.conditionId);
    return;
  }
  const bool wake = q.consumerWaiting.exchange(false, std::memory_order_relaxed);
  if (wake) q.wakerCpu = sched_getcpu();
  unlockQueue(q, "addItem");
  if (wake) (void)posix().conditionSignal(q.conditionId);
}

// Gives back the mutex and condition of an entry (identifiers of INVALID_ID are skipped).
void releaseQueueLocks(QueueEntry& q) {
  if (q.mutexId != SysPosix::INVALID_ID) (void)posix().mutexDestroy(q.mutexId);
  if (q.conditionId != SysPosix::INVALID_ID) (void)posix().conditionDestroy(q.conditionId);
  q.mutexId = SysPosix::INVALID_ID;
  q.conditionId = SysPosix::INVALID_ID;
}

// Sets up a claimed entry; false (logged as a line of create, nothing kept) when a lock or
// the first node can't be had.
bool setUpQueue(QueueEntry& q) {
  constexpr const char* kOperation = "create";
  q.mutexId = posix().mutexCreate();
  q.conditionId = posix().conditionCreate();
  QueueNode_t* first = nullptr;
  if (q.mutexId == SysPosix::INVALID_ID || q.conditionId == SysPosix::INVALID_ID) {
    // A queue without its own lock and condition could never be used safely.
    ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE, "Can't create queue lock");
  } else if ((first = createQueueNode()) == nullptr) {
    ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE, "Out of memory");
  }
  if (first == nullptr) {
    releaseQueueLocks(q);
    return false;
  }
  q.head = first;
  q.headIndex = 0;
  q.spinNanoseconds = kConsumerSpinStart;
  q.besideProducer = false;
  q.takenSinceSleep = 0;
  q.wakerCpu = -1;
  q.tailWord.store(wordOf(first, 0), std::memory_order_relaxed);
  q.consumerWaiting.store(false, std::memory_order_relaxed);
  q.producersFence.store(false, std::memory_order_relaxed);
  q.spare.store(nullptr, std::memory_order_relaxed);
  return true;
}

}  // namespace

QueueProd::QueueProd() {
  // The services this one uses are built first, so that they outlive it at exit.
  LoggingUtils::LoggingUtilsInterface::get();
  SysMemory::MemoryInterface::get();
  queueTableLock = posix().mutexCreate();
  for (auto& q : queueTable) SysPosix::markFree(q);
  asymmetricFences = registerAsymmetricFences();
}

QueueProd::~QueueProd() { (void)posix().mutexDestroy(queueTableLock); }

std::uint16_t QueueProd::create() {
  ENB_LOG_ENTER(kLog, "void");
  std::uint16_t id = INVALID_ID;
  if (posix().mutexLock(queueTableLock) != GBL::RESULT_SUCCESS) {
    ENB_LOG_EMERG(kLog, "Can't use mutex");
    ENB_LOG_EXIT(kLog, "queueId = %u", static_cast<unsigned>(id));
    return id;
  }
  id = SysPosix::claimLowestFree(queueTable);
  if (posix().mutexUnlock(queueTableLock) != GBL::RESULT_SUCCESS) {
    ENB_LOG_EMERG(kLog, "Can't use mutex");
    if (id != INVALID_ID) SysPosix::markFree(queueTable[id]);
    id = INVALID_ID;
  } else if (id == INVALID_ID) {
    ENB_LOG_EMERG(kLog, "Run out of queues");
  } else if (!setUpQueue(queueTable[id])) {
    SysPosix::markFree(queueTable[id]);
    id = INVALID_ID;
  } else {
    SysPosix::markReady(queueTable[id]);
  }
  ENB_LOG_EXIT(kLog, "queueId = %u", static_cast<unsigned>(id));
  return id;
}

GBL::CmnResult QueueProd::destroy(std::uint16_t queueId) {
  ENB_LOG_ENTER(kLog, "queueId = %u", static_cast<unsigned>(queueId));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (queueId >= QUEUE_TABLE_SIZE || !SysPosix::retire(queueTable[queueId])) {
    ENB_LOG_ERROR(kLog, "Invalid queueId");
  } else {
    QueueEntry& q = queueTable[queueId];
    for (QueueNode_t* node = q.head; node != nullptr;) {
      QueueNode_t* next = node->next.load(std::memory_order_acquire);
      releaseQueueNode(node);
      node = next;
    }
    if (QueueNode_t* spare = q.spare.exchange(nullptr); spare != nullptr) releaseQueueNode(spare);
    q.head = nullptr;
    q.tailWord.store(0, std::memory_order_relaxed);
    releaseQueueLocks(q);
    SysPosix::markFree(q);
    result = GBL::RESULT_SUCCESS;
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult QueueProd::addItem(std::uint16_t queueId, void* item) {
  const bool trace = traceOn();
  if (trace) ENB_LOG_ENTER(kLog, "queueId = %u, item = %p", static_cast<unsigned>(queueId), item);
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (!SysPosix::isReady(queueTable, queueId)) {
    ENB_LOG_ERROR(kLog, "Invalid queueId");
  } else if (item == nullptr) {
    ENB_LOG_ERROR(kLog, "Invalid item");
  } else if (QueueEntry& q = queueTable[queueId]; std::atomic<void*>* slot = claimSlot(q)) {
    slot->store(item, std::memory_order_release);
    wakeConsumerIfWaiting(q);
    result = GBL::RESULT_SUCCESS;
  }
  if (trace) ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

void* QueueProd::getItem(std::uint16_t queueId) {
  const bool trace = traceOn();
  if (trace) ENB_LOG_ENTER(kLog, "queueId = %u", static_cast<unsigned>(queueId));
  void* item = nullptr;
  if (!SysPosix::isReady(queueTable, queueId)) {
    ENB_LOG_ERROR(kLog, "Invalid queueId");
  } else {
    QueueEntry& q = queueTable[queueId];
    std::atomic<void*>* slot = awaitSlotBriefly(q);
    if (slot == nullptr) slot = sleepForSlot(q, nullptr, __func__);
    if (slot != nullptr) item = take(q, slot);
  }
  if (trace) ENB_LOG_EXIT(kLog, "item = %p", item);
  return item;
}

void* QueueProd::getItemWithTimeout(std::uint16_t queueId, std::uint64_t timeoutMicroseconds) {
  const bool trace = traceOn();
  if (trace) ENB_LOG_ENTER(kLog, "queueId = %u", static_cast<unsigned>(queueId));
  void* item = nullptr;
  if (!SysPosix::isReady(queueTable, queueId)) {
    ENB_LOG_ERROR(kLog, "Invalid queueId");
  } else {
    QueueEntry& q = queueTable[queueId];
    std::atomic<void*>* slot = timeoutMicroseconds != 0 ? awaitSlotBriefly(q) : oldestSlot(q);
    if (slot == nullptr && timeoutMicroseconds != 0) {
      const std::uint64_t start = monotonicMicroseconds();
      const std::uint64_t deadline =
          timeoutMicroseconds > UINT64_MAX - start ? UINT64_MAX : start + timeoutMicroseconds;
      slot = sleepForSlot(q, &deadline, __func__);
    }
    if (slot != nullptr) item = take(q, slot);
  }
  if (trace) ENB_LOG_EXIT(kLog, "item = %p", item);
  return item;
}

}  // namespace SysQueue
