#pragma once
// Queue service: unbounded first-in first-out queues of untyped item pointers, named by a
// queue identifier (0..QUEUE_TABLE_SIZE-1). Any number of threads add items; one thread at a
// time (the queue's consumer) takes them, blocking while the queue is empty, without limit
// (getItem) or up to a time-out (getItemWithTimeout). Adding never waits for room or for the
// consumer. The service never looks inside an item and never releases one: items stay the
// callers' property.
//
//   auto* q = SysQueue::QueueInterface::get().getBase();
//   std::uint16_t id = q->create();
//   q->addItem(id, msg);                 // any thread
//   void* m = q->getItem(id);            // the consumer thread
//
// Each queue uses one mutex and one condition of the POSIX service; create() fails when that
// service has none left. Adding takes the mutex only to link a new node (once per 62 items)
// and to wake a consumer that sleeps; taking an item that is there takes no lock. See
// README.md beside this header for the design and its measured costs.

#include <cstdint>

#include "framework/common/GblBase.h"

namespace SysQueue {

constexpr std::uint16_t INVALID_ID = 0xFFFF;
constexpr std::uint16_t QUEUE_TABLE_SIZE = 200;

class QueueBase : public GBL::Base {
 public:
  // A new empty queue: the lowest free identifier, or INVALID_ID when the table is full
  // ("Run out of queues"), the POSIX service has no mutex or condition left, or memory is
  // short. A failed create leaves nothing claimed.
  virtual std::uint16_t create() = 0;
  // Releases the queue's nodes, mutex and condition; items still queued are dropped, not
  // released. No thread may be inside another operation on the queue. 1 for an invalid
  // identifier.
  virtual GBL::CmnResult destroy(std::uint16_t queueId) = 0;
  // Appends a non-null item; never blocks for room. 1 for an invalid identifier, a null
  // item or no memory (nothing queued then; the item stays with the caller).
  virtual GBL::CmnResult addItem(std::uint16_t queueId, void* item) = 0;
  // The oldest item, waiting as long as the queue is empty. Null only for an invalid
  // identifier or a failure of the POSIX service. Consumer thread only.
  virtual void* getItem(std::uint16_t queueId) = 0;
  // The oldest item, waiting at most `timeoutMicroseconds` (monotonic clock) for one; null
  // when none came by the deadline (0: no wait) or the identifier is invalid. Consumer
  // thread only.
  virtual void* getItemWithTimeout(std::uint16_t queueId, std::uint64_t timeoutMicroseconds) = 0;
};

class QueueProd : public QueueBase {
 public:
  QueueProd();
  ~QueueProd() override;
  std::uint16_t create() override;
  GBL::CmnResult destroy(std::uint16_t queueId) override;
  GBL::CmnResult addItem(std::uint16_t queueId, void* item) override;
  void* getItem(std::uint16_t queueId) override;
  void* getItemWithTimeout(std::uint16_t queueId, std::uint64_t timeoutMicroseconds) override;
};

class QueueInterface final : public GBL::Facade<QueueInterface, QueueBase, QueueProd> {
 public:
  using Facade::Facade;

  // Forwards to the current implementation's destroy().
  GBL::CmnResult destroy(unsigned short queueId) const {
    return const_cast<QueueInterface*>(this)->getBase()->destroy(queueId);
  }
};

}  // namespace SysQueue
