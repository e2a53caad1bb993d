#pragma once
// Small chip operations of the control commands: RSSI, receive gain index, clock DAC,
// PA and path switch.

#include <string>

namespace radio {

// Measures both receivers, prints and writes "/tmp/rssi.txt"; answers the line it wrote
// ("RSSI:-%.2f,-%.2f\n" and the -INF forms).
std::string TVK_GET_RSSI_v2(int chip, int compensate);
void TVK_SET_Gain_Index(int chip, int index);
void Tvk_Set_Clock();
void TVK_PA_switch_v2(int chip, int mode);

}  // namespace radio
