#pragma once
// The time from each scripted UE's message 3 (0x7001 posted) to the Msg4 that answers it
// (0x300f read from the ring), by temporary C-RNTI, for the attach benchmark:
//   ue latency   -> "ok <n> <ns> <ns> ..." the times completed since the last call (then forgotten)
// Thread-safe (the command thread posts, the polling thread reads).

#include <cstdint>
#include <string>

namespace L2Phy {

// Message 3 of `crnti` is about to be posted.
void latencyPosted(std::uint16_t crnti);
// A 0x300f for `crnti` was read; completes the time of its last message 3 (once).
void latencyAnswered(std::uint16_t crnti);
// The "ue latency" answer.
std::string takeLatencies();

}  // namespace L2Phy
