#include "radio/RfFrequency.h"

#include <climits>
#include <cstdio>

#include "radio/Ad9361Spi.h"
#include "radio/CalData.h"
#include "radio/CalLookup.h"
#include "radio/RfLog.h"
#include "radio/RfSeams.h"
#include "radio/TempComp.h"

namespace radio {
namespace {

// E-UTRA channel numbers (kHz): band, F_DL_low, F_UL_low, N_Offs-DL, width of the band.
struct FddBand {
  int band, fDlLow, fUlLow, nOffsDl, width;
};
constexpr FddBand kFddBands[] = {
    {1, 2110000, 1920000, 0, 60000},     {2, 1930000, 1850000, 600, 60000},   {3, 1805000, 1710000, 1200, 75000},
    {4, 2110000, 1710000, 1950, 45000},  {5, 869000, 824000, 2400, 25000},    {6, 875000, 830000, 2650, 10000},
    {7, 2620000, 2500000, 2750, 70000},  {8, 925000, 880000, 3450, 35000},    {9, 1844900, 1749900, 3800, 35000},
    {10, 2110000, 1710000, 4150, 60000}, {11, 1475900, 1427900, 4750, 20000}, {12, 729000, 699000, 5010, 17000},
    {13, 746000, 777000, 5180, 10000},   {14, 758000, 788000, 5280, 10000},   {17, 734000, 704000, 5730, 12000},
    {18, 860000, 815000, 5850, 15000},   {19, 875000, 830000, 6000, 15000},   {20, 791000, 832000, 6150, 30000},
    {21, 1495900, 1447900, 6450, 15000}, {22, 3510000, 3410000, 6600, 80000}, {23, 2180000, 2000000, 7500, 20000},
    {24, 1525000, 1626500, 7700, 34000}, {25, 1930000, 1850000, 8040, 65000},
};
// band, F_low, N_Offs, width.
struct TddBand {
  int band, fLow, nOffs, width;
};
constexpr TddBand kTddBands[] = {
    {33, 1900000, 36000, 20000}, {34, 2010000, 36200, 15000}, {35, 1850000, 36350, 60000},
    {36, 1930000, 36950, 60000}, {37, 1910000, 37550, 20000}, {38, 2570000, 37750, 50000},
    {39, 1880000, 38250, 40000}, {40, 2300000, 38650, 100000}, {41, 2496000, 39650, 194000},
    {42, 3400000, 41590, 200000}, {43, 3600000, 43590, 200000}, {44, 703000, 45590, 100000},
    {48, 3550000, 55240, 150000},
};

constexpr int kRefClockKhz = 61440;
constexpr double kFracModulus = 8388593.0;

int toKhz(double value) {
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

struct SynthRegs {
  int fastLock, intLow, intHigh, frac0, frac1, frac2, lock;
  const char* locked;
  const char* unlocked;
};
constexpr SynthRegs kRxSynth = {0x25A, 0x231, 0x232, 0x233, 0x234, 0x235, 0x247, "Rx VCO Locked", "Rx VCO unlocked"};
constexpr SynthRegs kTxSynth = {0x29A, 0x271, 0x272, 0x273, 0x274, 0x275, 0x287, "Tx VCO Locked", "Tx VCO unlocked"};

}  // namespace

BandRow bandRow(int band) {
  for (const auto& b : kFddBands)
    if (b.band == band) return {true, false, b.fDlLow, b.fUlLow, b.nOffsDl, b.width};
  for (const auto& b : kTddBands)
    if (b.band == band) return {true, true, b.fLow, b.fLow, b.nOffs, b.width};
  return {false, band >= 30, 0, 0, 0, 0};
}

int EARFCN_to_Freq(int band, int earfcn, int direction) {
  Print_RF_LOG(kLogDebug, "RUN EARFCN_to_Freq()\n");
  BandRow row = bandRow(band);
  // Outside 0..kEarfcnMax no channel exists; the range also keeps the differences below from
  // overflowing (a client may send any 32-bit value).
  if (!row.valid || earfcn < 0 || earfcn > kEarfcnMax) return 0;
  if (row.tdd) {
    auto diff = static_cast<std::uint32_t>(earfcn - row.nOffs);
    return toKhz(row.fDlLow + static_cast<double>(diff) * 0.1 * 1000);
  }
  if (direction == kDirDownlink) {
    auto diff = static_cast<std::uint32_t>(earfcn - row.nOffs);
    return toKhz(row.fDlLow + static_cast<double>(diff) * 0.1 * 1000);
  }
  auto diff = static_cast<std::uint32_t>(earfcn - 18000 - row.nOffs);
  return toKhz(row.fUlLow + static_cast<double>(diff) * 0.1 * 1000);
}

int Check_Frequency_Correction(int /*chip*/, int f, int direction, int band, int bandwidth, int /*sniffer*/) {
  BandRow row = bandRow(band);
  float h = static_cast<float>(bandwidth * 500);
  auto fits = [&](int low) {
    return static_cast<float>(low) + h <= static_cast<float>(f) && static_cast<float>(f) <= static_cast<float>(low + row.width) - h;
  };
  bool pass;
  const char* line;
  if (!row.tdd) {
    Print_RF_LOG(kLogDebug,
                 "[Check_Frequency_Correction] FDD_MODE: freq = %d , F_DL_low = %d , F_UL_low = %d , Band_step = %d\n", f,
                 row.fDlLow, row.fUlLow, row.width);
    pass = row.valid && fits(direction == kDirTransmit ? row.fDlLow : row.fUlLow);
    line = direction == kDirTransmit ? "[Tvk_RF_Common.c][FDD_mode] Tx Frequency out of bound"
                                     : "[Tvk_RF_Common.c][FDD_mode] Rx Frequency out of bound";
  } else {
    Print_RF_LOG(kLogDebug, "[Check_Frequency_Correction] TDD_MODE: freq = %d , F_low = %d , B_step = %d\n", f, row.fDlLow,
                 row.width);
    pass = row.valid && fits(row.fDlLow);
    line = direction == kDirTransmit ? "[Tvk_RF_Common.c][TDD_mode] Tx Frequency out of bound"
                                     : "[Tvk_RF_Common.c][TDD_mode] Rx Frequency out of bound";
  }
  if (pass) return 1;
  std::puts(line);
  std::fflush(stdout);
  return 0;
}

int TVK_Select_VCO_Divider(std::uint32_t f) {
  Print_RF_LOG(kLogDebug, "RUN TVK_Select_VCO_Divider()\n");
  if (f == 0 || f >= 3000000) return 0;
  if (f >= 1500000) return 1;
  if (f >= 750000) return 2;
  if (f >= 375000) return 3;
  if (f >= 187500) return 4;
  if (f >= 93750) return 5;
  return 6;
}

void synthWords(int f, int& divider, std::uint32_t& N, std::uint32_t& F) {
  divider = TVK_Select_VCO_Divider(static_cast<std::uint32_t>(f));
  std::uint32_t V = static_cast<std::uint32_t>(f) << (divider + 1);
  N = V / kRefClockKhz;
  F = static_cast<std::uint32_t>((static_cast<double>(V) / kRefClockKhz - N) * kFracModulus);
}

int TVK_SET_Frequency_v2(int chip, int f, int direction, int /*sniffer*/) {
  Print_RF_LOG(kLogInfo, "[TVK_SET_Frequency_v2] Set RF operation frequency\n");
  int d;
  std::uint32_t N, F;
  synthWords(f, d, N, F);
  const SynthRegs& r = direction == kDirTransmit ? kTxSynth : kRxSynth;
  Ad9361WriteReg(chip, r.fastLock, 0);
  Ad9361WriteReg(chip, r.frac0, static_cast<int>(F & 0xFF));
  Ad9361WriteReg(chip, r.frac1, static_cast<int>((F >> 8) & 0xFF));
  Ad9361WriteReg(chip, r.frac2, static_cast<int>((F >> 16) & 0xFF));
  Ad9361WriteReg(chip, r.intHigh, static_cast<int>((N >> 8) & 0xFF));
  Ad9361WriteReg(chip, r.intLow, static_cast<int>(N & 0xFF));
  int dividers = Ad9361ReadReg(chip, 0x005);
  if (direction == kDirTransmit) {
    Ad9361WriteReg(chip, 0x005, (dividers & 0x0F) + d * 16);
  } else {
    Ad9361WriteReg(chip, 0x005, (dividers & 0xF0) + d);
  }
  std::puts((Ad9361ReadReg(chip, r.lock) & 0x02) != 0 ? r.locked : r.unlocked);
  std::fflush(stdout);
  if (chipRecord(chip) != nullptr) {
    if (direction == kDirTransmit) {
      set_chip_Tx_frequency(chip, f);
      update_tx_power_table(chip);
      Print_RF_LOG(kLogDebug, "[TVK_SET_Frequency_v2] update the tx power table when frequency is change\n");
    } else {
      set_chip_Rx_frequency(chip, f);
      update_rx_gain_table(chip);
      Print_RF_LOG(kLogDebug, "[TVK_SET_Frequency_v2] update the rx gain table when frequency is change\n");
    }
    update_Cal_temp();
    Print_RF_LOG(kLogDebug, "[TVK_SET_Frequency_v2] update the RF Cal Temperature\n");
  } else {
    Print_RF_LOG(kLogError, "[TVK_SET_Frequency_v2] Cal_gain_table is NULL\n");
  }
  sleepMicros(5000);
  return 0;
}

void set_chip_Tx_frequency(int chip, int f) {
  if (chip_gain_table* c = chipRecord(chip)) c->tx_freq = static_cast<std::uint32_t>(f);
}

void set_chip_Rx_frequency(int chip, int f) {
  if (chip_gain_table* c = chipRecord(chip)) c->rx_freq = static_cast<std::uint32_t>(f);
}

}  // namespace radio
