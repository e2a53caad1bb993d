#pragma once
// The driver's narrow seams to the world outside the transceiver's CSRs:
//  - I2cBus: SMBus transfers on the Linux I2C adapters (production: ioctls on /dev/i2c-N;
//    tests install a bus model);
//  - outside tools (/bin/fprintenv, /usr/bin/oct-linux-memory, /bin/mknod) run by absolute
//    path under GBL::rootPath, without a shell, reading at most the first line of output;
//  - busy waits and sleeps (0 in tests);
//  - the system log (tests capture it).
// Every seam has a production default; install* replaces it (null restores the default).
// The caller keeps an installed object alive while it is installed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace radio {

// SMBus functionality bits (the Linux I2C_FUNC_* values).
inline constexpr std::uint32_t kFuncI2c = 0x00000001;
inline constexpr std::uint32_t kFuncPec = 0x00000008;
inline constexpr std::uint32_t kFuncReadByte = 0x00020000;
inline constexpr std::uint32_t kFuncWriteByte = 0x00040000;
inline constexpr std::uint32_t kFuncReadByteData = 0x00080000;
inline constexpr std::uint32_t kFuncWriteByteData = 0x00100000;
inline constexpr std::uint32_t kFuncReadWordData = 0x00200000;
inline constexpr std::uint32_t kFuncWriteWordData = 0x00400000;

// One I2C adapter per open handle. Every operation answers a negative value (-errno style)
// on failure; the data operations answer the byte or word read, or 0 for a write.
class I2cBus {
 public:
  virtual ~I2cBus() = default;
  // Opens the adapter `bus` ("/dev/i2c/<bus>", then "/dev/i2c-<bus>" under the root).
  // Writes the node it tried last into `node`. Handle >= 0, or -errno.
  virtual int open(int bus, std::string& node) = 0;
  // The adapter's functionality bits, or -errno.
  virtual std::int64_t functionality(int handle) = 0;
  virtual int setSlave(int handle, int address, bool force) = 0;
  virtual int writeByteData(int handle, std::uint8_t command, std::uint8_t value) = 0;
  virtual int receiveByte(int handle) = 0;
  virtual int readWordData(int handle, std::uint8_t command) = 0;
  virtual int writeWordData(int handle, std::uint8_t command, std::uint16_t word) = 0;
  // Flushes the device's buffers before a read (the block-device flush request).
  virtual void flush(int handle) = 0;
  virtual void close(int handle) = 0;
};

void installI2cBus(I2cBus* bus);
I2cBus& i2cBus();

// Runs `program` (an absolute target path, put through GBL::rootPath) with `args`, no shell,
// standard output read through a pipe. Answers the first line (line end kept when it was
// read within the limit, like fgets into a buffer of maxChars + 1), or nothing when the
// program could not be run or printed nothing. Waits for the program to end.
std::optional<std::string> runFirstLine(const std::string& program, const std::vector<std::string>& args,
                                        std::size_t maxChars);
// Runs `program` as above, output discarded; answers its exit code (127 when it cannot be
// run, -1 when no process could be created).
int runTool(const std::string& program, const std::vector<std::string>& args);

// Timing seams: busy waits of the register access (loop counts) and sleeps.
struct RfTiming {
  void (*busyWait)(std::uint64_t loops);
  void (*sleepMicros)(std::uint64_t micros);
};
void installTiming(const RfTiming* timing);
void busyWait(std::uint64_t loops);
void sleepMicros(std::uint64_t micros);
// Timing that never waits (tests and the simulator).
const RfTiming& noWaitTiming();

// System log line with the given identity (facility local1, priority info, console and pid
// options).
using SyslogSink = void (*)(const char* identity, const std::string& line);
void installSyslog(SyslogSink sink);
void rfSyslog(const char* identity, const std::string& line);

}  // namespace radio
