#pragma once
// The RF configuration file: lines "key=value" with eleven keys, checked in a fixed order
// with one message per failed check, and rewritten in normalised form after a successful
// calibration read.

#include <string>

#include "radio/RfParams.h"

namespace radio {

struct tvx_config {
  int band = 0;
  int bandwidth = 0;
  std::string syncby;
  int duplex_mode = 0;
  int dlearfcn = 0;
  int ulearfcn = 0;
  int epa_idx = 0;
  int rspower = 0;
  int rxgain = 0;
  int txoffset_shift = 0;
  int rxoffset_shift = 0;
};

// Reads the file at `path` (a real path) into `out` and raises the key marks; a file that
// cannot be opened (or is a link) only sets the missing-file mark.
void Get_initial_params(const std::string& path, tvx_config& out);
// 1 when the file exists, holds every key and passes every check, else 0. Fills `params`
// and `state` from the file and writes the messages into `reply`.
int TVX_RF_Config_Vaild_Check(const std::string& path, rf_params& params, ServiceState& state, std::string& reply);
// Rewrites the file in normalised form (through a temporary file and a rename); silently
// skipped when it cannot be written.
void Recovery_TVX_RF_Config(const std::string& path, const rf_params& params, const ServiceState& state, int dacValue);
// Clears the key marks.
void clearKeyMarks();
// The key marks (count per key in table order; tests).
int keyMark(int index);

// Decimal reading of the file: blanks, sign, digits; 0 without digits; clamped to int.
int readDecimal(const char* text);

}  // namespace radio
