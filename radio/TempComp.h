#pragma once
// Temperature sensing and compensation: sensor reads, the calibration temperatures of the
// four paths, the corrections from the board's compensation table, and the monitor thread
// that re-applies the transmit power when the temperature moves.

#include <atomic>
#include <mutex>
#include <utility>

#include "radio/ModelDb.h"

namespace radio {

// get_temperature's answer when the sensor could not be read.
inline constexpr int kTemperatureReadFailed = -1000;

extern int Cal_temp_tx1, Cal_temp_tx2, Cal_temp_rx1, Cal_temp_rx2;
extern std::atomic<int> TVX_RF_TEMPERATURE_INVALID;

// One lock for a whole RF operation: each control request and each monitor pass holds it,
// so their register sequences and record updates never interleave.
std::mutex& rfOperationLock();

// Degrees of sensor 0 (RF, 0x49) or any other (baseband, 0x48); kTemperatureReadFailed
// when the bus or the read fails (the process goes on).
int get_temperature(int sensor);
// The bracketing point indices of t over count ascending points.
std::pair<int, int> Section_select(const std::int32_t* points, int count, int t);
// Refreshes the four calibration temperatures (and whether each path has one).
void update_Cal_temp();

// Corrections in dB for path 1 and path 2 at temperature t; (0, 0) without table or
// without calibration temperature, and for stage values without a curve.
std::pair<float, float> Get_TempPowerOffset(int t, comp_module table);
std::pair<float, float> Get_TempGainCalOffset(int t, comp_module table);
std::pair<float, float> Get_TempLnaOffset(int t, comp_module table, int lna);
std::pair<float, float> Get_TempMixOffset(int t, comp_module table, int mix);

// The monitor: one thread for the process. Arming starts it (first time) or gives the
// running one the new reference; the first pass runs at once, then one every period. False
// when the system could not make the thread: said in the operation log and the system log
// (identity "Temperature Check"); the next arming tries again.
bool Monitor_TempComp_Condition(int reference);
// Period between passes in milliseconds (30000; the simulator shortens it).
void setMonitorPeriodMs(long periodMs);
// Passes completed since start (tests).
long monitorPasses();
// Runs one monitor pass now, from the caller's thread (the simulator's trigger).
void runMonitorPassNow();

}  // namespace radio
