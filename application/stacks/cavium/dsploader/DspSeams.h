#pragma once
// The narrow seams of the DSP loader, the RF driver, the EEPROM store and the built-in test
// to the world outside the chip's memory and CSRs:
//  - the console (operator input, results, errors): standard streams unless a test points
//    them at files;
//  - outside programs (fget, fsetenv, fprintenv, tar, mknod): run without a shell, each
//    argument passed unchanged;
//  - the Linux I2C adapters (i2c-dev ioctls on nodes under the root prefix);
//  - busy waits (counted steps) and sleeps.
// Every seam has a production default; install* replaces it (null restores the default).
// The caller keeps an installed object alive while it is installed. None of this is locked:
// this code runs on one thread at a time.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace DspLoader {

// Console streams; null restores stdin, stdout or stderr.
void setConsole(std::FILE* in, std::FILE* out, std::FILE* err);
std::FILE* conIn();
std::FILE* conOut();
std::FILE* conErr();

class HostTools {
 public:
  virtual ~HostTools() = default;
  // Runs argv[0] (looked up through PATH) with argv, waits for it. Its exit code, 127 when it
  // cannot be run, -1 when no process could be created.
  virtual int run(const std::vector<std::string>& argv) = 0;
  // As run, and fills `output` with what the program wrote on its standard output (at most
  // 1 MiB). True when the program ran and ended with code 0.
  virtual bool capture(const std::vector<std::string>& argv, std::string& output) = 0;
};
void installHostTools(HostTools* tools);
HostTools& hostTools();
// The production tools (for models that pass some programs through).
HostTools& productionHostTools();

// SMBus transfers on a Linux I2C adapter. Each answers a negative errno value on failure;
// reads answer the byte read, writes 0.
class I2cAdapter {
 public:
  virtual ~I2cAdapter() = default;
  // Opens the adapter node `path` (a target path; the production adapter puts it under the
  // root prefix). Descriptor >= 0, or -errno.
  virtual int open(const std::string& path) = 0;
  virtual int functionality(int fd, unsigned long& bits) = 0;
  virtual int setSlave(int fd, int address, bool force) = 0;
  virtual int receiveByte(int fd) = 0;
  virtual int sendByte(int fd, std::uint8_t value) = 0;
  virtual int writeByteData(int fd, std::uint8_t command, std::uint8_t value) = 0;
  virtual int writeWordData(int fd, std::uint8_t command, std::uint16_t word) = 0;
  // The block-device flush request (BLKFLSBUF); its result does not matter to callers.
  virtual void flush(int fd) = 0;
  virtual void close(int fd) = 0;
  // True when the adapter node exists (the production adapter checks the root-prefixed path).
  virtual bool nodeExists(const std::string& path) = 0;
};
void installI2cAdapter(I2cAdapter* adapter);
I2cAdapter& i2cAdapter();

// Linux I2C functionality bits used here.
inline constexpr unsigned long kI2cFuncI2c = 0x00000001;
inline constexpr unsigned long kI2cFuncPec = 0x00000008;
inline constexpr unsigned long kI2cFuncReadByte = 0x00020000;
inline constexpr unsigned long kI2cFuncWriteByte = 0x00040000;
inline constexpr unsigned long kI2cFuncReadByteData = 0x00080000;
inline constexpr unsigned long kI2cFuncWriteByteData = 0x00100000;
inline constexpr unsigned long kI2cFuncReadWordData = 0x00200000;
inline constexpr unsigned long kI2cFuncWriteWordData = 0x00400000;

struct Timing {
  // Counts `steps` down (the register-access waits of the RF driver).
  void (*busyWait)(std::uint64_t steps);
  void (*sleepMicros)(std::uint64_t micros);
};
void installTiming(const Timing* timing);
void busyWait(std::uint64_t steps);
void sleepMicros(std::uint64_t micros);
// A timing that never waits (tests and the simulator).
const Timing& noWaitTiming();

// Makes sure the two I2C adapter nodes exist: when "/dev/i2c-0" is missing, runs
// "mknod /dev/i2c-0 c 89 0" and "mknod /dev/i2c-1 c 89 1" (root-prefixed paths) through the
// host tools. Their results are not needed: a missing node shows when it is opened.
void ensureI2cNodes();
// Runs the two mknod commands unconditionally.
void makeI2cNodes();

}  // namespace DspLoader
