#pragma once
// Receive gain tables: per antenna 72 rows (total gain 0..71 dB) of LNA, mixer, LPF and TIA
// gains in which the LPF or the mixer absorbs the calibrated stage errors, built by an
// upward and a downward pass over built-in segment lists; a row is applied by writing it
// into a spare row of the chip's gain table.

#include <array>
#include <vector>

namespace radio {

inline constexpr int kOpen = -999;  // a segment field the record leaves open

struct rx_table_conf {
  int Total_Gain, Lna, Mix, Lpf, Tia, Dym, stop, shift_cfg;
};

struct RxGainRow {
  int Total_gain, LNA, Mix, LPF, TIA;
  float Fractional_offs;
};
using RxGainRows = std::array<RxGainRow, 72>;

extern const rx_table_conf rx_up_cfg[4];
extern const rx_table_conf rx_down_cfg[7];
extern int table_upper_bound, table_lower_bound;

void Rx_Gain_Table_Generator(int antennas);
rx_table_conf Establish_Rx_Up_Table(rx_table_conf r, int antenna);
rx_table_conf Establish_Rx_Down_Table(rx_table_conf r, int antenna);
float Get_LNA_offset(int lna, int antenna);
float Get_MIX_offset(int mix, int antenna);
void Set_ADI_Rx_Gain_compose(int chip, int antenna, int row);
int CHECK_DC_CAL(int chip, int row, int lna, int mix, int tia);
void TVK_SET_Cal_Gain_v3(int chip, int gain);
int Get_Use_Gain_idx(int antenna);
// One line of the upward / downward generation log ("no memory" on standard output while
// the log is not open).
void Get_Establish_Rx_Up_Table_Log(int total, int lna, int mix, int lpf, int tia, float gainCal, float lnaOffs, float mixOffs,
                                    float fraction, float fractionalOffs);
void Get_Establish_Rx_Down_Table_Log(int total, int lna, int mix, int lpf, int tia, float gainCal, float lnaOffs,
                                     float mixOffs, float fraction, float fractionalOffs);
// The generated tables (null before the first generation).
std::vector<RxGainRows>* Get_Compensated_Table();

// The rounding of the passes: truncation, plus one when the rest is above 0.5.
int passRound(float x);

}  // namespace radio
