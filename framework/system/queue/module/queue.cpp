#include <time.h>

#include <atomic>
#include <new>

#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"
#include "framework/system/posix/IdTable.h"
#include "framework/system/posix/SysPosix.h"
#include "framework/system/queue/SysQueue.h"

namespace SysQueue {
namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_QUEUE;

// One node of a queue's chain. The consumer reads `next` without the queue's mutex, so the
// link is published with release ordering and read with acquire ordering: a consumer that
// sees the link also sees the item.
struct QueueNode_t {
  void* item;
  std::atomic<QueueNode_t*> next;
};

struct QueueEntry {
  SysPosix::EntryState state;
  QueueNode_t* head;  // sentinel; consumer side only
  QueueNode_t* tail;  // newest node; under the queue's mutex
  std::uint16_t conditionId;
  std::uint16_t mutexId;
};

QueueEntry queueTable[QUEUE_TABLE_SIZE];
std::uint16_t queueTableLock = SysPosix::INVALID_ID;

SysPosix::PosixBase& posix() { return *SysPosix::PosixInterface::get().getBase(); }
SysMemory::MemoryBase& memory() { return *SysMemory::MemoryInterface::get().getBase(); }

// A new node holding `item` with no successor; null (logged) when memory is short.
QueueNode_t* createQueueNode(void* item) {
  void* mem = memory().poolAlloc(sizeof(QueueNode_t));
  if (mem == nullptr) {
    ENB_LOG_ERROR(kLog, "Can't create QueueNode_t");
    return nullptr;
  }
  return new (mem) QueueNode_t{item, {nullptr}};
}

void releaseQueueNode(QueueNode_t* node) {
  node->~QueueNode_t();
  memory().poolFree(node);
}

// Hands out the item of the node after the sentinel: that node becomes the sentinel and
// the old sentinel is released. Consumer side only.
void* takeOldest(QueueEntry& q, QueueNode_t* next) {
  void* item = next->item;
  next->item = nullptr;
  QueueNode_t* oldSentinel = q.head;
  q.head = next;
  releaseQueueNode(oldSentinel);
  return item;
}

QueueNode_t* firstNode(const QueueEntry& q) { return q.head->next.load(std::memory_order_acquire); }

bool lockQueue(const QueueEntry& q) {
  if (posix().mutexLock(q.mutexId) == GBL::RESULT_SUCCESS) return true;
  ENB_LOG_EMERG(kLog, "SysPosix::PosixInterface::get().mutexLock(%u) failed", static_cast<unsigned>(q.mutexId));
  return false;
}

void unlockQueue(const QueueEntry& q) {
  if (posix().mutexUnlock(q.mutexId) != GBL::RESULT_SUCCESS) {
    ENB_LOG_EMERG(kLog, "SysPosix::PosixInterface::get().mutexUnlock(%u) failed", static_cast<unsigned>(q.mutexId));
  }
}

std::uint64_t monotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000ULL + static_cast<std::uint64_t>(now.tv_nsec) / 1000ULL;
}

// Gives back what a create set up before it failed (identifiers of INVALID_ID are skipped).
void releaseQueueLocks(QueueEntry& q) {
  if (q.mutexId != SysPosix::INVALID_ID) posix().mutexDestroy(q.mutexId);
  if (q.conditionId != SysPosix::INVALID_ID) posix().conditionDestroy(q.conditionId);
  q.mutexId = SysPosix::INVALID_ID;
  q.conditionId = SysPosix::INVALID_ID;
}

}  // namespace

QueueProd::QueueProd() {
  // The services this one uses are built first, so that they outlive it at exit.
  LoggingUtils::LoggingUtilsInterface::get();
  SysMemory::MemoryInterface::get();
  queueTableLock = posix().mutexCreate();
  for (auto& q : queueTable) SysPosix::markFree(q);
}

QueueProd::~QueueProd() { posix().mutexDestroy(queueTableLock); }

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
  } else {
    QueueEntry& q = queueTable[id];
    q.mutexId = posix().mutexCreate();
    q.conditionId = posix().conditionCreate();
    QueueNode_t* sentinel = nullptr;
    if (q.mutexId == SysPosix::INVALID_ID || q.conditionId == SysPosix::INVALID_ID) {
      // A queue without its own lock and condition could never be used safely.
      ENB_LOG_EMERG(kLog, "Can't create queue lock");
    } else if ((sentinel = createQueueNode(nullptr)) == nullptr) {
      ENB_LOG_EMERG(kLog, "Out of memory");
    }
    if (sentinel == nullptr) {
      releaseQueueLocks(q);
      SysPosix::markFree(q);
      id = INVALID_ID;
    } else {
      q.head = sentinel;
      q.tail = sentinel;
      SysPosix::markReady(q);
    }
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
    q.head = q.tail = nullptr;
    releaseQueueLocks(q);
    SysPosix::markFree(q);
    result = GBL::RESULT_SUCCESS;
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult QueueProd::addItem(std::uint16_t queueId, void* item) {
  ENB_LOG_ENTER(kLog, "queueId = %u, item = %p", static_cast<unsigned>(queueId), item);
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  QueueNode_t* node = nullptr;
  if (!SysPosix::isReady(queueTable, queueId)) {
    ENB_LOG_ERROR(kLog, "Invalid queueId");
  } else if (item == nullptr) {
    ENB_LOG_ERROR(kLog, "Invalid item");
  } else if ((node = createQueueNode(item)) == nullptr) {
    ENB_LOG_EMERG(kLog, "Out of memory");
  } else if (!lockQueue(queueTable[queueId])) {
    releaseQueueNode(node);  // nothing queued: the item stays with the caller
  } else {
    QueueEntry& q = queueTable[queueId];
    q.tail->next.store(node, std::memory_order_release);
    q.tail = node;
    unlockQueue(q);
    posix().conditionSignal(q.conditionId);
    result = GBL::RESULT_SUCCESS;
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

void* QueueProd::getItem(std::uint16_t queueId) {
  ENB_LOG_ENTER(kLog, "queueId = %u", static_cast<unsigned>(queueId));
  void* item = nullptr;
  if (!SysPosix::isReady(queueTable, queueId)) {
    ENB_LOG_ERROR(kLog, "Invalid queueId");
  } else {
    QueueEntry& q = queueTable[queueId];
    QueueNode_t* next = firstNode(q);
    if (next == nullptr && lockQueue(q)) {
      // The chain is looked at under the lock before every wait: no wake-up is lost.
      while ((next = firstNode(q)) == nullptr) {
        if (posix().conditionWait(q.conditionId, q.mutexId) != GBL::RESULT_SUCCESS) {
          ENB_LOG_EMERG(kLog, ":getPosixInterface().conditionWait failed");
          break;
        }
      }
      unlockQueue(q);
    }
    if (next != nullptr) item = takeOldest(q, next);
  }
  ENB_LOG_EXIT(kLog, "item = %p", item);
  return item;
}

void* QueueProd::getItemWithTimeout(std::uint16_t queueId, std::uint64_t timeoutMicroseconds) {
  ENB_LOG_ENTER(kLog, "queueId = %u", static_cast<unsigned>(queueId));
  void* item = nullptr;
  if (!SysPosix::isReady(queueTable, queueId)) {
    ENB_LOG_ERROR(kLog, "Invalid queueId");
  } else {
    QueueEntry& q = queueTable[queueId];
    QueueNode_t* next = firstNode(q);
    if (next == nullptr && timeoutMicroseconds != 0 && lockQueue(q)) {
      // Wait until an item comes or the deadline passes; a wake-up without an item (a
      // spurious one, or one meant for an item already taken) waits again for the rest.
      std::uint64_t start = monotonicMicroseconds();
      std::uint64_t deadline = timeoutMicroseconds > UINT64_MAX - start ? UINT64_MAX : start + timeoutMicroseconds;
      while ((next = firstNode(q)) == nullptr) {
        std::uint64_t now = monotonicMicroseconds();
        if (now >= deadline) break;
        GBL::CmnResult waited = posix().conditionTimedWait(q.conditionId, q.mutexId, deadline - now);
        if (waited == GBL::RESULT_FAILURE) break;
      }
      unlockQueue(q);
    }
    if (next != nullptr) item = takeOldest(q, next);
  }
  ENB_LOG_EXIT(kLog, "item = %p", item);
  return item;
}

}  // namespace SysQueue
