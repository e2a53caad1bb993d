#pragma once
// The control service's parameters and state, kept between requests.

#include <memory>
#include <string>

#include "radio/CalData.h"

namespace radio {

struct rf_params {
  int band = 0;
  int bandwidth = 0;
  int dlearfcn = 0;
  int ulearfcn = 0;
  int dl_freq = 0;
  int ul_freq = 0;
  float tx_power = 0;
  float rspower = 0;
  int rxgain = 0;
  int dacoffset = 0;
  int epaidx = 0;
};

struct ServiceState {
  int rf_init_done = 0;
  int cal_data_ok = 0;
  int tdd_mode = 0;
  int sync_source = 0;
  int tx_offset_shift = 0;
  int rx_offset_shift = 0;
  std::shared_ptr<cal_header> board_header;
};

}  // namespace radio
