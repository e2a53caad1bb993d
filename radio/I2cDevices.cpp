#include "radio/I2cDevices.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/rootpath/RootPath.h"
#include "radio/RfLog.h"
#include "radio/RfSeams.h"

namespace radio {
namespace {

bool nodeExists(const char* node) {
  struct stat st {};
  return stat(GBL::rootPath(node).c_str(), &st) == 0;
}

void makeNodes() {
  (void)runTool("/bin/mknod", {GBL::rootPath("/dev/i2c-0"), "c", "89", "0"});
  (void)runTool("/bin/mknod", {GBL::rootPath("/dev/i2c-1"), "c", "89", "1"});
}

// The SMBus functions an EEPROM needs, in the order they are checked.
struct RequiredFunction {
  std::uint32_t bit;
  const char* name;
};
constexpr RequiredFunction kEepromFunctions[] = {
    {kFuncReadByte, "READ_BYTE"},           {kFuncWriteByte, "WRITE_BYTE"},
    {kFuncReadByteData, "READ_BYTE_DATA"},  {kFuncWriteByteData, "WRITE_BYTE_DATA"},
    {kFuncReadWordData, "READ_WORD_DATA"},  {kFuncWriteWordData, "WRITE_WORD_DATA"},
};

// Opens `address` with 16-bit addressing and probe-reads `start`; 0 or the failure.
int openAndProbe(eeprom& e, int address, int start) {
  int r = eeprom_open("/dev/i2c-0", address, kEeprom16Bit, &e);
  if (r != 0) return r;
  int probe = eeprom_read_byte(&e, static_cast<std::uint16_t>(start));
  if (probe < 0) {
    eeprom_close(&e);
    return probe;
  }
  return 0;
}

void readRun(eeprom& e, int start, std::uint8_t* buffer, int length) {
  for (int i = 0; i < length; ++i) {
    int b = eeprom_read_byte(&e, static_cast<std::uint16_t>((start + i) & 0xFFFF));
    buffer[i] = static_cast<std::uint8_t>(b & 0xFF);
  }
}

}  // namespace

int open_i2c_dev(int bus, char* name, std::size_t size, int quiet) {
  std::string node;
  int handle = i2cBus().open(bus, node);
  if (name != nullptr && size > 0) std::snprintf(name, size, "%s", node.c_str());
  if (handle < 0 && quiet == 0) {
    if (handle == -ENOENT) {
      std::fprintf(stderr, "Error: Could not open file `/dev/i2c-%d' or `/dev/i2c/%d': %s\n", bus, bus,
                   std::strerror(ENOENT));
    } else {
      std::fprintf(stderr, "Error: Could not open file `%s': %s\n", node.c_str(), std::strerror(-handle));
      if (handle == -EACCES) std::fprintf(stderr, "Run as root?\n");
    }
  }
  return handle;
}

int check_funcs(int handle, int size, int daddress, int pec) {
  std::int64_t funcs = i2cBus().functionality(handle);
  if (funcs < 0) {
    std::fprintf(stderr, "Error: Could not get the adapter functionality matrix: %s\n",
                 std::strerror(static_cast<int>(-funcs)));
    return -1;
  }
  auto need = [&](std::uint32_t bit, const char* what) {
    if ((funcs & bit) != 0) return true;
    std::fprintf(stderr, "Error: Adapter does not have %s capability\n", what);
    return false;
  };
  if (size == kSizeByte && (!need(kFuncReadByte, "SMBus receive byte") ||
                            (daddress >= 0 && !need(kFuncWriteByte, "SMBus send byte"))))
    return -1;
  if (size == kSizeByteData && !need(kFuncReadByteData, "SMBus read byte")) return -1;
  if (size == kSizeWordData && !need(kFuncReadWordData, "SMBus read word")) return -1;
  if (pec != 0 && (funcs & (kFuncPec | kFuncI2c)) == 0)
    std::fprintf(stderr, "Warning: Adapter does not seem to support PEC\n");
  return 0;
}

int set_slave_addr(int handle, int address, int force) {
  int r = i2cBus().setSlave(handle, address, force != 0);
  if (r < 0) std::fprintf(stderr, "Error: Could not set address to 0x%02x: %s\n", address, std::strerror(-r));
  return r;
}

void chk_eeprom_device(const char* node) {
  if (!nodeExists(node)) makeNodes();
}

void chk_dac_device(const char* node) {
  if (!nodeExists(node)) makeNodes();
}

int eeprom_open(const char* node, int address, int type, eeprom* e) {
  *e = eeprom{};
  std::string opened;
  int bus = std::strcmp(node, "/dev/i2c-1") == 0 ? 1 : 0;
  int handle = i2cBus().open(bus, opened);
  if (handle < 0) return -1;
  std::int64_t funcs = i2cBus().functionality(handle);
  if (funcs < 0) {
    i2cBus().close(handle);
    return 1;
  }
  for (const auto& f : kEepromFunctions) {
    if ((funcs & f.bit) == 0) {
      std::fprintf(stderr, "\nError: I2C_FUNC_SMBUS_%s function is required. Program halted.\n\n", f.name);
      i2cBus().close(handle);
      return -2;
    }
  }
  int r = i2cBus().setSlave(handle, address, false);
  if (r < 0) {
    i2cBus().close(handle);
    return r;
  }
  e->dev = node;
  e->addr = address;
  e->fd = handle;
  e->type = type;
  return 0;
}

void eeprom_close(eeprom* e) {
  if (e->fd >= 0) i2cBus().close(e->fd);
  e->fd = -1;
}

int eeprom_read_byte(eeprom* e, std::uint16_t address) {
  i2cBus().flush(e->fd);
  int r = i2cBus().writeByteData(e->fd, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF));
  if (r < 0) {
    sleepMicros(10);
    return r;
  }
  int b = i2cBus().receiveByte(e->fd);
  return b < 0 ? -1 : b;
}

int rd_eeprom(int start, std::uint8_t* buffer, int length) {
  Print_RF_LOG(kLogInfo, "[rd_eeprom] Read EEPROM for I2C address: 0x%x\n", kRadioEepromAddr);
  chk_eeprom_device("/dev/i2c-0");
  eeprom e;
  int r = openAndProbe(e, kRadioEepromAddr, start);
  if (r == 0) {
    Print_RF_LOG(kLogDebug, "[rd_eeprom] invoke normal mode\n");
  } else {
    Print_RF_LOG(kLogDebug, "[rd_eeprom] invoke try list mode\n");
    r = openAndProbe(e, kRadioEepromFallback, start);
    if (r != 0) return r;
  }
  readRun(e, start, buffer, length);
  eeprom_close(&e);
  return 0;
}

int rd_eeprom_BB(int start, std::uint8_t* buffer, int length) {
  Print_RF_LOG(kLogInfo, "[rd_eeprom] Read EEPROM for I2C address: 0x%x\n", kBasebandEepromAddr);
  chk_eeprom_device("/dev/i2c-0");
  eeprom e;
  int r = openAndProbe(e, kBasebandEepromAddr, start);
  if (r != 0) return r;
  Print_RF_LOG(kLogDebug, "[rd_eeprom] invoke normal mode\n");
  readRun(e, start, buffer, length);
  eeprom_close(&e);
  return 0;
}

int dac_control(int kind, int value) {
  if (kind != 2) return -1;
  chk_dac_device("/dev/i2c-0");
  char name[64];
  int handle = open_i2c_dev(1, name, sizeof(name), 0);
  if (handle < 0) return -1;
  if (check_funcs(handle, kSizeByteData, -1, 0) != 0 || set_slave_addr(handle, kDacAddr, 1) < 0) {
    i2cBus().close(handle);
    return -1;
  }
  std::printf("DAC8571, value = %d (0x%04x)\n", value, static_cast<unsigned>(value));
  std::fflush(stdout);
  auto v = static_cast<std::uint32_t>(value);
  (void)i2cBus().writeWordData(handle, 0x10, static_cast<std::uint16_t>(((v >> 8) & 0xFF) | ((v & 0xFF) << 8)));
  i2cBus().close(handle);
  return 0;
}

int chk_temp_device(const char* path) {
  if (!nodeExists(path)) {
    (void)runTool("/bin/mknod", {GBL::rootPath("/dev/i2c-1"), "c", "89", "1"});
    (void)runTool("/bin/mknod", {GBL::rootPath("/dev/i2c-0"), "c", "89", "0"});
  }
  return 0;
}

float calc_temp(std::uint16_t raw) {
  int v = ((raw & 0xFF) << 8) | (raw >> 8);
  if ((v & 0x8000) == 0) return static_cast<float>((v >> 8) & 0x7F);
  int m = (v >> 7) & 0xFF;
  return static_cast<float>(-(((-m) >> 1) & 0x7F));
}

bool readTemperature(int sensor, int& degrees) {
  Print_RF_LOG(kLogInfo, "[get_temperature] Read the Temperature by temperature sensor\n");
  chk_temp_device("/dev/i2c-1");
  char name[64];
  int handle = open_i2c_dev(0, name, sizeof(name), 0);
  if (handle < 0) return false;
  if (check_funcs(handle, kSizeWordData, 0, 0) != 0 ||
      set_slave_addr(handle, sensor == 0 ? kRfSensorAddr : kBbSensorAddr, 1) < 0) {
    i2cBus().close(handle);
    return false;
  }
  int word = i2cBus().readWordData(handle, 0);
  i2cBus().close(handle);
  if (word < 0) {
    std::fprintf(stderr, "Error: Read failed\n");
    return false;
  }
  degrees = static_cast<int>(calc_temp(static_cast<std::uint16_t>(word)));
  return true;
}

}  // namespace radio
