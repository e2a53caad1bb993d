#include "application/stacks/cavium/dsploader/I2cUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "application/stacks/cavium/dsploader/DspSeams.h"

using DspLoader::conErr;
using DspLoader::i2cAdapter;

int open_i2c_dev(int bus, char* name, std::size_t size, int quiet) {
  if (name == nullptr || size == 0) return -EINVAL;
  std::snprintf(name, size, "/dev/i2c/%d", bus);
  int fd = i2cAdapter().open(name);
  if (fd == -ENOENT || fd == -ENOTDIR) {
    std::snprintf(name, size, "/dev/i2c-%d", bus);
    fd = i2cAdapter().open(name);
  }
  if (fd < 0 && quiet == 0) {
    if (fd == -ENOENT) {
      std::fprintf(conErr(), "Error: Could not open file `/dev/i2c-%d' or `/dev/i2c/%d': %s\n", bus, bus,
                   std::strerror(ENOENT));
    } else {
      std::fprintf(conErr(), "Error: Could not open file `%s': %s\n", name, std::strerror(-fd));
      if (fd == -EACCES) std::fprintf(conErr(), "Run as root?\n");
    }
  }
  return fd;
}

int set_slave_addr(int fd, int address, int force) {
  int rc = i2cAdapter().setSlave(fd, address, force != 0);
  if (rc < 0) {
    std::fprintf(conErr(), "Error: Could not set address to 0x%02x: %s\n", static_cast<unsigned>(address),
                 std::strerror(-rc));
    return rc;
  }
  return 0;
}

namespace {
bool require(unsigned long funcs, unsigned long bit, const char* name) {
  if ((funcs & bit) != 0) return true;
  std::fprintf(conErr(), "Error: Adapter does not have %s capability\n", name);
  return false;
}
}  // namespace

int check_funcs(int fd, int size, int daddress, int pec) {
  unsigned long funcs = 0;
  int rc = i2cAdapter().functionality(fd, funcs);
  if (rc < 0) {
    std::fprintf(conErr(), "Error: Could not get the adapter functionality matrix: %s\n", std::strerror(-rc));
    return -1;
  }
  switch (size) {
    case 1:
      if (!require(funcs, DspLoader::kI2cFuncReadByte, "SMBus receive byte")) return -1;
      if (daddress >= 0 && !require(funcs, DspLoader::kI2cFuncWriteByte, "SMBus send byte")) return -1;
      break;
    case 2:
      if (!require(funcs, DspLoader::kI2cFuncReadByteData, "SMBus read byte")) return -1;
      break;
    case 3:
      if (!require(funcs, DspLoader::kI2cFuncReadWordData, "SMBus read word")) return -1;
      break;
    default:
      break;
  }
  if (pec != 0 && (funcs & (DspLoader::kI2cFuncPec | DspLoader::kI2cFuncI2c)) == 0) {
    std::fprintf(conErr(), "Warning: Adapter does not seem to support PEC\n");
  }
  return 0;
}

int InputSanitizer(const char* text) {
  if (text == nullptr) return 0;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return static_cast<int>(std::strtol(text + 2, nullptr, 16));
  }
  return static_cast<int>(std::strtol(text, nullptr, 10));
}
