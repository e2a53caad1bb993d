// The I/O driver service: direct operations on the caller's thread, and the hand-over of
// listens, writes and closes to the driver thread.

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "framework/common/LoggingUtils.h"
#include "framework/common/RootPath.h"
#include "framework/system/io/IoInternal.h"
#include "framework/system/list/SysList.h"
#include "framework/system/message/GblMessage.h"
#include "framework/system/posix/SysPosix.h"

namespace SysIo {
namespace {

using namespace detail;
constexpr auto kLog = LoggingUtils::LOG_FRM_IO;
constexpr GBL::SysPosix_threadConfig_t kDriverThreadConfig{25, 1 /* SCHED_FIFO */, 262144};

// Requests take the lock shared and need a running driver; start and stop take it
// exclusively. A stop releases it while it waits for the thread, so that a callback on the
// driver thread that makes a request is refused instead of waiting for ever.
std::shared_mutex serviceLock;
std::uint16_t driverThread = 0xFFFF;
bool accepting = false;

SysList::ListBase* lists() { return SysList::ListInterface::get().getBase(); }

bool isOpen(int fd) { return fd != -1 && ::fcntl(fd, F_GETFD) != -1; }

// Queues `record` on `list` and writes `command` on the trigger pipe: 0, or 1 (the record
// is freed when it could not be queued; it stays queued when only the byte failed). Its
// lines are those of `operation`, the request it hands over (ioWrite, ioClose).
GBL::CmnResult queueCommand(std::uint16_t list, void* record, char command, char const* operation) {
  using LoggingUtils::LEVEL_ALERT;
  using LoggingUtils::MARK_NONE;
  if (!accepting || lists()->addItem(list, record) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(operation, kLog, LEVEL_ALERT, MARK_NONE, "failure to add item to list");
    GBL::poolFree(record);
    return GBL::RESULT_FAILURE;
  }
  if (::write(pipeInFd, &command, 1) < 0) {
    ENB_LOG_AS(operation, kLog, LEVEL_ALERT, MARK_NONE, "failure to trigger write over pipe");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

void destroyQueues() {
  for (std::uint16_t* list : {&ioReadEventInputList, &ioWriteEventInputList, &ioCloseEventInputList}) {
    if (*list != kNoList) (void)SysList::ListInterface::get().destroy(*list, &GBL::poolFree);
    *list = kNoList;
  }
}

}  // namespace

int IoProd::ioOpen(char const* path, std::uint16_t mode) {
  ENB_LOG_ENTER(kLog, "path = %s, mode = %u", path ? path : "(null)", static_cast<unsigned>(mode));
  int fd = -1;
  if (path != nullptr) {
    std::string full = GBL::rootPath(path);
    fd = ::open(full.c_str(), mode | O_CLOEXEC | O_NOCTTY, S_IRWXU | S_IRGRP | S_IROTH);
  }
  ENB_LOG_EXIT(kLog, "fd = %d", fd);
  return fd;
}

GBL::CmnResult IoProd::ioIoctl(int file, std::uint32_t requestCode, void* requestPtr) {
  ENB_TRACE_SCOPE(kLog, "file = %d, requestCode = %u, requestPtr = %p", file, requestCode, requestPtr);
  if (::ioctl(file, requestCode, requestPtr) < 0) {
    char text[128];
    ENB_LOG_ERROR(kLog, "ioctl on %d failed: %s", file, strerror_r(errno, text, sizeof(text)));
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  return trace.returnCode(GBL::RESULT_SUCCESS);
}

GBL::CmnResult IoProd::ioSetI2cSlave(int descriptor, int address) {
  if (::ioctl(descriptor, I2C_SLAVE, address) < 0) {
    ENB_LOG_ALERT(kLog, "failed to set the eeprom as i2c slave");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult IoProd::ioSetSerialOptions(int file, GBL::SysIoSerialOptions options) {
  ENB_TRACE_SCOPE(kLog, "file = %d, baudrate = %u, parity = %u", file, static_cast<unsigned>(options.baudrate),
                  static_cast<unsigned>(options.parity));
  if (!isOpen(file)) {
    ENB_LOG_ALERT(kLog, "problem?");
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  termios record{};
  if (::tcgetattr(file, &record) < 0) {
    ENB_LOG_ALERT(kLog, "problem getting serial attribute");
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  speed_t speed = convertBaudRate(options.baudrate);
  if (speed == 0) {
    ENB_LOG_ALERT(kLog, "error unkown baudrate");
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  if (::cfsetispeed(&record, speed) < 0) {
    ENB_LOG_ALERT(kLog, "problem setting input baudrate");
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  if (::cfsetospeed(&record, speed) < 0) {
    ENB_LOG_ALERT(kLog, "problem setting output baudrate");
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  unsigned int cflag = record.c_cflag;
  unsigned int lflag = record.c_lflag;
  unsigned int iflag = record.c_iflag;
  if (setSerialFlags(&cflag, &lflag, &iflag, options.parity) != GBL::RESULT_SUCCESS) {
    ENB_LOG_DEBUG(kLog, "setSerialFlags failed");
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  record.c_cflag = cflag;
  record.c_lflag = lflag;
  record.c_iflag = iflag;
  if (::tcsetattr(file, TCSANOW, &record) < 0) {
    ENB_LOG_ALERT(kLog, "error setting attributes");
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  return trace.returnCode(GBL::RESULT_SUCCESS);
}

GBL::CmnResult IoProd::readLine(int file, char* buffer, std::uint64_t size) {
  if (buffer == nullptr || file == -1) return GBL::RESULT_FAILURE;
  if (size == 0) return GBL::RESULT_FAILURE;
  std::memset(buffer, 0, size);
  for (std::uint64_t position = 0; position + 1 < size; ++position) {
    if (::read(file, buffer + position, 1) != 1) return GBL::RESULT_FAILURE;
    if (buffer[position] == '\n') {
      buffer[position] = '\0';
      return GBL::RESULT_SUCCESS;
    }
  }
  return GBL::RESULT_FAILURE;
}

std::int16_t IoProd::ioWriteSync(GBL::SysIoData const& record) {
  if (record.size > GBL::kSysIoDataMax) return -1;
  return static_cast<std::int16_t>(::write(record.fd, record.data, record.size));
}

GBL::CmnResult IoProd::ioReadSync(GBL::SysIoData& record) {
  ssize_t n = ::read(record.fd, record.data, GBL::kSysIoDataMax);
  record.size = n > 0 ? static_cast<std::uint16_t>(n) : 0;
  return record.size > 0 ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

GBL::CmnResult IoProd::ioListenToInput(int file, InputCallback inputCallback) {
  ENB_TRACE_SCOPE(kLog, "file = %d, inputCallback = %p", file, reinterpret_cast<void*>(inputCallback));
  if (inputCallback == nullptr) return trace.returnCode(GBL::RESULT_FAILURE);
  std::shared_lock<std::shared_mutex> lock(serviceLock);
  return trace.returnCode(accepting ? ioListenToInputGeneral(file, inputCallback) : GBL::RESULT_FAILURE);
}

GBL::CmnResult IoProd::ioStopListenToInput(int file) {
  ENB_TRACE_SCOPE(kLog, "file = %d", file);
  std::shared_lock<std::shared_mutex> lock(serviceLock);
  return trace.returnCode(accepting ? ioListenToInputGeneral(file, nullptr) : GBL::RESULT_FAILURE);
}

GBL::CmnResult IoProd::ioWrite(GBL::SysIoData const& outData) {
  ENB_TRACE_SCOPE(kLog, "fd = %d, size = %u", outData.fd, static_cast<unsigned>(outData.size));
  if (!isOpen(outData.fd) || outData.size > GBL::kSysIoDataMax) return trace.returnCode(GBL::RESULT_FAILURE);
  auto* record = static_cast<PendingWrite*>(GBL::poolAlloc(sizeof(PendingWrite)));
  if (record == nullptr) return trace.returnCode(GBL::RESULT_FAILURE);
  record->next = nullptr;
  record->offset = 0;
  record->rec.fd = outData.fd;
  record->rec.size = outData.size;
  std::memcpy(record->rec.data, outData.data, outData.size);
  std::shared_lock<std::shared_mutex> lock(serviceLock);
  return trace.returnCode(queueCommand(ioWriteEventInputList, record, 'W', __func__));
}

GBL::CmnResult IoProd::ioClose(int file) {
  ENB_TRACE_SCOPE(kLog, "file = %d", file);
  auto* record = static_cast<CloseRecord*>(GBL::poolAlloc(sizeof(CloseRecord)));
  if (record == nullptr) return trace.returnCode(GBL::RESULT_FAILURE);
  record->fd = file;
  std::shared_lock<std::shared_mutex> lock(serviceLock);
  return trace.returnCode(queueCommand(ioCloseEventInputList, record, 'C', __func__));
}

GBL::CmnResult IoProd::ioDriverStart() {
  ENB_TRACE_SCOPE(kLog);
  std::unique_lock<std::shared_mutex> lock(serviceLock);
  if (driverThread != 0xFFFF) {
    ENB_LOG_INFO(kLog, "io driver already started");
    return trace.returnCode(GBL::RESULT_SUCCESS);
  }
  GBL::CmnResult result = setupIoDriver();
  if (result == GBL::RESULT_SUCCESS) {
    driverThread = SysPosix::PosixInterface::get().getBase()->threadCreate(&threadMain, nullptr, &kDriverThreadConfig);
    if (driverThread == 0xFFFF) result = GBL::RESULT_FAILURE;
  }
  if (result == GBL::RESULT_SUCCESS) {
    accepting = true;
  } else {
    destroyQueues();
    resetDriverState();
  }
  return trace.returnCode(result);
}

GBL::CmnResult IoProd::ioDriverStop() {
  ENB_TRACE_SCOPE(kLog);
  std::unique_lock<std::shared_mutex> lock(serviceLock);
  if (driverThread == 0xFFFF) {
    ENB_LOG_INFO(kLog, "no io driver thread");
    return trace.returnCode(GBL::RESULT_OTHER);
  }
  if (::write(pipeInFd, "S", 1) < 0) {
    // The thread was not told: waiting for it would never end.
    ENB_LOG_ALERT(kLog, "failed writing stop to the pipe");
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  accepting = false;
  std::uint16_t thread = driverThread;
  lock.unlock();
  (void)SysPosix::PosixInterface::get().threadDestroy(thread);
  lock.lock();
  destroyQueues();
  resetDriverState();
  driverThread = 0xFFFF;
  return trace.returnCode(GBL::RESULT_SUCCESS);
}

}  // namespace SysIo
