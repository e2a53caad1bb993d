#pragma once
// The RF maintenance menu: the RF driver's main menu read word by word from the console.
//  - an option of the driver's entry ("if", "d", "u", "a", "g", "dac", "dax", ...) takes its
//    values as the operator's next words and runs as rfic_drv_io would run it;
//  - the prompting operations (SPI slave, soft reset, SPI read/write, GPIO, the PWM submenu,
//    RSSI measure and calibrations, reference-clock calibration) ask for what they need;
//  - "e" opens the EEPROM tool and "pwm" the PWM submenu ("b" comes back, "q" halts: the
//    program ends with exit status 1);
//  - "q" or the end of input leaves.
// Console code over the seams of DspSeams.h; no exit.

inline constexpr int kRfMenuQuit = 0;    // the operator left the menu
inline constexpr int kRfMenuHalted = 1;  // the operator quit the EEPROM tool or the PWM submenu

int rf_maintenance_menu_run();

// The maintenance program's entry: "rfmaint" runs the RF menu, "rfmaint eeprom" the EEPROM
// tool alone. Exit code 0; 1 after "q" in the EEPROM tool or the PWM submenu, or when the
// EEPROM tool failed; 2 for a usage error.
int rfMaintenanceMain(int argc, char** argv);
