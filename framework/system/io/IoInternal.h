#pragma once
// Shared by the I/O driver's service and thread sources. Not for modules.

#include <atomic>

#include "framework/system/io/SysIo.h"

namespace SysIo {
namespace detail {

inline constexpr unsigned kMaxInputs = 100;
inline constexpr std::uint16_t kNoList = 0xFFFF;

// A queued write: the command record of ioWrite, kept by the driver until all its bytes
// went out.
struct PendingWrite {
  PendingWrite* next;
  std::uint16_t offset;  // bytes of rec already written
  GBL::SysIoData rec;
};

// Listen and close commands.
struct ListenRecord {
  int fd;
  InputCallback callback;  // null: stop watching fd
};
struct CloseRecord {
  int fd;
};

// Appends an input (driver thread, or set-up before it runs): 0, or 1 when refused
// (descriptor of 1024 or more, table full). A descriptor already watched gets the new
// callback instead of a second entry.
GBL::CmnResult addInput(int fd, InputCallback callback);
// Everything the thread held (inputs, queued writes, read set) is released; the
// descriptors themselves are not closed. Only while no driver thread runs.
void resetDriverState();

}  // namespace detail
}  // namespace SysIo
