#pragma once
// Receive synthesizer fast lock (TDD): profile 4 holds the settings of a frequency 20 MHz
// away, profile 3 those of the receive frequency, and the synthesizer runs on profile 3.

#include <array>
#include <cstdint>

namespace radio {

void Fast_lock_tabel_Reconfiguration(int band, int bandwidth, int f);
void Get_initial_PLL_parameters(int chip);
// The 16 profile words from the current snapshot (then waits 5 ms).
std::array<std::uint8_t, 16> Get_FAST_LOCK_INFO();
void Write_Fast_Lock_Tabel(int chip, int profile);
void Perform_Fast_Lock(int chip, int profile);

}  // namespace radio
