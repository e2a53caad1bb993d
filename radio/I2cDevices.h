#pragma once
// The board's I2C devices: the radio board EEPROM (bus 0, 0x54, fall-back 0x51), the
// baseband board EEPROM (bus 0, 0x53), the DAC8571 of the reference oscillator (bus 1, 0x4E)
// and the two temperature sensors (bus 0, 0x49 RF, 0x48 baseband). Every operation opens its
// adapter through radio::i2cBus(), works and closes it again. No operation ends the process:
// failures are results.

#include <cstdint>
#include <string>

namespace radio {

inline constexpr int kRadioEepromAddr = 0x54;
inline constexpr int kRadioEepromFallback = 0x51;
inline constexpr int kBasebandEepromAddr = 0x53;
inline constexpr int kDacAddr = 0x4E;
inline constexpr int kRfSensorAddr = 0x49;
inline constexpr int kBbSensorAddr = 0x48;

// Transfer sizes of check_funcs.
enum I2cSize { kSizeByte = 1, kSizeByteData = 2, kSizeWordData = 3 };

int open_i2c_dev(int bus, char* name, std::size_t size, int quiet);
int check_funcs(int handle, int size, int daddress, int pec);
int set_slave_addr(int handle, int address, int force);
// Creates both adapter nodes (mknod, run without a shell) when `node` does not exist.
void chk_eeprom_device(const char* node);
void chk_dac_device(const char* node);

struct eeprom {
  std::string dev;
  int addr = 0;
  int fd = -1;
  int type = 0;
};
inline constexpr int kEeprom16Bit = 2;

// 0; -1 when the node cannot be opened; 1 when the adapter's functions cannot be read;
// -2 when a required SMBus function is missing (the line is printed); or the failure of
// the slave selection.
int eeprom_open(const char* node, int address, int type, eeprom* e);
void eeprom_close(eeprom* e);
// The byte, or negative.
int eeprom_read_byte(eeprom* e, std::uint16_t address);
// 0, or the failure code (buffer untouched when no device answers).
int rd_eeprom(int start, std::uint8_t* buffer, int length);
int rd_eeprom_BB(int start, std::uint8_t* buffer, int length);
// kind 2: writes `value` to the DAC8571. 0, or -1.
int dac_control(int kind, int value);

// Temperature sensors: makes sure the nodes exist (always 0).
int chk_temp_device(const char* path);
// Degrees from the sensor word as the SMBus word read delivers it (bytes swapped).
float calc_temp(std::uint16_t raw);
// Reads sensor 0 (RF, 0x49) or any other (baseband, 0x48) into `degrees`: true, or false
// with the reason printed on standard error ("Error: Read failed\n" for a failed read).
bool readTemperature(int sensor, int& degrees);

}  // namespace radio
