#pragma once
// Radio board EEPROM images from a readable calibration description, for the simulator,
// the tests and the EEPROM tool. The description is text, one statement a line ('#' starts
// a comment):
//
//   model=KOVRAL-101_RF_SB40_ADI      board model text
//   hardware=V00                      hardware version text
//   dac=35000  version=2  chips=1  antennas=2  vswr_pairs=0  pwm=0,0
//   band 40 maxpower=24               a band entry (points below belong to it)
//   tx ant=0 bw=20 temp=25 freq=235000 power=230 reg=100 slope=400
//   rx ant=0 bw=20 temp=25 freq=235000 gaincal=0 lna=0,0,0,0 mix=0,0,0,0
//   snf ...                           sniffer point, same fields as rx (version 3)
//
// Frequencies in 10 kHz, powers in 0.1 dBm, gains in 0.01 dB (the calibration units).

#include <cstdint>
#include <string>
#include <vector>

#include "radio/CalData.h"

namespace Sim {

struct CalDescription {
  radio::cal_header header;
  std::vector<radio::cal_band_info> bands;
};

// Parses a description; false with `error` ("line 3: ...") on a statement it cannot read.
bool parseCalDescription(const std::string& text, CalDescription& out, std::string& error);
// The calibration file bytes of a description.
std::vector<std::uint8_t> calibrationFile(const CalDescription& description);
// An 8 KiB EEPROM image holding the calibration as record type 1.
std::vector<std::uint8_t> calibrationEeprom(const CalDescription& description);

}  // namespace Sim
