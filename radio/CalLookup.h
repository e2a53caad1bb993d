#pragma once
// Calibration at the present frequency: the points of the chip's band and bandwidth (the
// 10 MHz points when the bandwidth has none, with the antenna's compensate flag set), the
// two points that bracket the frequency, linear interpolation, and the tables built from it.
// One lookup serves the four kinds (transmit, receive, sniffer, receive compensation);
// each kind names its points, counts, frequency, flag and columns in a table.

#include <vector>

#include "radio/CalData.h"

namespace radio {

// A lookup's result: the selected points' columns and the bracket. Owned by the caller.
struct CalParam {
  int band = 0, bandwidth = 0, target = 0;
  int count = 0, lo = 0, hi = 0;
  float w = 0;
  std::vector<int> freq;
  std::vector<std::vector<int>> columns;  // [column][point]
  // (1 - w) x c[lo] + w x c[hi] of a column; 0 when no point was selected.
  float at(int column) const;
};
using tx_cal_param = CalParam;
using rx_cal_param = CalParam;
using rx_comp_param = CalParam;

// Columns of each kind.
enum TxColumn { kTxTemp, kTxPower, kTxSlope, kTxReg };
enum RxColumn { kRxTemp, kRxGainCal };
enum CompColumn { kLna3, kLna14, kLna17, kLna21, kMix0, kMix3, kMix9, kMix21 };

// Number of the first counted points of antenna a in band record i with bandwidth B, or -1
// (with the one-time log lines) when there are none.
int Check_Tx_Cal_Data(const std::vector<cal_band_info>& bands, const cal_header& header, int a, int i, int B);
int Check_Rx_Cal_Data(const std::vector<cal_band_info>& bands, const cal_header& header, int a, int i, int B);
int Check_Snf_Cal_Data(const std::vector<cal_band_info>& bands, const cal_header& header, int a, int i, int B);

// Lookups for chip c, antenna a over the current calibration roots; a CalParam with count 0
// when there is no calibration or no point.
CalParam get_gain_table_parameter_t(int c, int a);
CalParam get_gain_table_parameter_r(int c, int a);
CalParam get_gain_table_parameter_s(int c, int a);
CalParam get_gain_comp_parameter(int c, int a);

// Table builders: 1, or -1 (no chip record, no calibration point, or a table power above
// 30 dBm).
int update_tx_gain_table_v2(int c, int a, const CalParam& p);
int update_rx_gain_table_v2(int c, int a, const CalParam& p);
int update_snf_gain_table_v2(int c, int a, const CalParam& p);
void Set_Gain_table_range();
// Rebuild the transmit or receive tables of every antenna of chip c for its frequency.
void update_rx_gain_table(int c);
void update_tx_power_table(int c);

// Calibration temperature of a path, degrees (0 without calibration).
int Get_Cal_temperature_tx(int c, int a);
int Get_Cal_temperature_rx(int c, int a);

// Rounding of the transmit table: positive steps truncated, negative ones to the nearest
// with halves away from zero.
int txStepOf(double d);

}  // namespace radio
