#pragma once
// The calibration data model: the calibration header, one calibration record per band and
// one chip record per AD9361 chip. A load builds a new CalSet and publishes it as the
// process-wide roots; readers take a shared copy of the roots, so a reader that holds an
// older set keeps valid memory after a new load.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace radio {

inline constexpr int kMaxBandEntries = 5;   // header lists
inline constexpr int kMaxCountBands = 30;   // count tables [band][antenna]
inline constexpr int kMaxCountAnts = 30;
inline constexpr int kMaxFileAnts = 2;      // the binary form carries antennas 0 and 1
inline constexpr int kTxTableEntries = 61;  // 30 .. -30 dBm
inline constexpr int kRxTableEntries = 72;  // 71 .. 0 dB

struct tx_cal_point {
  int Temp = -1, Freq = -1, Power = -1, Reg = -1, Slope = -1, Bandwidth = 0;
};

struct rx_cal_point {
  int Temp = -2, Freq = -2, GainCal = -2, LNA_3 = -2, LNA_14 = -2, LNA_17 = -2, LNA_21 = -2, Mix_0 = -2, Mix_3 = -2,
      Mix_9 = -2, Mix_21 = -2, Bandwidth = 0;
};

struct vswr_cal {
  std::vector<int> Frequency;
  std::vector<std::vector<int>> vswr_power;  // [point][pair]
  std::vector<std::vector<int>> vswr_ADC;
};

using CountTable = std::array<std::array<int, kMaxCountAnts>, kMaxCountBands>;

struct cal_header {
  std::optional<std::string> model_state;
  int pwmreg_low = 0;
  int pwmreg_high = 0;
  int dac_value = 0;
  int cal_version = 0;
  int max_power_entry = 1;
  std::array<std::uint16_t, kMaxBandEntries> max_power{};
  std::array<std::uint16_t, kMaxBandEntries> max_band{};
  std::optional<std::string> hardware_ver;
  int ant_num = 2;
  int chip_num = 0;
  int vswr_pair = 0;
  // Point counts per band and antenna, as announced by the header (decode only).
  CountTable tx_count{}, rx_count{}, vswr_count{}, snf_count{};
  int max_power_seen = 0, max_band_seen = 0;  // list positions filled so far
};

// The band key of header list entry i (Part of the header contract: max_power / 100 for
// version 1, max_band from version 2).
int bandKey(const cal_header& header, int entry);

struct cal_band_info {
  int band = 0;
  std::vector<std::vector<tx_cal_point>> tx_caldata;  // [antenna][point], rows of equal capacity
  std::vector<std::vector<rx_cal_point>> rx_caldata;
  std::vector<std::vector<rx_cal_point>> snf_caldata;
  std::vector<int> tx_entry, rx_entry, snf_entry, vswr_entry;
  std::vector<vswr_cal> vswr_data;
};

struct TxPowerEntry {
  float RequestPower = 0, ActualPower = 0;
  int RegValue = 0;
  float Offset = 0;
};
struct tx_power_table {
  float MinPower = 0, MaxPower = 0;
  std::array<TxPowerEntry, kTxTableEntries> entries{};
};
struct RxGainEntry {
  float RealGain = 0, AdiSetGain = 0;
  int Register = 0;
  float CalGain = 0;
};
struct rx_cal_table {
  float MinGain = 0, MaxGain = 0;
  std::array<RxGainEntry, kRxTableEntries> entries{};
};

struct chip_gain_table {
  int index = 0;
  int band = 0;
  int bandwidth = 0;
  float power = 0;
  int epa = 0;
  std::uint32_t tx_freq = 0;
  std::uint32_t rx_freq = 0;
  std::vector<tx_power_table> tx_gain_table;  // per antenna
  std::vector<rx_cal_table> rx_gain_table;
  std::vector<rx_cal_table> snf_gain_table;
  std::vector<int> Tx_compensate, Rx_compensate, Snf_compensate;
};

// One load's structures. `bands` and `chips` are empty when the load created no records.
struct CalSet {
  std::shared_ptr<cal_header> header;
  std::shared_ptr<std::vector<cal_band_info>> bands;
  std::shared_ptr<std::vector<chip_gain_table>> chips;
};

// The process-wide roots (cal_header_data, Cal_inf, Cal_gain_table): null members until a
// load sets them. Thread-safe snapshot and publish.
CalSet calRoots();
void publishCalRoots(const CalSet& roots);
// The chip record `chip` of the current roots, or null.
chip_gain_table* chipRecord(int chip);
// Clears the roots (tests).
void resetCalRoots();

// The largest of n values, never below 0. This function can't fail.
int max_element_num(const int* values, int n);
// Point arrays with `rows` rows of `cols` points, unfilled values as the model marks them
// (-1 for transmit points, -2 for receive points, Bandwidth 0).
std::vector<std::vector<tx_cal_point>> allocte_2D_Tx_Caldata(int rows, int cols);
std::vector<std::vector<rx_cal_point>> allocte_2D_Rx_Caldata(int rows, int cols);
std::vector<std::vector<int>> allocte_2D_int_array(int rows, int cols, int fill);

}  // namespace radio
