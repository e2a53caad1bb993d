#pragma once
// The time from each scripted UE's message 3 (0x7001 posted) to the Msg4 that answers it
// (0x300f read from the ring), by temporary C-RNTI, for the attach benchmarks:
//   ue latency         -> "ok <n> <ns> <ns> ..." the times completed since the last call (then forgotten)
//   ue latency stamps  -> "ok <n> <crnti>:<posted>:<read> ..." the same UEs with both moments, in
//                         nanoseconds of the monotonic clock (steady_clock), which the benchmark
//                         shares, so that it can split the road by hop
// Thread-safe (the command thread posts, the polling thread reads).

#include <cstdint>
#include <string>

namespace L2Phy {

// Message 3 of `crnti` is about to be posted.
void latencyPosted(std::uint16_t crnti);
// A 0x300f for `crnti` was read; completes the time of its last message 3 (once).
void latencyAnswered(std::uint16_t crnti);
// The "ue latency" answer (`stamps`: "ue latency stamps").
std::string takeLatencies(bool stamps = false);

}  // namespace L2Phy
