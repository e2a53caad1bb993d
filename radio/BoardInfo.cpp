/*
 * Chooses the RF configuration for the board named in the calibration header and serves receive
 * temperature corrections from it. Get_RF_Information needs a calibration load to have published a
 * header first; it fills rf_infomation, whose comp_module_ the correction functions then use. Each
 * correction reads the sensor afresh and is zero when that reading fails.
 */
#include "radio/BoardInfo.h"

#include <cstdio>
#include <cstring>

#include "radio/ModelDb.h"
#include "radio/RfLog.h"
#include "radio/TempComp.h"

namespace radio {
namespace {

// The RF sensor, or a reading the corrections treat as "no correction" when it fails.
bool rfTemperature(int& t) {
  t = get_temperature(0);
  return t != kTemperatureReadFailed;
}

}  // namespace

void Get_RF_Information() {
  Print_RF_LOG(kLogInfo, "[Get_RF_Information] Get RF_Information start !!\n");
  char work[100] = {};
  char name[100] = {};
  int band = 0, version = 0;
  // This copy shares ownership of the header, so its strings stay valid here even if another load
  // publishes new roots.
  CalSet roots = calRoots();
  if (roots.header && roots.header->model_state) {
    std::snprintf(work, sizeof(work), "%s", roots.header->model_state->c_str());
    band = Get_Band_indicator(work);
    Get_model_name(work, name);
  } else {
    // The lookup below still runs, with an empty name and band 0.
    Print_RF_LOG(kLogError, "[Get_RF_Information] Header Model_name missing\n");
  }
  if (roots.header && roots.header->hardware_ver) {
    std::memset(work, 0, sizeof(work));
    std::snprintf(work, sizeof(work), "%s", roots.header->hardware_ver->c_str());
    version = Get_HW_version(work);
  } else {
    Print_RF_LOG(kLogError, "[Get_RF_Information] Header Model_ver missing\n");
  }
  create_KOVRAL_model_info();
  Get_rf_configuration(name, band, version, &rf_infomation);
  // Only the file's existence in the working directory counts: when it opens, the configuration is
  // not shown.
  if (FILE* result = std::fopen("result.txt", "r")) {
    std::fclose(result);
  } else {
    show_rf_configuration(rf_infomation);
  }
}

std::shared_ptr<cal_header> Get_HW_Information() { return calRoots().header; }

int Check_Temp_Compensate() { return rf_infomation.comp_module_.count != 0 ? 1 : 0; }

std::pair<float, float> Get_rx_temperature_gain_offset() {
  int t;
  if (!rfTemperature(t)) return {0.0f, 0.0f};
  return Get_TempGainCalOffset(t, rf_infomation.comp_module_);
}

float Get_rx_temperature_lna_offset(int path, int lna) {
  int t;
  if (!rfTemperature(t)) return 0.0f;
  auto both = Get_TempLnaOffset(t, rf_infomation.comp_module_, lna);
  // Path 0 takes the first value and every other path number the second.
  return path == 0 ? both.first : both.second;
}

float Get_rx_temperature_mix_offset(int path, int mix) {
  int t;
  if (!rfTemperature(t)) return 0.0f;
  auto both = Get_TempMixOffset(t, rf_infomation.comp_module_, mix);
  return path == 0 ? both.first : both.second;
}

}  // namespace radio
