#pragma once
// What the ring reader benchmarks share: one link ring in plain memory with the signal it
// carries, the plain ring receive every ring reader figure is set against (the slot taken and
// its payload copied out), and an RRC lower module that keeps nothing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"

namespace ringbench {

inline constexpr Cavium::Ring::Geometry kGeometry{Cavium::Ring::kSlotBytes, 64};

// One ring in plain memory; every receive posts the signal into it and takes it again.
class OneRing {
 public:
  OneRing(std::uint16_t sigId, std::size_t bodyBytes) : area_(kGeometry.areaBytes()), body_(bodyBytes, 0x5A), sigId_(sigId) {
    Cavium::Ring::initHeader(area_.data(), kGeometry);
  }
  // The body posted, for a benchmark that shapes it.
  std::vector<unsigned char>& body() { return body_; }
  unsigned char* receiveOne() {
    (void)Cavium::Ring::post(area_.data(), kGeometry, sigId_, body_.data(), body_.size(), nullptr, 0);
    unsigned char* slot = nullptr;
    (void)Cavium::Ring::rxTake(area_.data(), kGeometry, &slot);
    return slot;
  }

 private:
  std::vector<unsigned char> area_;
  std::vector<unsigned char> body_;
  std::uint16_t sigId_;
};

// What a plain receive does with a taken slot: copies its payload out.
inline void copyPayloadOut(unsigned char* slot) {
  unsigned char copy[Cavium::Ring::kSlotPayloadBytes];
  std::memcpy(copy, Cavium::Ring::slotPayload(slot), Cavium::Ring::slotLength(slot));
  benchmark::DoNotOptimize(copy);
}

// The plain ring receive of `ring`'s signal: the slot taken and its payload copied out.
inline void plainReceive(benchmark::State& state, OneRing& ring) {
  for (auto _ : state) copyPayloadOut(ring.receiveOne());
}

// The RRC lower module as a consumer that keeps nothing.
struct QuietRrcLower : Cavium::LinkRrcLowerBase {
  GBL::CmnResult shmDataInd(GBL::ChannelId_e, std::uint16_t, std::uint16_t, const unsigned char*) override {
    return GBL::RESULT_SUCCESS;
  }
};

}  // namespace ringbench
