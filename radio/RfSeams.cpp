#include "radio/RfSeams.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/rootpath/RootPath.h"

namespace radio {
namespace {

// The Linux adapters through their character devices.
class LinuxI2cBus : public I2cBus {
 public:
  int open(int bus, std::string& node) override {
    node = GBL::rootPath("/dev/i2c/" + std::to_string(bus));
    int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
      node = GBL::rootPath("/dev/i2c-" + std::to_string(bus));
      fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    }
    return fd < 0 ? -errno : fd;
  }
  std::int64_t functionality(int handle) override {
    unsigned long funcs = 0;
    if (ioctl(handle, I2C_FUNCS, &funcs) < 0) return -errno;
    return static_cast<std::int64_t>(funcs);
  }
  int setSlave(int handle, int address, bool force) override {
    return ioctl(handle, force ? I2C_SLAVE_FORCE : I2C_SLAVE, address) < 0 ? -errno : 0;
  }
  int writeByteData(int handle, std::uint8_t command, std::uint8_t value) override {
    i2c_smbus_data data{};
    data.byte = value;
    return transfer(handle, I2C_SMBUS_WRITE, command, I2C_SMBUS_BYTE_DATA, &data);
  }
  int receiveByte(int handle) override {
    i2c_smbus_data data{};
    int r = transfer(handle, I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &data);
    return r < 0 ? r : data.byte;
  }
  int readWordData(int handle, std::uint8_t command) override {
    i2c_smbus_data data{};
    int r = transfer(handle, I2C_SMBUS_READ, command, I2C_SMBUS_WORD_DATA, &data);
    return r < 0 ? r : data.word;
  }
  int writeWordData(int handle, std::uint8_t command, std::uint16_t word) override {
    i2c_smbus_data data{};
    data.word = word;
    return transfer(handle, I2C_SMBUS_WRITE, command, I2C_SMBUS_WORD_DATA, &data);
  }
  void flush(int handle) override { (void)ioctl(handle, BLKFLSBUF); }
  void close(int handle) override { ::close(handle); }

 private:
  static int transfer(int handle, char readWrite, std::uint8_t command, int size, i2c_smbus_data* data) {
    i2c_smbus_ioctl_data args{};
    args.read_write = readWrite;
    args.command = command;
    args.size = size;
    args.data = data;
    return ioctl(handle, I2C_SMBUS, &args) < 0 ? -errno : 0;
  }
};

std::atomic<I2cBus*> gBus{nullptr};

void realBusyWait(std::uint64_t loops) {
  volatile std::uint64_t n = loops;
  while (n > 0) n = n - 1;
}
void realSleep(std::uint64_t micros) {
  timespec ts{static_cast<time_t>(micros / 1000000), static_cast<long>((micros % 1000000) * 1000)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
void noBusyWait(std::uint64_t) {}
void noSleep(std::uint64_t) {}

const RfTiming kRealTiming{realBusyWait, realSleep};
const RfTiming kNoWait{noBusyWait, noSleep};
std::atomic<const RfTiming*> gTiming{&kRealTiming};

void realSyslog(const char* identity, const std::string& line) {
  openlog(identity, LOG_CONS | LOG_PID, LOG_LOCAL1);
  syslog(LOG_INFO, "%s", line.c_str());
  closelog();
}
std::atomic<SyslogSink> gSyslog{realSyslog};

// The argument vector of a tool run, built before fork (the child of a threaded process
// may only make async-signal-safe calls).
std::vector<char*> argVector(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Child side of a tool run: stdout to `outFd` (or /dev/null), stdin from /dev/null, then exec.
[[noreturn]] void execTool(char* const* argv, int outFd) {
  int devNull = ::open("/dev/null", O_RDWR);
  if (devNull >= 0) {
    dup2(devNull, 0);
    if (outFd < 0) dup2(devNull, 1);
  }
  if (outFd >= 0) dup2(outFd, 1);
  signal(SIGPIPE, SIG_DFL);
  execv(argv[0], argv);
  _exit(127);
}

int waitChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

void installI2cBus(I2cBus* bus) { gBus.store(bus); }

I2cBus& i2cBus() {
  static LinuxI2cBus linuxBus;
  I2cBus* bus = gBus.load();
  return bus != nullptr ? *bus : linuxBus;
}

std::optional<std::string> runFirstLine(const std::string& program, const std::vector<std::string>& args,
                                        std::size_t maxChars) {
  std::string path = GBL::rootPath(program);
  std::vector<char*> argv = argVector(path, args);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) execTool(argv.data(), fds[1]);
  ::close(fds[1]);
  std::string line;
  bool ended = false;
  char c = 0;
  // Read the whole output (so the tool never blocks on a full pipe), keep the first line.
  while (true) {
    ssize_t n = ::read(fds[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (ended || line.size() >= maxChars) {
      ended = true;
      continue;
    }
    line.push_back(c);
    if (c == '\n') ended = true;
  }
  ::close(fds[0]);
  int code = waitChild(pid);
  if (code == 127 && line.empty()) return std::nullopt;
  if (line.empty()) return std::nullopt;
  return line;
}

int runTool(const std::string& program, const std::vector<std::string>& args) {
  std::string path = GBL::rootPath(program);
  std::vector<char*> argv = argVector(path, args);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) execTool(argv.data(), -1);
  return waitChild(pid);
}

void installTiming(const RfTiming* timing) { gTiming.store(timing != nullptr ? timing : &kRealTiming); }
void busyWait(std::uint64_t loops) { gTiming.load()->busyWait(loops); }
void sleepMicros(std::uint64_t micros) { gTiming.load()->sleepMicros(micros); }
const RfTiming& noWaitTiming() { return kNoWait; }

void installSyslog(SyslogSink sink) { gSyslog.store(sink != nullptr ? sink : realSyslog); }
void rfSyslog(const char* identity, const std::string& line) { gSyslog.load()(identity, line); }

}  // namespace radio
