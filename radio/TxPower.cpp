/*
 * Turns a requested transmit power into two attenuation words, one per path, and writes them to
 * the AD9361. TVK_SET_Cal_Power_v2 runs the chain: it limits the power, takes off the bandwidth
 * and EPA corrections, looks up each path's word, shifts the words for temperature and writes the
 * registers. The steps share the chip's record, where the setters leave values for later requests.
 * No lock is taken here; rfOperationLock is what keeps control requests and monitor passes apart.
 */
#include "radio/TxPower.h"

#include <cmath>
#include <string>

#include "radio/Ad9361Spi.h"
#include "radio/CalData.h"
#include "radio/CalLookup.h"
#include "radio/ModelDb.h"
#include "radio/RfLog.h"
#include "radio/RfSeams.h"
#include "radio/TempComp.h"

namespace radio {
namespace {

constexpr float kEpaOffsets[8] = {-6.0f, -4.77f, -3.0f, -1.77f, 0.0f, 1.0f, 2.0f, 3.0f};
constexpr int kNoChipEpa = 4;

// Bandwidth corrections of a path whose calibration lacks the bandwidth: {MHz, diff, diff2}.
struct BandwidthDiff {
  int bandwidth;
  float diff, diff2;
};
constexpr BandwidthDiff kBandwidthDiffs[] = {{5, 6.0f, -3.0f}, {10, 0.0f, 0.0f}, {15, 0.0f, 2.0f}, {20, 0.0f, 3.0f}};

BandwidthDiff diffsOf(int bandwidth) {
  for (const auto& d : kBandwidthDiffs)
    if (d.bandwidth == bandwidth) return d;
  return {bandwidth, 0.0f, 0.0f};
}

int clampIndex(int i) { return i < 0 ? 0 : i >= kTxTableEntries ? kTxTableEntries - 1 : i; }

// Entry 0 holds the word for MaxPower and each further entry is 1 dB lower. A fraction blends
// towards the entry 1 dB higher: with MaxPower 30 and power 27.25, i is 3 and x is 0.75 * entry 3
// + 0.25 * entry 2. Clamping keeps both indexes inside the table.
int wordFor(const tx_power_table& table, float power, const char* path) {
  int n = static_cast<int>(power);
  float f = power - static_cast<float>(n);
  int i = clampIndex(static_cast<int>(table.MaxPower - static_cast<float>(n)));
  if (f == 0.0f) return table.entries[static_cast<std::size_t>(i)].RegValue;
  Print_RF_LOG(kLogDebug, "[Get_tx_atten] float interpolation %s power\n", path);
  int higher = clampIndex(i - 1);
  float x = (1.0f - f) * static_cast<float>(table.entries[static_cast<std::size_t>(i)].RegValue) +
            f * static_cast<float>(table.entries[static_cast<std::size_t>(higher)].RegValue);
  int t = static_cast<int>(x);
  return x - static_cast<float>(t) >= 0.5f ? t + 1 : t;
}

}  // namespace

int roundHalfAway(double d) {
  int n = static_cast<int>(d);
  double frac = d - n;
  if (frac >= 0.5) return n + 1;
  if (frac <= -0.5) return n - 1;
  return n;
}

// Taking the index as unsigned turns a negative stored value into a large one, so the single
// comparison sends it to the -3 dB fallback too.
float Get_epa_offset(unsigned index) { return index < 8 ? kEpaOffsets[index] : -3.0f; }

// Boost 1 uses the configured limits alone, with a zero boost_max_power meaning the normal limit.
// Otherwise calFlag 1 looks up the record's band in the calibration header, so the band must be
// stored first.
int TVK_GET_Max_Power(int chip, int boost, int calFlag) {
  const rf_config& cfg = rf_infomation;
  if (boost == 1) {
    int m = cfg.boost_max_power != 0 ? cfg.boost_max_power : cfg.normal_max_power;
    rfSyslog("Max Power Check", "[INFO] Maximun Tx Power set to " + std::to_string(m) + " by Boost mechanism\n");
    return m;
  }
  CalSet roots = calRoots();
  chip_gain_table* record = chipRecord(chip);
  if (calFlag == 1 && roots.header && record != nullptr) {
    const cal_header& h = *roots.header;
    for (int i = 0; i < h.max_power_entry && i < kMaxBandEntries; ++i) {
      int power = -1;
      // Below version 2 one number packs band and power: 723 is band 7 with a limit of 23. From
      // version 2 the two stand in separate arrays at the same index.
      if (h.cal_version < 2 && h.max_power[static_cast<std::size_t>(i)] / 100 == record->band) {
        power = h.max_power[static_cast<std::size_t>(i)] % 100;
      } else if (h.cal_version >= 2 && h.max_band[static_cast<std::size_t>(i)] == record->band) {
        power = h.max_power[static_cast<std::size_t>(i)];
      }
      // A limit of 0 counts, since -1 marks an entry for another band. The first match decides,
      // and calibration can only lower the board's limit: with 24 configured, 23 gives 23 and 27
      // gives 24.
      if (power >= 0) return power < cfg.normal_max_power ? power : cfg.normal_max_power;
    }
    return cfg.normal_max_power;  // no entry for the band: the board's own limit
  }
  Print_RF_LOG(kLogDebug, "no cal file , max power reduce 3\n");
  return cfg.normal_max_power - 3;
}

std::pair<int, int> Get_tx_atten(int chip, float tx1, float tx2) {
  chip_gain_table* record = chipRecord(chip);
  if (record == nullptr || record->tx_gain_table.size() < 2) return {0, 0};
  const float max = record->tx_gain_table[0].MaxPower;
  Print_RF_LOG(kLogDebug, "[Get_tx_atten] tx1 power index = %d\n", static_cast<int>(max - static_cast<float>(static_cast<int>(tx1))));
  Print_RF_LOG(kLogDebug, "[Get_tx_atten] tx2 power index = %d\n", static_cast<int>(max - static_cast<float>(static_cast<int>(tx2))));
  tx_power_table t1 = record->tx_gain_table[0];
  tx_power_table t2 = record->tx_gain_table[1];
  t2.MaxPower = max;  // the path-1 table's maximum serves both paths
  return {wordFor(t1, tx1, "tx1"), wordFor(t2, tx2, "tx2")};
}

// The parameter is in hundredths, so 400 gives 4.0 register steps for each dB.
float Get_tx_power_slope(int chip, int path) {
  CalParam p = get_gain_table_parameter_t(chip, path);
  float slope = p.at(kTxSlope) / 100.0f;
  chip_gain_table* record = chipRecord(chip);
  Print_RF_LOG(kLogDebug, "Now use freq:%dkHz , tx power slope = %f\n", record ? static_cast<int>(record->tx_freq) : 0,
               static_cast<double>(slope));
  return slope;
}

std::pair<int, int> Get_tx_temperature_reg_offset(int chip, std::pair<int, int> words) {
  float s1 = Get_tx_power_slope(chip, 0);
  float s2 = Get_tx_power_slope(chip, 1);
  int t = get_temperature(0);
  if (t == kTemperatureReadFailed) return words;
  auto [o1, o2] = Get_TempPowerOffset(t, rf_infomation.comp_module_);
  return {words.first - roundHalfAway(static_cast<double>(s1 * o1)), words.second - roundHalfAway(static_cast<double>(s2 * o2))};
}

// A word has nine bits: 300 (0x12C) is written as 0x2C and 1. Clearing 0x07C first and setting its
// bit 6 last makes the chip take the finished words, not a new low byte with an old top bit.
void set_ADI_atten(int chip, int tx1, int tx2) {
  Ad9361WriteReg(chip, 0x07C, 0);
  Ad9361WriteReg(chip, 0x073, tx1 & 0xFF);
  Ad9361WriteReg(chip, 0x074, (tx1 >> 8) & 1);
  Ad9361WriteReg(chip, 0x075, tx2 & 0xFF);
  Ad9361WriteReg(chip, 0x076, (tx2 >> 8) & 1);
  Ad9361WriteReg(chip, 0x07C, 0x40);
}

int TVK_SET_Cal_Power_v2(int chip, float power, int bandwidth, int calFlag) {
  Print_RF_LOG(kLogInfo, "[TVK_SET_Cal_Power_v2] FUNCTION START !!\n");
  chip_gain_table* record = chipRecord(chip);
  if (record == nullptr || record->tx_gain_table.size() < 2 || record->Tx_compensate.size() < 2) {
    Print_RF_LOG(kLogError, "[TVK_SET_Cal_Power_v2] Cal_gain_table pointer is NULL\n");
    return 0;
  }
  Print_RF_LOG(kLogDebug, "[TVK_SET_Cal_Power_v2] Power boost On in Calibration mode.\n");
  int M = TVK_GET_Max_Power(chip, 1, calFlag);
  const tx_power_table& table = record->tx_gain_table[0];
  Print_RF_LOG(kLogDebug, "[TVK_SET_Cal_Power_v2] Request Power:%f, Max HW limit power :%f ,choose Max power = %d\n",
               static_cast<double>(power), static_cast<double>(table.MaxPower), M);
  float P = power;
  int result = 0;
  if (P > static_cast<float>(M)) {
    P = static_cast<float>(M);
    result = -1;
    Print_RF_LOG(kLogDebug, "[TVK_SET_Cal_Power_v2] Set Request power Fail. Set power to %f dBm.\n", static_cast<double>(P));
  } else if (P < table.MinPower) {
    P = static_cast<float>(static_cast<int>(table.MinPower));
    result = -2;
    Print_RF_LOG(kLogDebug, "[TVK_SET_Cal_Power_v2] Set Request power Fail. Set power to %f dBm.\n", static_cast<double>(P));
  } else if (P > table.MaxPower) {
    Print_RF_LOG(kLogDebug, "[TVK_SET_Cal_Power_v2] Set Request power Fail. Set power lower than affordable power.\n");
    return -3;
  }
  BandwidthDiff d = diffsOf(bandwidth);
  Print_RF_LOG(kLogDebug, "[TVK_SET_Cal_Power_v2] diff = %f\n", static_cast<double>(d.diff));
  Print_RF_LOG(kLogDebug, "[TVK_SET_Cal_Power_v2] diff2 = %f\n", static_cast<double>(d.diff2));
  float diff3 = Get_epa_offset(static_cast<unsigned>(record->epa));
  Print_RF_LOG(kLogDebug, "[TVK_SET_Cal_Power_v2] diff3 = %f\n", static_cast<double>(diff3));
  Print_RF_LOG(kLogDebug, "[TVK_SET_Cal_Power_v2] Cal_gain_table[fd].Tx_compensate[0] = %d\n", record->Tx_compensate[0]);
  Print_RF_LOG(kLogDebug, "[TVK_SET_Cal_Power_v2] Cal_gain_table[fd].Tx_compensate[1] = %d\n", record->Tx_compensate[1]);
  // Only a path marked 1 takes the bandwidth correction; the EPA offset applies to both. For 20
  // dBm at 20 MHz with EPA index 0, a marked path looks up 20 - 0 - 3 + 6 = 23 and an unmarked one
  // 26.
  float p1 = record->Tx_compensate[0] == 1 ? P - d.diff - d.diff2 - diff3 : P - diff3;
  float p2 = record->Tx_compensate[1] == 1 ? P - d.diff - d.diff2 - diff3 : P - diff3;
  auto words = Get_tx_atten(chip, p1, p2);
  Print_RF_LOG(kLogDebug, "[TVK_SET_Cal_Power_v2] tx1 reg = %d , tx2 reg = %d (table)\n", words.first, words.second);
  // The flag is read once, so the correction and the stored power below follow the same answer
  // even if another thread changes it meanwhile.
  bool valid = TVX_RF_TEMPERATURE_INVALID.load() == 0;
  if (valid) {
    words = Get_tx_temperature_reg_offset(chip, words);
    Print_RF_LOG(kLogDebug, "[TVK_SET_Cal_Power_v2] tx1 reg = %d , tx2 reg = %d (temperature)\n", words.first, words.second);
  }
  Print_RF_LOG(kLogDebug, "[TVK_SET_Cal_Power_v2] tx1 reg = %d , tx2 reg = %d (final)\n", words.first, words.second);
  set_ADI_atten(chip, words.first, words.second);
  Print_RF_LOG(kLogDebug, "[TVK_SET_Cal_Power_v2] TVX_RF_POWER_UPDATE for SOCKET mode\n");
  // P is stored after limiting but before the path corrections, so sending the stored value
  // through this function again does not correct it twice. While the temperature is flagged
  // invalid, the earlier value stays.
  if (valid) record->power = P;
  return result;
}

// Only the record changes; the new index takes effect at the next power request.
void set_chip_epa(int chip, int index) {
  chip_gain_table* record = chipRecord(chip);
  if (record == nullptr) {
    Print_RF_LOG(kLogError, "[set_chip_epa] Cal_gain_table is NULL\n");
    return;
  }
  Print_RF_LOG(kLogInfo, "[set_chip_epa] store the epa value = %d\n", index);
  record->epa = index;
}

int Get_chip_epa(int chip) {
  Print_RF_LOG(kLogInfo, "[Get_chip_epa] Get the stored epa value\n");
  chip_gain_table* record = chipRecord(chip);
  return record != nullptr ? record->epa : kNoChipEpa;
}

float Get_chip_power(int chip) {
  chip_gain_table* record = chipRecord(chip);
  return record != nullptr ? record->power : 0.0f;
}

void set_chip_Band(int chip, int band) {
  chip_gain_table* record = chipRecord(chip);
  if (record == nullptr) {
    Print_RF_LOG(kLogError, "[set_chip_Band] Cal_gain_table is NULL\n");
    return;
  }
  Print_RF_LOG(kLogInfo, "[set_chip_Band] Store the Band value\n");
  record->band = band;
}

void set_chip_Bandwidth(int chip, int bandwidth) {
  chip_gain_table* record = chipRecord(chip);
  if (record == nullptr) {
    Print_RF_LOG(kLogError, "[set_chip_Bandwidth] Cal_gain_table is NULL\n");
    return;
  }
  Print_RF_LOG(kLogInfo, "[set_chip_Bandwidth] Store the Bandwidth value\n");
  record->bandwidth = bandwidth;
}

int Get_chip_Bandwidth(int chip) {
  Print_RF_LOG(kLogInfo, "[Get_chip_Bandwidth] Get the stored Bandwidth value\n");
  chip_gain_table* record = chipRecord(chip);
  return record != nullptr ? record->bandwidth : 0;
}

}  // namespace radio
