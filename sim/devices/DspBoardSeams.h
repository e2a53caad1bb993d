#pragma once
// The DSP loader's seams (application/stacks/cavium/dsploader/DspSeams.h) served by the
// board models: I2C transfers go to an SMBus bus model (Sim::SmbusBusModel), outside tools
// to a boot-environment model. Tests and the simulator install them for the duration of a
// scope.

#include <map>
#include <string>
#include <vector>

#include "application/stacks/cavium/dsploader/DspSeams.h"
#include "radio/RfSeams.h"

namespace Sim {

// Adapter nodes "/dev/i2c-N" of the bus model ("/dev/i2c/N" does not exist). The nodes exist
// unless set missing.
class SmbusI2cAdapter : public DspLoader::I2cAdapter {
 public:
  explicit SmbusI2cAdapter(radio::I2cBus& bus) : bus_(bus) {}
  void setNodesPresent(bool present) { nodesPresent_ = present; }

  int open(const std::string& path) override;
  int functionality(int fd, unsigned long& bits) override;
  int setSlave(int fd, int address, bool force) override;
  int receiveByte(int fd) override;
  int sendByte(int fd, std::uint8_t value) override;
  int writeByteData(int fd, std::uint8_t command, std::uint8_t value) override;
  int writeWordData(int fd, std::uint8_t command, std::uint16_t word) override;
  void flush(int fd) override;
  void close(int fd) override;
  bool nodeExists(const std::string& path) override;

 private:
  radio::I2cBus& bus_;
  bool nodesPresent_ = true;
};

// The base system's tools as the loader and the RF code use them:
// - "fsetenv NAME VALUE" stores VALUE (exactly as passed) in the environment map;
// - "fprintenv" prints one "NAME=VALUE" line per variable (sorted);
// - "fget NAME" copies NAME from the server folder into the working directory (1 when the
//   server has no such file);
// - "mknod ..." is only recorded (0);
// - "tar ..." runs the real tar (tests run in a temporary working directory);
// - anything else answers 127.
// Every call is recorded as one line of its arguments joined by blanks.
class BootEnvTools : public DspLoader::HostTools {
 public:
  void setServerFolder(const std::string& folder) { server_ = folder; }
  std::map<std::string, std::string>& environment() { return env_; }
  const std::vector<std::string>& calls() const { return calls_; }
  // The fsetenv calls as argument vectors.
  const std::vector<std::vector<std::string>>& setenvCalls() const { return setenvs_; }

  int run(const std::vector<std::string>& argv) override;
  bool capture(const std::vector<std::string>& argv, std::string& output) override;

 private:
  std::string server_;
  std::map<std::string, std::string> env_;
  std::vector<std::string> calls_;
  std::vector<std::vector<std::string>> setenvs_;
};

// Installs an I2C adapter, host tools and the no-wait timing for a scope (null leaves a
// seam alone); restores the defaults at the end.
class ScopedDspSeams {
 public:
  ScopedDspSeams(DspLoader::I2cAdapter* i2c, DspLoader::HostTools* tools);
  ~ScopedDspSeams();
  ScopedDspSeams(const ScopedDspSeams&) = delete;
  ScopedDspSeams& operator=(const ScopedDspSeams&) = delete;
};

}  // namespace Sim
