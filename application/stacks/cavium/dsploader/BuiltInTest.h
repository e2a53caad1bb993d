#pragma once
// The baseband built-in test: the DSP side's internal test and the driver test, which feeds
// the downlink and uplink test vectors of "/etc/tv.tgz" through "shm-plt-memory" to the
// layer-2/PHY firmware and compares what comes back. Console code; every wait is bounded.
//
// "cpu-dsp-if" words (big-endian): test control at 982784 (4 start internal test, 5 internal
// test done (DSP side), 6 driver test running, 7 finished), test status at 982788 (2: the
// internal test failed).

#include <cstddef>

inline constexpr unsigned kBitDriverTest = 1;    // mask bit and failure bit of the driver test
inline constexpr unsigned kBitInternalTest = 2;  // mask bit and failure bit of the internal test
inline constexpr std::size_t kBitControlOffset = 982784;
inline constexpr std::size_t kBitStatusOffset = 982788;

// Runs the phases of `mask`; the failure mask (0: all that ran passed). A missing
// "cpu-dsp-if" fails every phase asked for; a missing test vector fails the driver test; a
// wait given up fails its phase.
unsigned procBit(unsigned mask);
// Signal entry: 0x8000 loads the DSP images (1, 0, null, 2), 0x8002 runs procBit(3); other
// numbers print "Unknown signal 0x%x\n" and answer 0.
int procDspSignal(void* unused, unsigned signal);
