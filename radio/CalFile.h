#pragma once
// The binary calibration file: level-1 items (tag 1, length 2, content), level-2 items
// (tag 1, length 2), level-3 items (tag 1, length 1), big-endian two's-complement numbers
// of 0..4 bytes, and a 4-byte CRC-32 (initial value 1) of everything before it.
// The decoder checks every length against its enclosing item and every index against the
// records it fills: a file that would need anything outside them is refused as a whole.

#include <cstdint>
#include <string>
#include <vector>

#include "radio/CalData.h"

namespace radio {

inline constexpr char kCalFileName[] = "rfd_example_calfile.bin";

// Set to 1 by a successful load, 0 by a failed one.
extern int Cal_file_loaded;

// Decodes `bytes` (items and CRC) into a new CalSet: the level-1 walk (Level1_Decoder)
// hands the header item to the level-2 walk (Level2_Decoder), the transmit item creates the
// band and chip records from the header (create_container), and every per-antenna block goes
// to the level-3 walk (Level3_Decoder). 1 on success, -1 when the CRC does not
// match or the content is malformed (`why` says what). Nothing global changes.
int decodeCalibration(const std::vector<std::uint8_t>& bytes, CalSet& out, std::string* why = nullptr);

// Encodes a calibration (header fields, band lists and the points of every band and
// antenna 0..1) in the written order, CRC appended. Counts are taken from the points.
std::vector<std::uint8_t> encodeCalibration(const cal_header& header, const std::vector<cal_band_info>& bands);

// Loads `bytes` as the calibration (READ_BIN_FILE over bytes kept in memory): on success
// publishes the new roots and answers 1; on failure builds the header from the boot
// environment (model_name_rf, model_ver_rf; defaults "KOVRAL-101_RF_SB3_ADI", "V00",
// dac_value 35000), publishes it beside the previous band and chip records and answers -1.
// `present` false: no calibration data at all (the "read failed" lines are printed).
int loadCalibration(const std::vector<std::uint8_t>& bytes, bool present);

// The specified file interface: reads "rfd_example_calfile.bin" of the working directory.
int READ_BIN_FILE();
// Reads and decodes the file into `out` (nothing global changes): 1, or -1 when the file
// cannot be opened (with the two "read failed" lines) or does not decode.
int Get_bin_caldata(CalSet& out);
int read_binary_file(std::vector<std::uint8_t>& buffer);

}  // namespace radio
