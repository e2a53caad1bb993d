#pragma once
// The calibration EEPROM's newest record in use: exported to the boot environment (the
// EEPROM tool's "lod"), loaded into the RF driver's calibration record (transmit-power
// command), and the EEPROM tool itself. Console code.

#include "application/stacks/cavium/dsploader/EepromStore.h"

// The RF driver's calibration record.
struct ADI_CAL_DATA_t {
  double tx_slope_prim;
  double tx_offset_prim;
  double tx_slope_sec;
  double tx_offset_sec;
  double reserved;  // not filled by the loader
  double rssi_slope_prim;
  double rssi_offset_prim;
  double rssi_slope_sec;
  double rssi_offset_sec;
};

// Writes the newest record into sixteen boot-environment variables through fsetenv, each
// under the name its reader uses (see the table in EepromCal.cpp). Erased texts are skipped
// with "EEPROM data error". 0; -1 when a read fails or the EEPROM holds no record ("no
// available record", nothing written).
int load_eeprom_to_flash(eeprom* e);
// Fills the eight slopes and offsets of `cal` from the newest record, opening and closing a
// handle of its own. 0; -1 when there is no record (cal untouched), the device cannot be
// opened or a read fails.
int load_eeprom_cal_data(ADI_CAL_DATA_t* cal);
// Sets a port's transmit power from the calibration: attenuation = slope * power + offset,
// logged to "eepromdebuglog.txt". 0 when set; 1 for a bad port or an attenuation outside
// 5..40 (without a record slopes and offsets are 0: attenuation 0).
int cn_txpwr_set(const char* port, const char* power);

// Results of the EEPROM tool and its dialogues.
inline constexpr int kEepromToolBack = 0;    // the operator went back ("b", or the end of input)
inline constexpr int kEepromToolQuit = 1;    // the operator quit ("q"): the caller ends its program
inline constexpr int kEepromToolFailed = -1; // the device could not be opened or a transfer failed

// The interactive tool on "/dev/i2c-0" at 0x51; see the results above.
int eeprom_tool_run();
void menu_main();
void menu_record_edit_ver_one();
void menu_record_read_ver_one();
// The dialogues: 0 back (or a record version other than 1), -1 no such or no free record,
// kEepromToolQuit after "q" (the device is closed), -2 after a failed transfer.
int read_record(eeprom* e);
int edit_record(eeprom* e);
int append_record(eeprom* e);
// Prints every field after the version of the record at *recordAddr. 0 or -1.
int disp_rec_ver_one(eeprom* e, int* recordAddr);
