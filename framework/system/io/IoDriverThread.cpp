// The I/O driver thread: waits in select() on every watched input, the descriptors with
// writes still to go out, and its trigger pipe; hands each input chunk (at most 255 bytes)
// to the input's callback on this thread; carries out queued listens, writes and closes.

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "framework/common/LoggingUtils.h"
#include "framework/system/io/IoInternal.h"
#include "framework/system/list/SysList.h"
#include "framework/system/message/GblMessage.h"

namespace SysIo {

// Runs one select() loop over two fixed tables, with work handed over from other threads through
// lists and one-byte commands. A requester puts a record on a list and then writes its letter to
// pipeInFd; the read end is itself a watched input, so its callback fetches the record and edits
// the tables on the driver thread. The tables and masterRead carry no lock, so they may be touched
// only on that thread while the loop runs. setupIoDriver has to succeed before threadMain starts,
// because it makes the pipe and the lists.
int pipeInFd = -1;
std::uint16_t ioReadEventInputList = detail::kNoList;
std::uint16_t ioWriteEventInputList = detail::kNoList;
std::uint16_t ioCloseEventInputList = detail::kNoList;

namespace {

using namespace detail;
constexpr auto kLog = LoggingUtils::LOG_FRM_IO;

struct Input {
  int fd;
  InputCallback callback;
};

// Exists only while writes for fd are waiting: it is made with its first record and removed once
// the queue is empty, so findOutput returning null means nothing is pending. Records are linked
// from head, the oldest, to tail.
struct Output {
  int fd;
  PendingWrite* head;
  PendingWrite* tail;
  bool closeWhenDrained;
};

Input inputs[kMaxInputs];
unsigned inputCount = 0;
Output outputs[kMaxInputs];
unsigned outputCount = 0;
// The lasting set of watched inputs, kept in step with the inputs table. select() overwrites the
// set it is given, so threadMain passes a copy.
fd_set masterRead;
int highestFd = 0;
std::atomic<bool> running{true};
int pipeOutFd = -1;  // read end of the trigger pipe
// One buffer shared by all reads: a callback gets a reference to it and the next read overwrites
// it, so a callback that needs the bytes later must copy them.
GBL::SysIoData chunk;

SysList::ListBase* lists() { return SysList::ListInterface::get().getBase(); }

void recomputeHighest() {
  highestFd = 0;
  for (unsigned i = 0; i < inputCount; ++i) highestFd = inputs[i].fd > highestFd ? inputs[i].fd : highestFd;
  for (unsigned i = 0; i < outputCount; ++i) highestFd = outputs[i].fd > highestFd ? outputs[i].fd : highestFd;
}

Input* findInput(int fd) {
  for (unsigned i = 0; i < inputCount; ++i) {
    if (inputs[i].fd == fd) return &inputs[i];
  }
  return nullptr;
}

Output* findOutput(int fd) {
  for (unsigned i = 0; i < outputCount; ++i) {
    if (outputs[i].fd == fd) return &outputs[i];
  }
  return nullptr;
}

// Frees the records still queued, then moves the last entry into the freed slot. An Output pointer
// or index held by the caller afterwards names a different entry or none, so loops over the table
// must not advance after a removal.
void removeOutput(Output* out) {
  for (PendingWrite* w = out->head; w != nullptr;) {
    PendingWrite* next = w->next;
    GBL::poolFree(w);
    w = next;
  }
  *out = outputs[--outputCount];
  recomputeHighest();
}

// The helpers below write their lines as lines of `operation`, the step of the driver
// thread they serve (pipeCloseEventHandler, pipeWriteEventHandler, threadMain).
using LoggingUtils::LEVEL_ALERT;
using LoggingUtils::MARK_NONE;
constexpr char const* kThreadMain = "threadMain";

void closeDescriptor(int fd, char const* operation) {
  if (::close(fd) < 0) ENB_LOG_AS(operation, kLog, LEVEL_ALERT, MARK_NONE, "close failed");
}

// Writes what the output holds, oldest first, until the descriptor takes no more.
void flushOutput(Output* out, char const* operation) {
  while (out->head != nullptr) {
    PendingWrite* w = out->head;
    // Resumes after the bytes already sent: if 100 of 255 bytes went out earlier, this asks for
    // the 155 from data + 100.
    ssize_t n = ::write(out->fd, w->rec.data + w->offset, static_cast<std::size_t>(w->rec.size - w->offset));
    // Not errors: the record stays at the head with its offset, and threadMain tries again when
    // select() reports the descriptor writable.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n < 0) {
      std::perror("write failed");
      ENB_LOG_AS(operation, kLog, LEVEL_ALERT, MARK_NONE, "write failed");
      n = w->rec.size - w->offset;  // drop this record, go on with the next
    }
    w->offset = static_cast<std::uint16_t>(w->offset + n);
    if (w->offset < w->rec.size) return;  // the rest waits until the descriptor is writable
    out->head = w->next;
    if (out->head == nullptr) out->tail = nullptr;
    GBL::poolFree(w);
  }
  // Reached only with an empty queue, so a requested close comes after every queued record was
  // written or dropped.
  if (out->closeWhenDrained) closeDescriptor(out->fd, operation);
  removeOutput(out);
}

void pipeReadEventHandler() {
  auto* record = static_cast<ListenRecord*>(lists()->getItem(ioReadEventInputList));
  if (record == nullptr) {
    ENB_LOG_ALERT(kLog, "empty read list while event triggerd");
    return;
  }
  if (record->callback != nullptr) {
    if (addInput(record->fd, record->callback) != GBL::RESULT_SUCCESS)
      ENB_LOG_ALERT(kLog, "failed to listen to fd= %d", record->fd);
  } else if (removeInput(record->fd) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "failed to remove fd= %d", record->fd);
  }
  GBL::poolFree(record);
}

void pipeWriteEventHandler() {
  auto* record = static_cast<PendingWrite*>(lists()->getItem(ioWriteEventInputList));
  if (record == nullptr) {
    ENB_LOG_ALERT(kLog, "empty write list while event triggerd");
    return;
  }
  record->next = nullptr;
  record->offset = 0;
  Output* out = findOutput(record->rec.fd);
  if (out == nullptr) {
    if (outputCount == kMaxInputs || record->rec.fd < 0 || record->rec.fd >= FD_SETSIZE) {
      // Nothing can wait for this descriptor: one write, the rest is lost.
      ssize_t n = ::write(record->rec.fd, record->rec.data, record->rec.size);
      if (n < 0) {
        std::perror("write failed");
        ENB_LOG_ALERT(kLog, "write failed");
      } else if (n < record->rec.size) {
        ENB_LOG_ALERT(kLog, "not all data was written IO framework needs update");
      }
      GBL::poolFree(record);
      return;
    }
    out = &outputs[outputCount++];
    *out = Output{record->rec.fd, nullptr, nullptr, false};
    if (record->rec.fd > highestFd) highestFd = record->rec.fd;
  }
  if (out->tail == nullptr) {
    out->head = out->tail = record;
  } else {
    out->tail->next = record;
    out->tail = record;
  }
  // Writes at once only if nothing was waiting. Otherwise older data is still held back by the
  // descriptor, and the new record must stay behind it to keep the byte order.
  if (out->head == record) flushOutput(out, __func__);
}

void pipeCloseEventHandler() {
  auto* record = static_cast<CloseRecord*>(lists()->getItem(ioCloseEventInputList));
  if (record == nullptr) {
    ENB_LOG_ALERT(kLog, "empty close list while event triggerd");
    return;
  }
  int fd = record->fd;
  GBL::poolFree(record);
  // The input goes before the descriptor is closed; a number left in masterRead would make
  // select() fail with EBADF, or watch whatever file gets that number next.
  if (removeInput(fd) == GBL::RESULT_SUCCESS)
    ENB_LOG_NOTICE(kLog, "still listening to input before closing fd_t = %d", fd);
  Output* out = findOutput(fd);
  if (out != nullptr) {
    out->closeWhenDrained = true;  // closes once the writes queued before it went out
  } else {
    closeDescriptor(fd, __func__);
  }
}

// Runs as the callback of the trigger pipe, one command per byte. A chunk "WWC" thus carries out
// two writes and then the close, in the order the bytes were sent.
void ioDriverTriggerCallback(GBL::SysIoData const& data) {
  for (std::uint16_t i = 0; i < data.size; ++i) {
    switch (data.data[i]) {
      case 'R': pipeReadEventHandler(); break;
      case 'W': pipeWriteEventHandler(); break;
      case 'C': pipeCloseEventHandler(); break;
      case 'S':
        ENB_LOG_DEBUG(kLog, "ioDriver stop triggered");
        // Only clears the flag: the rest of this chunk and of the current pass is still worked
        // through before threadMain tests it and leaves the loop.
        running.store(false);
        break;
      default: ENB_LOG_ALERT(kLog, "wrong data in iodriver triggerpipe"); break;
    }
  }
}

// An input that ended is dropped and its owner told once with an empty chunk.
void endInput(int fd, InputCallback callback) {
  (void)removeInput(fd);
  std::memset(chunk.data, 0, sizeof(chunk.data));
  chunk.fd = fd;
  chunk.size = 0;
  if (callback != nullptr && fd != pipeOutFd) callback(chunk);
}

// Called after select() failed with EBADF, which does not say which descriptor is bad, so each is
// probed with F_GETFD. Removal brings another entry to index i, hence i advances only past entries
// that stay.
void dropClosedDescriptors() {
  for (unsigned i = 0; i < inputCount;) {
    if (::fcntl(inputs[i].fd, F_GETFD) == -1) {
      ENB_LOG_AS(kThreadMain, kLog, LEVEL_ALERT, MARK_NONE, "dropping closed input fd= %d", inputs[i].fd);
      endInput(inputs[i].fd, inputs[i].callback);
    } else {
      ++i;
    }
  }
  for (unsigned i = 0; i < outputCount;) {
    if (::fcntl(outputs[i].fd, F_GETFD) == -1) {
      removeOutput(&outputs[i]);
    } else {
      ++i;
    }
  }
}

void serveInput(int fd) {
  Input* in = findInput(fd);
  if (in == nullptr) return;  // removed by an earlier callback of this pass
  // Copied now, because the callback may change the table and leave `in` pointing at another
  // entry.
  InputCallback callback = in->callback;
  std::memset(chunk.data, 0, sizeof(chunk.data));
  // At most 255 bytes per pass. What is left keeps the descriptor readable, so 600 waiting bytes
  // can arrive as 255, 255 and 90 over three passes.
  ssize_t n = ::read(fd, chunk.data, sizeof(chunk.data));
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    if (n < 0) {
      ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_EMERGENCY, MARK_NONE, "read failed");
    } else {
      ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_NOTICE, MARK_NONE, "end of input on fd= %d", fd);
    }
    endInput(fd, callback);
    return;
  }
  chunk.fd = fd;
  chunk.size = static_cast<std::uint16_t>(n);
  callback(chunk);
}

}  // namespace

namespace detail {

GBL::CmnResult addInput(int fd, InputCallback callback) {
  // An fd_set has room for descriptors 0 to FD_SETSIZE - 1 only; FD_SET beyond that would write
  // outside it.
  if (fd < 0 || fd >= FD_SETSIZE) return GBL::RESULT_FAILURE;
  if (Input* existing = findInput(fd)) {
    existing->callback = callback;  // one entry per descriptor: a second read would block
    return GBL::RESULT_SUCCESS;
  }
  if (inputCount == kMaxInputs) return GBL::RESULT_FAILURE;
  inputs[inputCount++] = Input{fd, callback};
  FD_SET(fd, &masterRead);
  if (fd > highestFd) highestFd = fd;
  return GBL::RESULT_SUCCESS;
}

void resetDriverState() {
  inputCount = 0;
  while (outputCount > 0) removeOutput(&outputs[outputCount - 1]);
  FD_ZERO(&masterRead);
  highestFd = 0;
  if (pipeOutFd >= 0) ::close(pipeOutFd);
  if (pipeInFd >= 0) ::close(pipeInFd);
  pipeOutFd = pipeInFd = -1;
  running.store(true);
}

}  // namespace detail

GBL::CmnResult removeInput(int fd) {
  if (inputCount == 0 || inputCount > kMaxInputs) return GBL::RESULT_FAILURE;
  unsigned i = 0;
  while (i < inputCount && inputs[i].fd != fd) ++i;
  if (i == inputCount) return GBL::RESULT_FAILURE;
  // Shifts the later entries down instead of swapping in the last one, so the order stays and the
  // trigger pipe, added first, is served first in each pass.
  for (; i + 1 < inputCount; ++i) inputs[i] = inputs[i + 1];
  --inputCount;
  if (fd >= 0 && fd < FD_SETSIZE) FD_CLR(fd, &masterRead);
  recomputeHighest();
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult setupIoDriver() {
  resetDriverState();
  int fds[2];
  // Non-blocking at both ends: a requester facing a full pipe gets an error instead of hanging,
  // and the driver's read cannot stall the loop.
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    ENB_LOG_EMERG(kLog, "failed to open pipe");
    return GBL::RESULT_FAILURE;
  }
  pipeOutFd = fds[0];
  pipeInFd = fds[1];
  if (addInput(pipeOutFd, &ioDriverTriggerCallback) != GBL::RESULT_SUCCESS) {
    ENB_LOG_EMERG(kLog, "trigger pipe cannot be watched");
    resetDriverState();
    return GBL::RESULT_FAILURE;
  }
  for (std::uint16_t* list : {&ioReadEventInputList, &ioWriteEventInputList, &ioCloseEventInputList}) {
    *list = lists()->create();
    if (*list == kNoList) {
      ENB_LOG_ALERT(kLog, "Creation of ioEventInputList failed");
      return GBL::RESULT_FAILURE;
    }
  }
  return GBL::RESULT_SUCCESS;
}

void* threadMain(void*) {
  while (running.load()) {
    fd_set readSet = masterRead;
    fd_set writeSet;
    FD_ZERO(&writeSet);
    for (unsigned i = 0; i < outputCount; ++i) FD_SET(outputs[i].fd, &writeSet);
    int ready = ::select(highestFd + 1, &readSet, &writeSet, nullptr, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      if (errno == EBADF) {
        dropClosedDescriptors();
        continue;
      }
      ENB_LOG_EMERG(kLog, "select error");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // never spin at real-time priority
      continue;
    }
    // Ready inputs in table order; the table may change under the callbacks, so take the
    // descriptors first and look each up again.
    int readyFds[kMaxInputs];
    unsigned readyCount = 0;
    for (unsigned i = 0; i < inputCount; ++i) {
      if (FD_ISSET(inputs[i].fd, &readSet)) readyFds[readyCount++] = inputs[i].fd;
    }
    for (unsigned i = 0; i < readyCount; ++i) serveInput(readyFds[i]);
    for (unsigned i = 0; i < outputCount;) {
      Output* out = &outputs[i];
      unsigned before = outputCount;
      if (FD_ISSET(out->fd, &writeSet)) flushOutput(out, __func__);
      // A finished flush removes the entry and puts the last one at index i, so i moves on only
      // when the count is unchanged. With outputs A, B, C, draining A puts C at 0, which is looked
      // at next.
      if (outputCount == before) ++i;
    }
  }
  return nullptr;
}

unsigned int convertBaudRate(GBL::SysIoSerialSpeed_e speed) {
  static constexpr struct {
    GBL::SysIoSerialSpeed_e speed;
    unsigned int code;
  } kTable[] = {{GBL::SysIoSerialSpeed_4800, B4800},
                {GBL::SysIoSerialSpeed_9600, B9600},
                {GBL::SysIoSerialSpeed_19200, B19200},
                {GBL::SysIoSerialSpeed_115200, B115200}};
  for (auto const& row : kTable) {
    if (row.speed == speed) return row.code;
  }
  return 0;
}

// CLOCAL and CREAD are set before the parity is checked, so a caller must discard cflag when this
// fails. On success the line has 8 data bits, one stop bit and no flow control; other bits of the
// three words are kept.
GBL::CmnResult setSerialFlags(unsigned int* cflag, unsigned int* lflag, unsigned int* iflag,
                              GBL::SysIoSerialParity_e parity) {
  if (cflag == nullptr || lflag == nullptr || iflag == nullptr) return GBL::RESULT_FAILURE;
  *cflag |= CLOCAL | CREAD;
  switch (parity) {
    case GBL::SysIoSerialParity_odd: *cflag |= PARENB | PARODD; break;
    case GBL::SysIoSerialParity_even:
      *cflag |= PARENB;
      *cflag &= ~static_cast<unsigned int>(PARODD);
      break;
    case GBL::SysIoSerialParity_none: *cflag &= ~static_cast<unsigned int>(PARENB); break;
    default: ENB_LOG_ALERT(kLog, "unkown parity option"); return GBL::RESULT_FAILURE;
  }
  *cflag &= ~static_cast<unsigned int>(CSIZE | CSTOPB | CRTSCTS);
  *cflag |= CS8;
  *lflag &= ~static_cast<unsigned int>(ISIG | ICANON);
  *iflag &= ~static_cast<unsigned int>(ICRNL | IXON | IXANY | IXOFF);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult ioListenToInputGeneral(int fd, InputCallback callback) {
  if (fd == -1 || ::fcntl(fd, F_GETFD) == -1 || fd >= FD_SETSIZE) return GBL::RESULT_FAILURE;
  if (ioReadEventInputList == kNoList) return GBL::RESULT_FAILURE;
  auto* record = static_cast<ListenRecord*>(GBL::poolAlloc(sizeof(ListenRecord)));
  if (record == nullptr) return GBL::RESULT_FAILURE;
  *record = ListenRecord{fd, callback};
  // The record must be on the list before its byte is in the pipe; the other way round the driver
  // could wake to an empty list. Once handed over, the record belongs to the driver thread, which
  // frees it.
  if (lists()->addItem(ioReadEventInputList, record) != GBL::RESULT_SUCCESS) {
    GBL::poolFree(record);
    return GBL::RESULT_FAILURE;
  }
  if (::write(pipeInFd, "R", 1) < 0) {
    ENB_LOG_ALERT(kLog, "failure to trigger read over pipe");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

}  // namespace SysIo
