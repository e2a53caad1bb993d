// The production I2C seam (ioctls on the adapter's character device) against a model of the
// kernel's i2c-dev interface. The machine has no I2C adapter, so this program stands in for
// the kernel at its ioctl boundary: the adapter nodes are plain files under a temporary root,
// and the ioctls on a descriptor the model holds are answered by an SMBus device model with
// the kernel's conventions (I2C_SLAVE / I2C_SLAVE_FORCE take the address, I2C_FUNCS writes the
// bits, I2C_SMBUS carries read_write, command, size and the data union; a failure is -1 with
// errno). Every other ioctl goes to the kernel.

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "radio/RfSeams.h"
#include "tests/support/TestSupport.h"

namespace {

// One adapter with SMBus devices: 256 registers each and a current address for receive byte
// (as an EEPROM's), and a log of the transfers in the kernel's terms.
struct AdapterModel {
  unsigned long functionality = I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA;
  struct Device {
    std::array<std::uint8_t, 256> reg{};
    std::uint8_t next = 0;
  };
  std::map<int, Device> devices;  // by 7-bit address
  int address = -1;
  bool forced = false;
  std::vector<std::string> log;

  int fail(int error) {
    errno = error;
    return -1;
  }
  int smbus(i2c_smbus_ioctl_data* args) {
    char line[96];
    std::snprintf(line, sizeof line, "%s size %u command 0x%02x", args->read_write == I2C_SMBUS_READ ? "read" : "write",
                  args->size, args->command);
    log.push_back(line);
    auto d = devices.find(address);
    if (d == devices.end()) return fail(ENXIO);
    Device& dev = d->second;
    const bool read = args->read_write == I2C_SMBUS_READ;
    switch (args->size) {
      case I2C_SMBUS_BYTE:
        if (!read) return fail(EOPNOTSUPP);  // the seam never sends a lone byte
        args->data->byte = dev.reg[dev.next++];
        return 0;
      case I2C_SMBUS_BYTE_DATA:
        if (read) {
          args->data->byte = dev.reg[args->command];
        } else {
          dev.reg[args->command] = args->data->byte;
        }
        return 0;
      case I2C_SMBUS_WORD_DATA:
        if (read) {
          args->data->word = static_cast<std::uint16_t>(dev.reg[args->command] | dev.reg[(args->command + 1) & 0xFF] << 8);
        } else {
          dev.reg[args->command] = static_cast<std::uint8_t>(args->data->word & 0xFF);
          dev.reg[(args->command + 1) & 0xFF] = static_cast<std::uint8_t>(args->data->word >> 8);
        }
        return 0;
      default:
        return fail(EINVAL);
    }
  }
  int ioctl(unsigned long request, void* arg) {
    switch (request) {
      case I2C_FUNCS:
        *static_cast<unsigned long*>(arg) = functionality;
        return 0;
      case I2C_SLAVE:
      case I2C_SLAVE_FORCE: {
        const long a = reinterpret_cast<long>(arg);
        if (a < 0 || a > 0x7F) return fail(EINVAL);
        address = static_cast<int>(a);
        forced = request == I2C_SLAVE_FORCE;
        return 0;
      }
      case I2C_SMBUS:
        return smbus(static_cast<i2c_smbus_ioctl_data*>(arg));
      default:
        return fail(ENOTTY);
    }
  }
};

std::map<int, AdapterModel*>& adapters() {
  static std::map<int, AdapterModel*> byDescriptor;
  return byDescriptor;
}

}  // namespace

// The kernel's side of the adapter descriptors the test hands to a model; the rest to the kernel.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  auto it = adapters().find(fd);
  if (it != adapters().end()) return it->second->ioctl(request, arg);
  return static_cast<int>(syscall(SYS_ioctl, fd, request, arg));
}

namespace {

class I2cSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    radio::installI2cBus(nullptr);  // the production seam
    root_.writeFile("/dev/i2c-0", "");
    std::string node;
    handle_ = bus().open(0, node);
    ASSERT_GE(handle_, 0) << node;
    adapters()[handle_] = &adapter_;
  }
  void TearDown() override {
    adapters().erase(handle_);
    if (handle_ >= 0) bus().close(handle_);
  }
  static radio::I2cBus& bus() { return radio::i2cBus(); }

  enbtest::TempRoot root_;
  AdapterModel adapter_;
  int handle_ = -1;
};

// "/dev/i2c/N" first, "/dev/i2c-N" when that does not exist, -ENOENT with the last node tried
// when neither does.
TEST_F(I2cSeam, OpensTheAdaptersNodeOfEitherNaming) {
  struct Case {
    int bus;
    std::vector<const char*> files;
    const char* node;
    bool opens;
  } const cases[] = {
      {1, {"/dev/i2c-1"}, "/dev/i2c-1", true},
      {2, {"/dev/i2c/2", "/dev/i2c-2"}, "/dev/i2c/2", true},
      {3, {}, "/dev/i2c-3", false},
  };
  for (const Case& c : cases) {
    for (const char* f : c.files) root_.writeFile(f, "");
    std::string node;
    const int h = bus().open(c.bus, node);
    EXPECT_EQ(node, root_.pathOf(c.node)) << c.bus;
    if (c.opens) {
      EXPECT_GE(h, 0) << c.bus;
      if (h >= 0) bus().close(h);
    } else {
      EXPECT_EQ(h, -ENOENT) << c.bus;
    }
  }
}

// An adapter's descriptor is the driver's own: a tool the driver runs while an adapter is open
// (of either naming) does not hold it.
TEST_F(I2cSeam, AToolRunWhileAnAdapterIsOpenDoesNotHoldIt) {
  ASSERT_TRUE(root_.writeScript("/bin/holds", "[ -e /proc/self/fd/$1 ] && echo held || echo free\n"));
  root_.writeFile("/dev/i2c/4", "");
  root_.writeFile("/dev/i2c-5", "");
  for (int adapter : {4, 5}) {
    std::string node;
    const int h = bus().open(adapter, node);
    ASSERT_GE(h, 0) << node;
    const auto line = radio::runFirstLine("/bin/holds", {std::to_string(h)}, 19);
    bus().close(h);
    EXPECT_EQ(line.value_or("<no line>"), "free\n") << node;
  }
}

// Receive byte answers each byte the device sends, in order, 0x00 and 0xFF included; read
// word data the little-endian word at the command; writes put their command and data.
TEST_F(I2cSeam, TransfersCarryTheDevicesBytesAndWords) {
  auto& eeprom = adapter_.devices[0x50];
  const std::uint8_t bytes[] = {0xA5, 0x00, 0x01, 0x7F, 0x80, 0xFF};
  for (std::size_t i = 0; i < sizeof bytes; ++i) eeprom.reg[i] = bytes[i];
  eeprom.reg[0x10] = 0x34;
  eeprom.reg[0x11] = 0x12;
  ASSERT_EQ(bus().setSlave(handle_, 0x50, false), 0);
  EXPECT_FALSE(adapter_.forced);
  for (std::uint8_t b : bytes) EXPECT_EQ(bus().receiveByte(handle_), b);
  EXPECT_EQ(bus().readWordData(handle_, 0x10), 0x1234);
  EXPECT_EQ(bus().writeByteData(handle_, 0x20, 0xC3), 0);
  EXPECT_EQ(eeprom.reg[0x20], 0xC3);
  EXPECT_EQ(bus().writeWordData(handle_, 0x30, 0xBEEF), 0);
  EXPECT_EQ(eeprom.reg[0x30], 0xEF);
  EXPECT_EQ(eeprom.reg[0x31], 0xBE);
  EXPECT_EQ(bus().readWordData(handle_, 0x30), 0xBEEF);
  const std::vector<std::string> expected = {
      "read size 1 command 0x00", "read size 1 command 0x00", "read size 1 command 0x00", "read size 1 command 0x00",
      "read size 1 command 0x00", "read size 1 command 0x00", "read size 3 command 0x10", "write size 2 command 0x20",
      "write size 3 command 0x30", "read size 3 command 0x30"};
  EXPECT_EQ(adapter_.log, expected);
}

// The adapter's refusals come back as -errno, never as data: no device at the address, an
// address beyond 7 bits, a failing functionality query; forcing takes I2C_SLAVE_FORCE.
TEST_F(I2cSeam, RefusalsAreNegativeErrnoValues) {
  adapter_.functionality = I2C_FUNC_SMBUS_READ_BYTE | I2C_FUNC_SMBUS_WORD_DATA;
  EXPECT_EQ(bus().functionality(handle_), static_cast<std::int64_t>(adapter_.functionality));
  ASSERT_EQ(bus().setSlave(handle_, 0x49, true), 0);
  EXPECT_TRUE(adapter_.forced);
  EXPECT_EQ(adapter_.address, 0x49);
  EXPECT_EQ(bus().receiveByte(handle_), -ENXIO);
  EXPECT_EQ(bus().readWordData(handle_, 0), -ENXIO);
  EXPECT_EQ(bus().writeByteData(handle_, 0, 1), -ENXIO);
  EXPECT_EQ(bus().writeWordData(handle_, 0, 1), -ENXIO);
  EXPECT_EQ(bus().setSlave(handle_, 0x80, false), -EINVAL);
  adapters().erase(handle_);  // a plain file: the kernel refuses the adapter's requests
  EXPECT_EQ(bus().functionality(handle_), -ENOTTY);
  EXPECT_EQ(bus().setSlave(handle_, 0x50, false), -ENOTTY);
  EXPECT_EQ(bus().receiveByte(handle_), -ENOTTY);
}

}  // namespace
