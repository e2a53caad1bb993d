#include "radio/TempComp.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/common/Thread.h"
#include "radio/CalData.h"
#include "radio/CalFile.h"
#include "radio/CalLookup.h"
#include "radio/I2cDevices.h"
#include "radio/RfLog.h"
#include "radio/RfSeams.h"
#include "radio/TxPower.h"

namespace radio {

int Cal_temp_tx1 = 0, Cal_temp_tx2 = 0, Cal_temp_rx1 = 0, Cal_temp_rx2 = 0;
std::atomic<int> TVX_RF_TEMPERATURE_INVALID{0};

namespace {

// Whether each path has a calibration temperature (a point was found); 0 degrees is a
// temperature like any other.
bool gTxTempValid[2] = {false, false};
bool gRxTempValid[2] = {false, false};

constexpr char kTempCheck[] = "Temperature Check";

float curveAt(const comp_module& m, const float* a, float x) {
  auto [lo, hi] = Section_select(m.temperature.data(), m.count, static_cast<int>(x));
  if (lo == hi) return a[lo];
  auto tlo = static_cast<float>(m.temperature[static_cast<std::size_t>(lo)]);
  auto thi = static_cast<float>(m.temperature[static_cast<std::size_t>(hi)]);
  return a[lo] + (x - tlo) * (a[hi] - a[lo]) / (thi - tlo);
}

// Correction of one curve: the curve less its value at the zero point, evaluated at t.
float correction(const comp_module& m, int array, int zeroPoint, int t, float* now) {
  const float* a = m.curve[static_cast<std::size_t>(array)].data();
  float z = curveAt(m, a, static_cast<float>(zeroPoint));
  for (int j = 0; j < m.count; ++j) now[j] = a[j] - z;
  return curveAt(m, now, static_cast<float>(t));
}

void logCurve(const char* title, const float* values, int n) {
  Print_RF_LOG(kLogNone, "%s", title);
  for (int j = 0; j < n; ++j) Print_RF_LOG(kLogNone, "%f ", static_cast<double>(values[j]));
  Print_RF_LOG(kLogNone, "\n");
}

// The common steps of the four corrections: arrays a1/a2 (path 1/2), zero points of the
// given paths. The function's name is logged once a correction is known to apply (no table,
// no calibration temperature or no curve for the stage: nothing beyond the calibration
// temperatures); the transmit correction also logs the temperature and its tables.
std::pair<float, float> pathCorrections(const comp_module& m, int t, int a1, int a2, bool transmit, const char* name) {
  if (m.count <= 0 || m.count > kCompPoints) return {0.0f, 0.0f};
  update_Cal_temp();
  const bool* valid = transmit ? gTxTempValid : gRxTempValid;
  if (!valid[0] || !valid[1] || a1 < 0 || a2 < 0) return {0.0f, 0.0f};
  if (transmit) Print_RF_LOG(kLogDebug, "now_temp = %d\n", t);
  Print_RF_LOG(kLogDebug, "RUN %s\n", name);
  int z1 = transmit ? Cal_temp_tx1 : Cal_temp_rx1;
  int z2 = transmit ? Cal_temp_tx2 : Cal_temp_rx2;
  float now1[kCompPoints], now2[kCompPoints];
  float c1 = correction(m, a1, z1, t, now1);
  if (transmit) logCurve("tx1 table: Now_TempCompValue1 = ", now1, m.count);
  float c2 = correction(m, a2, z2, t, now2);
  if (transmit) logCurve("tx2 table: Now_TempCompValue2 = ", now2, m.count);
  return {c1, c2};
}

class Monitor {
 public:
  // 0, or the system's reason when the thread is not running and could not be made (the
  // next arming tries again).
  int arm(int reference) {
    std::lock_guard<std::mutex> lock(mutex_);
    reference_ = reference;
    if (!thread_.joinable()) {
      if (const int refused = thread_.start([this] { run(); }); refused != 0) return refused;
    }
    wake_.notify_all();
    return 0;
  }
  void setPeriod(long ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    periodMs_ = ms;
    wake_.notify_all();
  }
  long passes() const { return passes_.load(); }
  void passNow() { pass(); }
  ~Monitor() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      lock.unlock();
      pass();
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(periodMs_));
    }
  }

  void pass() {
    std::lock_guard<std::mutex> op(rfOperationLock());
    auto text = runFirstLine("/bin/fprintenv", {"TEMP_UPDATE_THRESHOLD", "-r"}, 100);
    if (text) threshold_ = std::atoi(text->c_str());
    if (threshold_ < 0 || threshold_ > 30) threshold_ = 5;
    int t = get_temperature(0);
    float penalty = 0.0f;
    bool readOk = t != kTemperatureReadFailed;
    if (readOk && t >= -35 && t <= 85) {
      TVX_RF_TEMPERATURE_INVALID.store(0);
    } else {
      TVX_RF_TEMPERATURE_INVALID.store(1);
      penalty = 10.0f;
      rfSyslog(kTempCheck, readOk ? "[ERROR] Illgal temperature value from temperature sensor = " + std::to_string(t) +
                                        " , Invoke PA protect mechanism..."
                                  : std::string("[ERROR] Temperature sensor read failed , Invoke PA protect mechanism..."));
    }
    int reference;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reference = reference_;
    }
    bool moved = readOk && std::abs(t - reference) >= threshold_;
    if (moved) {
      rfSyslog(kTempCheck, "[Info] Temperature increase from " + std::to_string(reference) + " to " + std::to_string(t) +
                               " degree, run Temperature compensate\n");
      std::lock_guard<std::mutex> lock(mutex_);
      reference_ = t;
    }
    if (moved || !readOk) {
      Print_RF_LOG(kLogInfo, "[Monitor_TempComp_Condition] Set Tx power\n");
      (void)TVK_SET_Cal_Power_v2(0, Get_chip_power(0) - penalty, Get_chip_Bandwidth(0), Cal_file_loaded);
    }
    passes_.fetch_add(1);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  GBL::Thread thread_;
  int reference_ = 0;
  int threshold_ = 2;
  long periodMs_ = 30000;
  bool stop_ = false;
  std::atomic<long> passes_{0};
};

Monitor& monitor() {
  static Monitor* m = new Monitor;  // lives to process exit; never joined at exit
  return *m;
}

}  // namespace

std::mutex& rfOperationLock() {
  static std::mutex lock;
  return lock;
}

int get_temperature(int sensor) {
  int degrees = 0;
  return readTemperature(sensor, degrees) ? degrees : kTemperatureReadFailed;
}

std::pair<int, int> Section_select(const std::int32_t* points, int count, int t) {
  if (count <= 0 || t < points[0]) return {0, 0};
  if (t >= points[count - 1]) return {count - 1, count - 1};
  for (int i = 0; i + 1 < count; ++i)
    if (points[i] <= t && t < points[i + 1]) return {i, i + 1};
  return {0, 0};
}

void update_Cal_temp() {
  for (int a = 0; a < 2; ++a) {
    CalParam tx = get_gain_table_parameter_t(0, a);
    CalParam rx = get_gain_table_parameter_r(0, a);
    gTxTempValid[a] = tx.count > 0;
    gRxTempValid[a] = rx.count > 0;
    (a == 0 ? Cal_temp_tx1 : Cal_temp_tx2) = static_cast<int>(tx.at(kTxTemp));
    (a == 0 ? Cal_temp_rx1 : Cal_temp_rx2) = static_cast<int>(rx.at(kRxTemp));
  }
  Print_RF_LOG(kLogDebug, "Cal_temp_tx1:%d Cal_temp_tx2:%d\n", Cal_temp_tx1, Cal_temp_tx2);
  Print_RF_LOG(kLogDebug, "Cal_temp_rx1:%d Cal_temp_rx2:%d\n", Cal_temp_rx1, Cal_temp_rx2);
}

std::pair<float, float> Get_TempPowerOffset(int t, comp_module table) {
  return pathCorrections(table, t, 0, 8, true, "Get_TempPowerOffset");
}

std::pair<float, float> Get_TempGainCalOffset(int t, comp_module table) {
  return pathCorrections(table, t, 1, 9, false, "Get_TempGainCalOffset");
}

std::pair<float, float> Get_TempLnaOffset(int t, comp_module table, int lna) {
  int a = lna == 3 ? 2 : lna == 14 ? 3 : lna == 17 ? 4 : -1;
  return pathCorrections(table, t, a, a < 0 ? -1 : a + 8, false, "Get_TempLnaOffset");
}

std::pair<float, float> Get_TempMixOffset(int t, comp_module table, int mix) {
  int a = mix == 0 ? 5 : mix == 3 ? 6 : mix == 9 ? 7 : -1;
  return pathCorrections(table, t, a, a < 0 ? -1 : a + 8, false, "Get_TempMixOffset");
}

bool Monitor_TempComp_Condition(int reference) {
  const int refused = monitor().arm(reference);
  if (refused == 0) return true;
  const std::string reason = std::strerror(refused);
  Print_RF_LOG(kLogError, "[Monitor_TempComp_Condition] no thread for the monitor (%s): no temperature compensation\n",
               reason.c_str());
  rfSyslog(kTempCheck, "[ERROR] Temperature monitor not started (" + reason +
                           ") , no temperature compensation nor PA protect mechanism");
  return false;
}
void setMonitorPeriodMs(long periodMs) { monitor().setPeriod(periodMs); }
long monitorPasses() { return monitor().passes(); }
void runMonitorPassNow() { monitor().passNow(); }

}  // namespace radio
