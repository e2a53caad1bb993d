/*
 * Lets the DSP loader run against models instead of board hardware: I2C calls are forwarded to the
 * bus model with the file descriptor it handed out, and tool calls are answered from an in-memory
 * environment and a server folder. Commands are recorded before they are judged, so refused ones
 * show up in the call list as well. A scope object puts these objects in place and takes them out
 * again.
 */
#include "sim/devices/DspBoardSeams.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace Sim {

int SmbusI2cAdapter::open(const std::string& path) {
  const std::string prefix = "/dev/i2c-";
  // The prefix must match in full: "/dev/i2c-1" opens bus 1, while "/dev/i2c/1" differs at the
  // last prefix character and gets -ENOENT.
  if (!nodesPresent_ || path.compare(0, prefix.size(), prefix) != 0) return -ENOENT;
  std::string node;
  return bus_.open(std::atoi(path.c_str() + prefix.size()), node);
}

int SmbusI2cAdapter::functionality(int fd, unsigned long& bits) {
  std::int64_t value = bus_.functionality(fd);
  // A negative value is an error code and goes back as it is, with bits left untouched.
  if (value < 0) return static_cast<int>(value);
  bits = static_cast<unsigned long>(value);
  return 0;
}

int SmbusI2cAdapter::setSlave(int fd, int address, bool force) { return bus_.setSlave(fd, address, force); }
int SmbusI2cAdapter::receiveByte(int fd) { return bus_.receiveByte(fd); }
int SmbusI2cAdapter::sendByte(int, std::uint8_t) { return -EOPNOTSUPP; }
int SmbusI2cAdapter::writeByteData(int fd, std::uint8_t command, std::uint8_t value) {
  return bus_.writeByteData(fd, command, value);
}
int SmbusI2cAdapter::writeWordData(int fd, std::uint8_t command, std::uint16_t word) {
  return bus_.writeWordData(fd, command, word);
}
void SmbusI2cAdapter::flush(int fd) { bus_.flush(fd); }
void SmbusI2cAdapter::close(int fd) { bus_.close(fd); }
bool SmbusI2cAdapter::nodeExists(const std::string&) { return nodesPresent_; }

int BootEnvTools::run(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
  calls_.push_back(line);
  if (argv.empty()) return 127;
  const std::string& program = argv[0];
  if (program == "fsetenv" && argv.size() == 3) {
    env_[argv[1]] = argv[2];
    setenvs_.push_back(argv);
    return 0;
  }
  if (program == "fget" && argv.size() == 2) {
    std::ifstream in(server_ + "/" + argv[1], std::ios::binary);
    // Tested before the output file is opened, because opening it truncates: a failed fget leaves
    // an existing local file intact.
    if (server_.empty() || !in) return 1;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return 0;
  }
  if (program == "mknod") return 0;
  if (program == "tar") return DspLoader::productionHostTools().run(argv);
  return 127;
}

bool BootEnvTools::capture(const std::vector<std::string>& argv, std::string& output) {
  std::string line;
  for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
  calls_.push_back(line);
  // Cleared before the command is checked, so a refused one leaves no old text behind.
  output.clear();
  if (argv.empty() || argv[0] != "fprintenv") return false;
  for (const auto& entry : env_) output += entry.first + "=" + entry.second + "\n";
  return true;
}

ScopedDspSeams::ScopedDspSeams(DspLoader::I2cAdapter* i2c, DspLoader::HostTools* tools) {
  if (i2c != nullptr) DspLoader::installI2cAdapter(i2c);
  if (tools != nullptr) DspLoader::installHostTools(tools);
  DspLoader::installTiming(&DspLoader::noWaitTiming());
}

ScopedDspSeams::~ScopedDspSeams() {
  // Earlier installations are not remembered, so scopes must not be nested.
  DspLoader::installI2cAdapter(nullptr);
  DspLoader::installHostTools(nullptr);
  DspLoader::installTiming(nullptr);
}

}  // namespace Sim
