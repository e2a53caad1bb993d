#pragma once
// Shared inside the PHY controller module: the process-wide state and the bounded wait.

#include <atomic>

#include "application/stacks/cavium/cavium/phyc/PhyCUtils.h"

namespace Cavium {

struct PhyCState {
  std::atomic<unsigned char*> sectorMemory[kMaxSectors];
  std::atomic<unsigned char*> requestArea;
  std::atomic<unsigned char*> responseArea;
  PhyCDspDownload dsp;
  unsigned char request[kRequestBufferBytes];
  PhyCTiming timing;
};
PhyCState& phyCState();

// Polls `address` every pollMicroseconds until it is non-null, at most maxPolls times.
unsigned char* waitForAddress(std::atomic<unsigned char*> const& address);

// The address the PHY controller is given for `p`: its physical address with bit 63 set.
std::uint64_t phyCAddress(const void* p);

}  // namespace Cavium
