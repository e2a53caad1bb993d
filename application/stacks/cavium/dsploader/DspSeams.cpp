#include "application/stacks/cavium/dsploader/DspSeams.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "framework/common/RootPath.h"

extern char** environ;

namespace DspLoader {
namespace {

std::FILE* gIn = nullptr;
std::FILE* gOut = nullptr;
std::FILE* gErr = nullptr;

std::vector<char*> argvOf(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Spawns argv with standard output on `outFd` (-1: inherited). Pid, or -1.
pid_t spawn(const std::vector<std::string>& argv, int outFd, int closeFd) {
  if (argv.empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addclose(&actions, outFd);
  }
  if (closeFd >= 0) posix_spawn_file_actions_addclose(&actions, closeFd);
  std::vector<char*> args = argvOf(argv);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exitCodeOf(status);
}

class ProdHostTools final : public HostTools {
 public:
  int run(const std::vector<std::string>& argv) override {
    pid_t pid = spawn(argv, -1, -1);
    return pid < 0 ? 127 : waitFor(pid);
  }
  bool capture(const std::vector<std::string>& argv, std::string& output) override {
    output.clear();
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    pid_t pid = spawn(argv, pipeFds[1], pipeFds[0]);
    ::close(pipeFds[1]);
    if (pid < 0) {
      ::close(pipeFds[0]);
      return false;
    }
    char buffer[4096];
    constexpr std::size_t kLimit = 1u << 20;
    for (;;) {
      ssize_t n = ::read(pipeFds[0], buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (output.size() < kLimit) output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    return waitFor(pid) == 0;
  }
};

int ioctlResult(int rc) { return rc < 0 ? -errno : rc; }

int smbus(int fd, char readWrite, std::uint8_t command, int size, i2c_smbus_data* data) {
  i2c_smbus_ioctl_data args{};
  args.read_write = readWrite;
  args.command = command;
  args.size = static_cast<std::uint32_t>(size);
  args.data = data;
  return ioctlResult(ioctl(fd, I2C_SMBUS, &args));
}

class ProdI2cAdapter final : public I2cAdapter {
 public:
  int open(const std::string& path) override {
    int fd = ::open(GBL::rootPath(path).c_str(), O_RDWR | O_CLOEXEC);
    return fd < 0 ? -errno : fd;
  }
  int functionality(int fd, unsigned long& bits) override { return ioctlResult(ioctl(fd, I2C_FUNCS, &bits)); }
  int setSlave(int fd, int address, bool force) override {
    return ioctlResult(ioctl(fd, force ? I2C_SLAVE_FORCE : I2C_SLAVE, address));
  }
  int receiveByte(int fd) override {
    i2c_smbus_data data{};
    int rc = smbus(fd, I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &data);
    return rc < 0 ? rc : data.byte;
  }
  int sendByte(int fd, std::uint8_t value) override { return smbus(fd, I2C_SMBUS_WRITE, value, I2C_SMBUS_BYTE, nullptr); }
  int writeByteData(int fd, std::uint8_t command, std::uint8_t value) override {
    i2c_smbus_data data{};
    data.byte = value;
    return smbus(fd, I2C_SMBUS_WRITE, command, I2C_SMBUS_BYTE_DATA, &data);
  }
  int writeWordData(int fd, std::uint8_t command, std::uint16_t word) override {
    i2c_smbus_data data{};
    data.word = word;
    return smbus(fd, I2C_SMBUS_WRITE, command, I2C_SMBUS_WORD_DATA, &data);
  }
  void flush(int fd) override { (void)ioctl(fd, BLKFLSBUF); }
  void close(int fd) override { ::close(fd); }
  bool nodeExists(const std::string& path) override {
    struct stat st{};
    return stat(GBL::rootPath(path).c_str(), &st) == 0;
  }
};

HostTools* gTools = nullptr;
I2cAdapter* gI2c = nullptr;
const Timing* gTiming = nullptr;

void countDown(std::uint64_t steps) {
  volatile std::uint64_t n = steps;
  while (n > 0) n = n - 1;
}

void sleepFor(std::uint64_t micros) {
  timespec ts{static_cast<time_t>(micros / 1000000), static_cast<long>((micros % 1000000) * 1000)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

const Timing kProdTiming{countDown, sleepFor};

void noBusyWait(std::uint64_t) {}
void noSleep(std::uint64_t) {}
const Timing kNoWait{noBusyWait, noSleep};

}  // namespace

void setConsole(std::FILE* in, std::FILE* out, std::FILE* err) {
  gIn = in;
  gOut = out;
  gErr = err;
}
std::FILE* conIn() { return gIn != nullptr ? gIn : stdin; }
std::FILE* conOut() { return gOut != nullptr ? gOut : stdout; }
std::FILE* conErr() { return gErr != nullptr ? gErr : stderr; }

void installHostTools(HostTools* tools) { gTools = tools; }
HostTools& productionHostTools() {
  static ProdHostTools prod;
  return prod;
}
HostTools& hostTools() { return gTools != nullptr ? *gTools : productionHostTools(); }

void installI2cAdapter(I2cAdapter* adapter) { gI2c = adapter; }
I2cAdapter& i2cAdapter() {
  static ProdI2cAdapter prod;
  return gI2c != nullptr ? *gI2c : prod;
}

void installTiming(const Timing* timing) { gTiming = timing; }
void busyWait(std::uint64_t steps) { (gTiming != nullptr ? gTiming : &kProdTiming)->busyWait(steps); }
void sleepMicros(std::uint64_t micros) { (gTiming != nullptr ? gTiming : &kProdTiming)->sleepMicros(micros); }
const Timing& noWaitTiming() { return kNoWait; }

void ensureI2cNodes() {
  if (!i2cAdapter().nodeExists("/dev/i2c-0")) makeI2cNodes();
}

void makeI2cNodes() {
  hostTools().run({"mknod", GBL::rootPath("/dev/i2c-0"), "c", "89", "0"});
  hostTools().run({"mknod", GBL::rootPath("/dev/i2c-1"), "c", "89", "1"});
}

}  // namespace DspLoader
