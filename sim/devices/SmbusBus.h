#pragma once
// Model of the radio board's I2C buses behind radio::I2cBus: bus 0 with the radio board
// EEPROM (0x54, or 0x51 on older boards), the baseband EEPROM (0x53) and the two
// temperature sensors (0x48 baseband, 0x49 RF); bus 1 with the DAC8571 (0x4E) and the DAC7571 (0x4C).
// - EEPROMs are Sim::EepromModel: "write byte data" (command = address high, data = low)
//   sets the pointer, "receive byte" reads with auto-increment.
// - A sensor answers the SMBus word read of register 0 with its degrees (MSB first on the
//   bus); its value comes from setSensor() or, when a file is set, from that file at every
//   read (a decimal number, or "fail" for a read that fails).
// - An EEPROM also takes "write word data" as a byte write (command = address high, word =
//   data << 8 | address low, so the wire carries address high, address low, data).
// - The DAC7571 (bus 1, 0x4C) takes "write byte data" (command = value bits 11..8).
// - The DAC keeps the last value written (and writes it to a file when one is set, for
//   clocktrim's oscillator model).
// A transfer to an address without a device, or to a device set to fail, answers -ENXIO.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "radio/RfSeams.h"
#include "sim/devices/I2cEeprom.h"

namespace Sim {

class SmbusBusModel : public radio::I2cBus {
 public:
  SmbusBusModel();

  // Devices. The model keeps a pointer: keep the EEPROM alive while attached.
  void attachEeprom(int bus, EepromModel* eeprom);
  void setSensor(int address, int degrees);
  void setSensorFile(int address, const std::string& path);
  void setFailing(int address, bool failing);
  // The handle the next open answers (3 at first, as after a program's standard streams); 0 is
  // what the kernel gives a program started without its standard input.
  void setNextHandle(int handle);
  void setFunctionality(std::uint32_t bits);
  void setDacFile(const std::string& path);

  int dacValue() const;
  // The DAC7571's last 12-bit value (-1 before any write).
  int dac7571Value() const;
  // One line per transfer: "bus 1 0x4e write word 0x10 0xb888", "bus 0 0x49 read word 0x0019".
  std::vector<std::string> transactions() const;

  int open(int bus, std::string& node) override;
  std::int64_t functionality(int handle) override;
  int setSlave(int handle, int address, bool force) override;
  int writeByteData(int handle, std::uint8_t command, std::uint8_t value) override;
  int receiveByte(int handle) override;
  int readWordData(int handle, std::uint8_t command) override;
  int writeWordData(int handle, std::uint8_t command, std::uint16_t word) override;
  void flush(int handle) override;
  void close(int handle) override;

 private:
  struct Handle {
    int bus;
    int slave;
  };
  bool present(int bus, int address) const;
  void log(const Handle& h, const std::string& what);
  EepromModel* eepromAt(int bus, int address) const;

  mutable std::mutex mutex_;
  std::map<int, Handle> handles_;
  int nextHandle_ = 3;
  std::map<std::pair<int, int>, EepromModel*> eeproms_;
  std::map<int, int> sensors_;
  std::map<int, std::string> sensorFiles_;
  std::map<int, bool> failing_;
  std::uint32_t functionality_;
  int dac_ = -1;
  int dac7571_ = -1;
  std::string dacFile_;
  std::vector<std::string> log_;
};

}  // namespace Sim
