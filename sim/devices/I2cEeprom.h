#pragma once
// Device model of an I2C EEPROM with 16-bit addressing (24C32-style), reachable through
// the I/O driver facade. I2cEepromIo forwards every I/O operation to the production
// implementation except those on the descriptor it hands out for the EEPROM's bus path:
// there ioSetI2cSlave selects the slave, a 2-byte write sets the address pointer (high byte
// first), a longer write stores data from the pointer, and a read returns bytes from the
// pointer with auto-increment and wrap-around. A transfer to another slave address fails
// as an unanswered bus transfer does (-1 / no bytes).
//
//   Sim::EepromModel eeprom(0x53, image);
//   Sim::I2cEepromIo io(eeprom, "/dev/i2c-0");
//   GBL::ScopedOverride use(SysIo::IoInterface::get(), io);

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "framework/system/io/SysIo.h"

namespace Sim {

class EepromModel {
 public:
  EepromModel(int slaveAddress, std::vector<std::uint8_t> image);

  // One bus transaction each; false when the addressed slave is not this device.
  bool write(int slave, std::uint8_t const* data, std::size_t size);
  std::size_t read(int slave, std::uint8_t* out, std::size_t size);

  // What the bus saw, one line per transaction: "addr 0x0010", "write 4", "read 255",
  // "nack 0x50".
  std::vector<std::string> transactions() const;
  std::uint64_t bytesTransferred() const;
  std::vector<std::uint8_t> image() const;
  int slaveAddress() const { return slave_; }

 private:
  mutable std::mutex mutex_;
  int slave_;
  std::vector<std::uint8_t> image_;
  std::uint16_t pointer_ = 0;
  std::uint64_t transferred_ = 0;
  std::vector<std::string> log_;
};

class I2cEepromIo : public SysIo::IoProd {
 public:
  // `busPath` is the target path of the adapter ("/dev/i2c-0").
  I2cEepromIo(EepromModel& model, std::string busPath);
  ~I2cEepromIo() override;

  int ioOpen(char const* path, std::uint16_t mode) override;
  GBL::CmnResult ioSetI2cSlave(int descriptor, int address) override;
  std::int16_t ioWriteSync(GBL::SysIoData const& record) override;
  GBL::CmnResult ioReadSync(GBL::SysIoData& record) override;
  GBL::CmnResult ioClose(int file) override;

  // The slave selected on the model's descriptor (-1 before any selection).
  int selectedSlave() const { return selected_; }

 private:
  EepromModel& model_;
  std::string busPath_;
  int fd_ = -1;
  int selected_ = -1;
};

}  // namespace Sim
