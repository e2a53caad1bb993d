#include "application/stacks/cavium/cavium/stacklink/ShmRingSender.h"

#include <sched.h>

#include "platform/octeon/BigEndian.h"

namespace Cavium::Ring {

namespace {
constexpr unsigned kSpinsBeforeYield = 128;

// Tells the processor that the caller waits in a loop (x86 PAUSE).
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
}  // namespace

void Sender::waitForTurn() {
  do {
    for (unsigned spins = 0; held_.load(std::memory_order_relaxed); ++spins) {
      if (spins < kSpinsBeforeYield) {
        relax();
      } else {
        sched_yield();  // the holder may have lost its processor
      }
    }
  } while (held_.exchange(true, std::memory_order_acquire));
}

bool Sender::readConsumerIndex(const unsigned char* header, Geometry g) {
  consumerIndex_ = octeon::loadBe32Acquire(header + kOutp);
  viewValid_ = consumerIndex_ < g.slotCount;
  return viewValid_;
}

unsigned char* Sender::slotAfresh(unsigned char* header, Geometry g, TxStatus& status) {
  const std::uint32_t inpo = octeon::loadBe32Acquire(header + kInpo);
  const std::uint32_t ment = octeon::loadBe32(header + kMent);
  status = TxStatus::BadHeader;
  if (ment != g.slotCount || inpo >= ment) return nullptr;
  const std::uint32_t generation = generation_.load(std::memory_order_acquire);
  if (!viewValid_ || viewGeneration_ != generation || inpo != publishedIndex_) {
    viewGeneration_ = generation;
    publishedIndex_ = inpo;
    if (!readConsumerIndex(header, g)) return nullptr;
  }
  const std::uint32_t next = nextIndex(inpo, g);
  if (next == consumerIndex_) {  // full by the view: ask the header
    if (!readConsumerIndex(header, g)) return nullptr;
    if (next == consumerIndex_) {
      countUp(header, kFull);
      octeon::syncw();
      status = TxStatus::Full;
      return nullptr;
    }
  }
  slotIndex_ = inpo;
  status = TxStatus::Ok;
  return slotAt(header, g, inpo);
}

}  // namespace Cavium::Ring
