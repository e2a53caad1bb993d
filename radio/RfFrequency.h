#pragma once
// EARFCN and carrier frequency (kHz): the E-UTRA band tables, the band check and the
// tuning of the transmit and receive synthesizers.

#include <cstdint>

namespace radio {

inline constexpr int kDirDownlink = 0;
inline constexpr int kDirReceive = 0;
inline constexpr int kDirTransmit = 1;

// One band of the tables (kHz): FDD rows carry F_DL_low, F_UL_low, N_Offs-DL, width; TDD
// rows F_low (as both lows), N_Offs, width. `valid` false for every band this driver does
// not serve (0, 15, 16, 26..32, 45..47, 49 and above, negative numbers).
struct BandRow {
  bool valid;
  bool tdd;
  int fDlLow, fUlLow, nOffs, width;
};
BandRow bandRow(int band);

// EARFCNs are 0..262143 (18 bits, the extended range of the LTE channel numbers); an
// uplink EARFCN of an FDD band is at least 18000 above its downlink one.
inline constexpr int kEarfcnMax = 262143;

// kHz of an EARFCN; 0 for a band without a table row and for an EARFCN outside
// 0..kEarfcnMax (checked before any arithmetic). A channel below the band's offset gives a
// frequency far outside the band (the difference is taken unsigned).
int EARFCN_to_Freq(int band, int earfcn, int direction);
// 1 when a carrier of `bandwidth` MHz at f lies inside the band (bounds included), else 0
// (always 0 for a band without a table row).
int Check_Frequency_Correction(int chip, int f, int direction, int band, int bandwidth, int sniffer);
// Divider code of the synthesizer (which runs at f x 2^(d+1)).
int TVK_Select_VCO_Divider(std::uint32_t f);
// Synthesizer words of a frequency: N (integer) and F (fractional).
void synthWords(int f, int& divider, std::uint32_t& N, std::uint32_t& F);
// Tunes a synthesizer, then has the calibration tables follow. Answers 0.
int TVK_SET_Frequency_v2(int chip, int f, int direction, int sniffer);
void set_chip_Tx_frequency(int chip, int f);
void set_chip_Rx_frequency(int chip, int f);

}  // namespace radio
