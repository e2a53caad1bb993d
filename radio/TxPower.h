#pragma once
// Transmit power: limits, bandwidth and EPA corrections per path, power to attenuation
// through the calibrated tables, temperature correction and the attenuation registers.
// Also the chip record's setters and getters.

#include <utility>

namespace radio {

// 0 applied; -1 above the maximum (maximum applied); -2 below the table (minimum applied);
// -3 above the table (nothing applied). Without chip records: an ERROR line and 0.
int TVK_SET_Cal_Power_v2(int chip, float power, int bandwidth, int calFlag);
int TVK_GET_Max_Power(int chip, int boost, int calFlag);
std::pair<int, int> Get_tx_atten(int chip, float tx1, float tx2);
float Get_tx_power_slope(int chip, int path);
std::pair<int, int> Get_tx_temperature_reg_offset(int chip, std::pair<int, int> words);
void set_ADI_atten(int chip, int tx1, int tx2);
float Get_epa_offset(unsigned index);

void set_chip_epa(int chip, int index);
// The stored EPA index (4, offset 0 dB, without chip records).
int Get_chip_epa(int chip);
// The stored power (0 without chip records).
float Get_chip_power(int chip);
void set_chip_Band(int chip, int band);
void set_chip_Bandwidth(int chip, int bandwidth);
// The stored bandwidth (0 without chip records).
int Get_chip_Bandwidth(int chip);

// Rounding half away from zero used by the temperature correction of the words.
int roundHalfAway(double d);

}  // namespace radio
