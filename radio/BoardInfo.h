#pragma once
// Board information chosen at RF initialisation (model, band and version from the
// calibration header, looked up in the model database) and the receive temperature
// corrections of one path.

#include <memory>
#include <utility>

#include "radio/CalData.h"

namespace radio {

void Get_RF_Information();
std::shared_ptr<cal_header> Get_HW_Information();
// 1 when the chosen board has a temperature compensation table.
int Check_Temp_Compensate();
std::pair<float, float> Get_rx_temperature_gain_offset();
float Get_rx_temperature_lna_offset(int path, int lna);
float Get_rx_temperature_mix_offset(int path, int mix);

}  // namespace radio
