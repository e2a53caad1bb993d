#pragma once
// The I/O driver service: device and data files for the modules. Direct operations run on
// the caller's thread (open, ioctl, line reads, serial set-up, I2C slave selection,
// synchronous read and write). Driver operations hand a request to the I/O driver thread
// (a command record on a queue plus one command byte on the trigger pipe) and return at
// once: watching an input (its callback then runs on the driver thread with each chunk of
// at most 255 bytes), stopping that, writing, closing.
//
// Absolute paths given to ioOpen are taken under the ENB_ROOT prefix (GBL::rootPath).
// When a watched input ends (end of file, read error, descriptor closed elsewhere) the
// driver stops watching it and calls its callback once with size 0: the owner closes it.
// A write that goes out only in part keeps its rest queued; a close waits for the writes
// queued before it.

#include <cstdint>

#include "framework/common/GblBase.h"

namespace GBL {

inline constexpr std::uint16_t kSysIoDataMax = 255;

// One chunk: descriptor, up to 255 bytes, their count.
struct SysIoData {
  std::int32_t fd;
  std::uint8_t data[kSysIoDataMax];
  std::uint16_t size;
};

enum SysIoSerialSpeed_e : std::uint32_t {
  SysIoSerialSpeed_4800 = 1,
  SysIoSerialSpeed_9600 = 2,
  SysIoSerialSpeed_19200 = 3,
  SysIoSerialSpeed_115200 = 4,
};

enum SysIoSerialParity_e : std::uint32_t {
  SysIoSerialParity_odd = 1,
  SysIoSerialParity_even = 2,
  SysIoSerialParity_none = 3,
};

struct SysIoSerialOptions {
  SysIoSerialSpeed_e baudrate;
  SysIoSerialParity_e parity;
};

inline constexpr std::uint16_t SysIo_RDONLY = 0;
inline constexpr std::uint16_t SysIo_WRONLY = 1;
inline constexpr std::uint16_t SysIo_RDWR = 2;

}  // namespace GBL

namespace SysIo {

using InputCallback = void (*)(GBL::SysIoData const& chunk);

class IoBase : public GBL::Base {
 public:
  // The new descriptor (blocking, close-on-exec, no controlling tty), or -1.
  virtual int ioOpen(char const* path, std::uint16_t mode) = 0;
  // 0, or 1 when ioctl failed (logged with the system's text).
  virtual GBL::CmnResult ioIoctl(int file, std::uint32_t requestCode, void* requestPtr) = 0;
  // Queues a close for the driver thread: 0 handed over, 1 not (the descriptor stays open).
  virtual GBL::CmnResult ioClose(int file) = 0;
  // Queues watching `file` with `inputCallback` (a second request for the same descriptor
  // replaces its callback): 0 handed over, 1 not (null callback, bad descriptor, no driver).
  virtual GBL::CmnResult ioListenToInput(int file, InputCallback inputCallback) = 0;
  virtual GBL::CmnResult ioStopListenToInput(int file) = 0;
  // Reads one line (without its newline) into buffer: 0 for a whole line, else 1.
  virtual GBL::CmnResult readLine(int file, char* buffer, std::uint64_t size) = 0;
  // Queues the write of outData.size (< 256) bytes: 0 handed over, 1 not.
  virtual GBL::CmnResult ioWrite(GBL::SysIoData const& outData) = 0;
  // Raw 8-bit line with the given speed and parity: 0, or 1 with the line unchanged.
  virtual GBL::CmnResult ioSetSerialOptions(int file, GBL::SysIoSerialOptions options) = 0;
  // Starts the driver thread once: 0 when one runs, 1 when it could not be started.
  virtual GBL::CmnResult ioDriverStart() = 0;
  // Stops and joins the driver thread: 0 stopped, 4 none ran, 1 it could not be told.
  virtual GBL::CmnResult ioDriverStop() = 0;
  // One write on the caller's thread: bytes written, or -1 (size above 255 refused).
  virtual std::int16_t ioWriteSync(GBL::SysIoData const& record) = 0;
  // One read of up to 255 bytes into record.data: 0 when at least one byte came, else 1.
  virtual GBL::CmnResult ioReadSync(GBL::SysIoData& record) = 0;
  // Binds an I2C adapter descriptor to a 7-bit slave address: 0, or 1.
  virtual GBL::CmnResult ioSetI2cSlave(int descriptor, int address) = 0;
};

class IoProd : public IoBase {
 public:
  int ioOpen(char const* path, std::uint16_t mode) override;
  GBL::CmnResult ioIoctl(int file, std::uint32_t requestCode, void* requestPtr) override;
  GBL::CmnResult ioClose(int file) override;
  GBL::CmnResult ioListenToInput(int file, InputCallback inputCallback) override;
  GBL::CmnResult ioStopListenToInput(int file) override;
  GBL::CmnResult readLine(int file, char* buffer, std::uint64_t size) override;
  GBL::CmnResult ioWrite(GBL::SysIoData const& outData) override;
  GBL::CmnResult ioSetSerialOptions(int file, GBL::SysIoSerialOptions options) override;
  GBL::CmnResult ioDriverStart() override;
  GBL::CmnResult ioDriverStop() override;
  std::int16_t ioWriteSync(GBL::SysIoData const& record) override;
  GBL::CmnResult ioReadSync(GBL::SysIoData& record) override;
  GBL::CmnResult ioSetI2cSlave(int descriptor, int address) override;
};

class IoInterface final : public GBL::Facade<IoInterface, IoBase, IoProd> {
 public:
  using Facade::Facade;
  virtual GBL::CmnResult readLine(int file, char* buffer, std::uint64_t size) {
    return getBase()->readLine(file, buffer, size);
  }
  GBL::CmnResult ioClose(int file) const { return const_cast<IoInterface*>(this)->getBase()->ioClose(file); }
};

// Driver thread parts (ioDriverThread).
GBL::CmnResult setupIoDriver();
void* threadMain(void* unused);
GBL::CmnResult ioListenToInputGeneral(int fd, InputCallback callback);
// Driver thread only: 0 removed, 1 not registered.
GBL::CmnResult removeInput(int fd);
// Termios speed code for a line speed; 0 when there is none.
unsigned int convertBaudRate(GBL::SysIoSerialSpeed_e speed);
// Edits the flag words for a raw 8-bit line with `parity`: 0, or 1 (null pointer or an
// unknown parity; then lflag and iflag are untouched).
GBL::CmnResult setSerialFlags(unsigned int* cflag, unsigned int* lflag, unsigned int* iflag,
                              GBL::SysIoSerialParity_e parity);

extern int pipeInFd;
extern std::uint16_t ioReadEventInputList;
extern std::uint16_t ioWriteEventInputList;
extern std::uint16_t ioCloseEventInputList;

}  // namespace SysIo
