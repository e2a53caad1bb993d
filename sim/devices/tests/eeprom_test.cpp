// The I2C EEPROM device model behind the I/O facade: the reader's procedure (open the bus,
// select slave 0x53, write the two-byte address, read) sees the image, and the model shows
// the address transfer before every read.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/system/io/SysIo.h"
#include "sim/devices/I2cEeprom.h"

namespace {

// The EEPROM reader's way of reading one byte.
int readByte(int fd, std::uint16_t address) {
  SysIo::IoBase* io = SysIo::IoInterface::get().getBase();
  GBL::SysIoData rec{};
  rec.fd = fd;
  rec.data[0] = static_cast<std::uint8_t>(address >> 8);
  rec.data[1] = static_cast<std::uint8_t>(address & 0xFF);
  rec.size = 2;
  if (io->ioWriteSync(rec) != 2) return -1;
  if (io->ioReadSync(rec) != GBL::RESULT_SUCCESS) return -1;
  return rec.data[0];
}

std::vector<std::uint8_t> image() {
  std::vector<std::uint8_t> bytes(4096, 0xFF);
  std::string serial = "SN-Q300-000123";
  for (std::size_t i = 0; i < serial.size(); ++i) bytes[0x10 + i] = static_cast<std::uint8_t>(serial[i]);
  bytes[0x0FFF] = 0x5A;
  return bytes;
}

TEST(I2cEeprom, TheReaderProcedureSeesTheImage) {
  Sim::EepromModel eeprom(0x53, image());
  Sim::I2cEepromIo device(eeprom, "/dev/i2c-0");
  GBL::ScopedOverride use(SysIo::IoInterface::get(), device);
  SysIo::IoBase* io = SysIo::IoInterface::get().getBase();
  int fd = io->ioOpen("/dev/i2c-0", GBL::SysIo_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(io->ioSetI2cSlave(fd, 0x53), 0);
  std::string serial;
  for (std::uint16_t a = 0x10; a < 0x10 + 14; ++a) serial.push_back(static_cast<char>(readByte(fd, a)));
  EXPECT_EQ(serial, "SN-Q300-000123");
  EXPECT_EQ(readByte(fd, 0x0FFF), 0x5A);
  auto log = eeprom.transactions();
  ASSERT_EQ(log.size(), 30u);
  for (std::size_t i = 0; i < log.size(); i += 2) {
    EXPECT_EQ(log[i].rfind("addr 0x", 0), 0u) << "no address before read " << i / 2;
    EXPECT_EQ(log[i + 1], "read 255");
  }
  EXPECT_EQ(log[0], "addr 0x0010");
  EXPECT_EQ(eeprom.bytesTransferred(), 15u * 257u);  // 2 address bytes + 255 read per logical byte
  EXPECT_EQ(io->ioClose(fd), 0);
}

TEST(I2cEeprom, AnotherSlaveAddressIsNotAnswered) {
  Sim::EepromModel eeprom(0x53, image());
  Sim::I2cEepromIo device(eeprom, "/dev/i2c-0");
  GBL::ScopedOverride use(SysIo::IoInterface::get(), device);
  SysIo::IoBase* io = SysIo::IoInterface::get().getBase();
  int fd = io->ioOpen("/dev/i2c-0", GBL::SysIo_RDWR);
  EXPECT_EQ(readByte(fd, 0x10), -1);  // no slave selected yet
  ASSERT_EQ(io->ioSetI2cSlave(fd, 0x50), 0);
  EXPECT_EQ(readByte(fd, 0x10), -1);
  EXPECT_EQ(eeprom.transactions().back(), "nack 0x50");
  (void)io->ioClose(fd);
}

TEST(I2cEeprom, WritesStoreFromTheAddressPointerAndWrapAround) {
  Sim::EepromModel eeprom(0x53, std::vector<std::uint8_t>(16, 0));
  Sim::I2cEepromIo device(eeprom, "/dev/i2c-0");
  GBL::ScopedOverride use(SysIo::IoInterface::get(), device);
  SysIo::IoBase* io = SysIo::IoInterface::get().getBase();
  int fd = io->ioOpen("/dev/i2c-0", GBL::SysIo_RDWR);
  ASSERT_EQ(io->ioSetI2cSlave(fd, 0x53), 0);
  GBL::SysIoData rec{};
  rec.fd = fd;
  std::uint8_t bytes[] = {0x00, 0x0E, 'a', 'b', 'c'};
  std::memcpy(rec.data, bytes, sizeof(bytes));
  rec.size = sizeof(bytes);
  ASSERT_EQ(io->ioWriteSync(rec), 5);
  auto stored = eeprom.image();
  EXPECT_EQ(stored[14], 'a');
  EXPECT_EQ(stored[15], 'b');
  EXPECT_EQ(stored[0], 'c');
  (void)io->ioClose(fd);
}

TEST(I2cEeprom, ARealFileIsNoI2cAdapter) {
  SysIo::IoBase* io = SysIo::IoInterface::get().getBase();
  int fd = io->ioOpen("/proc/self/stat", GBL::SysIo_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(io->ioSetI2cSlave(fd, 0x53), GBL::RESULT_FAILURE);
  ::close(fd);
}

}  // namespace
