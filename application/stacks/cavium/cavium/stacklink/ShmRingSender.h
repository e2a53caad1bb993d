#pragma once
// The sending side of one ring in this process: the slot at the write index and its
// publication (the primitives of ShmRing.h), with the producer's own view of the consumer's
// read index and, where several threads of the process send on the ring, their turns.
//
// The view: the producer reads the consumer's index only when the ring looks full by the
// index it read last. The consumer only ever moves its index forward, up to the write
// index, so an older value can only make the ring look fuller than it is: a send never
// overwrites a slot the consumer has not taken. The view is read again from the header
// when it may no longer belong to the header:
// - after forget(): the link (re)starts (shmCoreBootmemConfig, initShmQueue,
//   shmCoreForgetRings), and a ring found or written then may hold any indices;
// - when the header's write index is not the one this sender published last: someone
//   else wrote the header (a peer that re-initialised the ring, the receiver that reset a
//   corrupt one) and its read index may have moved anywhere.
// The write index itself is read from the header on every send (it shares the consumer's
// cache line, which the publication writes anyway), so a rewritten header is always seen.
//
//   std::lock_guard<Ring::Sender> turn(sender);
//   unsigned char* slot = sender.slot(header, g, status);
//   if (slot != nullptr) { /* fill */ sender.publish(header, g); }

#include <atomic>
#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "platform/octeon/BigEndian.h"

namespace Cavium::Ring {

// alignas: the lock and the view are written on every send, by the sending thread alone;
// kept off the lines of other rings' senders.
class alignas(64) Sender {
 public:
  // `severalSenders`: threads of this process may send on the ring at the same time; they
  // take turns through lock() and unlock() (a spin lock: the holder only fills one slot).
  // With one sending thread, lock() and unlock() do nothing.
  explicit Sender(bool severalSenders = true) : several_(severalSenders) {}
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Inline: a lone sender's turn is one exchange and one store on the sender's own line.
  void lock() {
    if (several_ && held_.exchange(true, std::memory_order_acquire)) waitForTurn();
  }
  void unlock() {
    if (several_) held_.store(false, std::memory_order_release);
  }

  // Drops the view of the consumer's index: the next send reads it from the header. Any
  // thread, any time. Can't fail.
  void forget() { generation_.fetch_add(1, std::memory_order_acq_rel); }

  // The slot at the write index, or null with `status` Full (ring full by the consumer's
  // index read afresh; _full counted, then a write barrier) or BadHeader (slot count or an
  // index out of range: nothing written). The caller holds its turn.
  //
  // Inline: the usual send (view current, ring not full by it) takes the slot at the write
  // index this sender published last and only compares the header's with it. The header's
  // line was last written by the consumer, so its read takes a while; as a comparison it is
  // a branch the processor predicts and the slot is filled meanwhile, where an address
  // computed from it would hold up every write of the send.
  unsigned char* slot(unsigned char* header, Geometry g, TxStatus& status) {
    const std::uint32_t at = publishedIndex_;
    if (viewValid_ && viewGeneration_ == generation_.load(std::memory_order_acquire) &&
        nextIndex(at, g) != consumerIndex_ && octeon::loadBe32Acquire(header + kInpo) == at &&
        octeon::loadBe32(header + kMent) == g.slotCount) {
      slotIndex_ = at;
      status = TxStatus::Ok;
      return slotAt(header, g, at);
    }
    return slotAfresh(header, g, status);
  }
  // Publishes the slot slot() gave (see txPublishAt). The caller still holds its turn.
  void publish(unsigned char* header, Geometry g) {
    txPublishAt(header, g, slotIndex_);
    publishedIndex_ = nextIndex(slotIndex_, g);
  }

 private:
  // slot() when the view is not known to be current or the ring looks full by it: the
  // header's indices and slot count read and checked afresh.
  unsigned char* slotAfresh(unsigned char* header, Geometry g, TxStatus& status);
  // Spins, then yields, until the turn is free, and takes it.
  void waitForTurn();
  // Reads the consumer's index from the header into the view; false when it is out of range.
  bool readConsumerIndex(const unsigned char* header, Geometry g);

  const bool several_;
  std::atomic<bool> held_{false};
  std::atomic<std::uint32_t> generation_{0};
  // The view, touched by the sender holding the turn only.
  bool viewValid_ = false;
  std::uint32_t viewGeneration_ = 0;  // generation_ when the consumer's index was read
  std::uint32_t consumerIndex_ = 0;   // _outp as read then
  std::uint32_t publishedIndex_ = 0;  // _inpo as this sender wrote it last
  std::uint32_t slotIndex_ = 0;       // write index of the slot slot() gave
};

}  // namespace Cavium::Ring
