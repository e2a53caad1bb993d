#include "application/stacks/cavium/wtrace/module/Wtrace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "application/common/CommonApplicationUtils.h"
#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbInternalWireshark.h"
#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "framework/common/LoggingUtils.h"

namespace Cavium {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

// 0 before wtrace_init, -1 while off, the descriptor while on. Written only by wtrace_init
// (and the tests' reset), read unlocked by every tracer.
std::atomic<int> wtraceTxSocket{0};
std::mutex wtraceTxMutex;  // the building of datagrams into the send queue
std::atomic<std::uint32_t> platformInfo{kWtracePlatformUnknown};

// The trace as the stack link's trace hook.
class TraceHook final : public LinkTraceBase {
 public:
  void wtrace(unsigned sigId, const unsigned char* body, std::size_t len) override { Cavium::wtrace(sigId, body, len); }
};
TraceHook& traceHook() {
  static TraceHook& hook = *new TraceHook;  // never destroyed: senders may trace at exit
  return hook;
}

// ---- the send queue --------------------------------------------------------------------
// Tracers build each datagram under the lock into the next slot of a queue, and a sender
// thread sends the slots in order (sendmmsg, without waiting), so that no tracer, the ring
// reader least of all, makes a system call for the trace. A datagram too long for a slot
// (reassembled user-plane messages, the PHY initialisation request) is built in one of a
// few large buffers that its slot then names.

constexpr std::size_t kQueueSlots = 1024;
constexpr std::size_t kSlotBytes = 2304;     // every ring message's datagram fits
constexpr std::size_t kLargeBuffers = 4;
constexpr std::size_t kLargeBytes = 65507;   // the longest UDP payload over IPv4
constexpr std::size_t kBatch = 64;

struct QueueSlot {
  std::uint32_t len;
  bool large;  // the bytes are in the next large buffer
  unsigned char bytes[kSlotBytes];
};
QueueSlot sendQueue[kQueueSlots];
unsigned char largeBuffers[kLargeBuffers][kLargeBytes];
std::atomic<std::uint64_t> queueHead{0};  // next slot to fill (tracers, under the lock)
std::atomic<std::uint64_t> queueTail{0};  // next slot to send (the sender thread)
std::uint64_t largeHead = 0;              // next large buffer to fill (under the lock)
std::atomic<std::uint64_t> largeTail{0};  // next large buffer to send (the sender thread)
std::mutex senderMutex;
std::condition_variable senderWake;
bool senderStop = false;  // guarded by senderMutex
std::thread senderThread;

// Sends what the queue holds, in order; returns when it is empty.
void sendQueued(int fd) {
  mmsghdr msgs[kBatch];
  iovec iov[kBatch];
  for (;;) {
    const std::uint64_t tail = queueTail.load(std::memory_order_relaxed);
    const std::uint64_t head = queueHead.load(std::memory_order_acquire);
    if (head == tail) return;
    const unsigned k = static_cast<unsigned>(std::min<std::uint64_t>(head - tail, kBatch));
    std::uint64_t large = largeTail.load(std::memory_order_relaxed);
    for (unsigned i = 0; i < k; ++i) {
      QueueSlot& slot = sendQueue[(tail + i) % kQueueSlots];
      iov[i] = {slot.large ? largeBuffers[large++ % kLargeBuffers] : slot.bytes, slot.len};
      msgs[i] = {};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    const int sent = ::sendmmsg(fd, msgs, k, MSG_DONTWAIT | MSG_NOSIGNAL);
    // A datagram the socket does not take is dropped; those after it go in the next batch.
    const unsigned done = sent > 0 ? static_cast<unsigned>(sent) : 0;
    const unsigned consumed = done < k ? done + 1 : k;
    unsigned largeConsumed = 0;
    for (unsigned i = 0; i < consumed; ++i) largeConsumed += sendQueue[(tail + i) % kQueueSlots].large ? 1 : 0;
    wtraceCounters().sent.fetch_add(done, std::memory_order_relaxed);
    wtraceCounters().dropped.fetch_add(consumed - done, std::memory_order_relaxed);
    largeTail.fetch_add(largeConsumed, std::memory_order_release);
    queueTail.store(tail + consumed, std::memory_order_release);
  }
}

// Sends until stopped; what was queued before the stop still leaves.
void senderLoop(int fd) {
  std::unique_lock<std::mutex> lock(senderMutex);
  for (;;) {
    const bool stopping = senderStop;
    lock.unlock();
    sendQueued(fd);
    lock.lock();
    if (stopping) return;
    // Woken when the queue fills up to half; otherwise every millisecond (monotonic clock).
    if (!senderStop) senderWake.wait_for(lock, std::chrono::milliseconds(1));
  }
}

void startSender(int fd) {
  std::lock_guard<std::mutex> lock(senderMutex);
  senderStop = false;
  senderThread = std::thread(senderLoop, fd);
}

void stopSender() {
  {
    std::lock_guard<std::mutex> lock(senderMutex);
    senderStop = true;
  }
  senderWake.notify_one();
  if (senderThread.joinable()) senderThread.join();
}

// Builds the datagram of `signal` into the next queue slot (or a large buffer) under the
// lock. True when it was queued.
bool traceSignal(WtSignal signal, const unsigned char* body, std::size_t len) {
  if (wtraceTxSocket.load(std::memory_order_acquire) <= 0) return false;
  const unsigned platform = platformInfo.load(std::memory_order_relaxed) & 0xFFFFu;
  std::uint64_t filled = 0;
  {
    std::lock_guard<std::mutex> lock(wtraceTxMutex);
    const std::uint64_t head = queueHead.load(std::memory_order_relaxed);
    const std::uint64_t tail = queueTail.load(std::memory_order_acquire);
    if (head - tail == kQueueSlots) {
      wtraceCounters().dropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    QueueSlot& slot = sendQueue[head % kQueueSlots];
    std::size_t n = wtComposeDatagram(signal, platform, body, len, slot.bytes, sizeof slot.bytes);
    slot.large = false;
    if (n == 0) {
      if (largeHead - largeTail.load(std::memory_order_acquire) == kLargeBuffers) {
        wtraceCounters().dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
      n = wtComposeDatagram(signal, platform, body, len, largeBuffers[largeHead % kLargeBuffers], kLargeBytes);
      if (n == 0) {  // reaches past its body, or longer than a datagram can be
        wtraceCounters().refused.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
      slot.large = true;
      ++largeHead;
    }
    slot.len = static_cast<std::uint32_t>(n);
    queueHead.store(head + 1, std::memory_order_release);
    filled = head + 1 - tail;
  }
  if (filled == kQueueSlots / 2) senderWake.notify_one();
  return true;
}

// The platform code from the platform type and the default cell's duplex mode; kept as it
// is when one of them cannot be read (with the line of that step).
void setPlatformInfo() {
  unsigned int cellId = 0;
  if (GBL::cmnGetDefaultCellId(cellId) != 0) {
    ENB_LOG_ERROR(kLog, "Failed to get default cellId");
    return;
  }
  GBL::_DsOrvantaEnb_CellParameters_CellParameters cell{};
  auto* cellConfig = DatastoreGen::DDOrvantaEnbCellConfigInterface::get().getBase();
  if (cellConfig == nullptr || cellConfig->getCellParameters(cell, cellId, nullptr) != 0) {
    ENB_LOG_ERROR(kLog, "DDOrvantaEnbCellConfigInterface::get().getCellParameters failed");
    return;
  }
  GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig platform{};
  auto* general = DatastoreGen::DDOrvantaEnbGeneralConfigInterface::get().getBase();
  if (general == nullptr || general->getPlatformConfig(platform, nullptr) != 0) {
    ENB_LOG_ERROR(kLog, "DDOrvantaEnbGeneralConfigInterface::get().getPlatformConfig failed");
    return;
  }
  const bool nerith = platform.platformType == GBL::DsOrvantaEnbInternal_platform_type_nerith_73xx;
  const bool tdd = cell.duplexMode == GBL::DsOrvantaLteTypes_duplex_mode_tdd;
  platformInfo.store((nerith ? 0u : 2u) + (tdd ? 1u : 0u), std::memory_order_relaxed);
}

}  // namespace

WtraceCounters& wtraceCounters() {
  static WtraceCounters counters;
  return counters;
}

std::uint32_t wtracePlatformInfo() { return platformInfo.load(std::memory_order_relaxed); }
bool wtraceActive() { return wtraceTxSocket.load(std::memory_order_acquire) > 0; }

int sendSocket_init(const char* peer, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    std::printf("localSocket_init() error: socket() failed\n");
    return fd;
  }
  int one = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    std::printf("sendSocket_init() error: setsockopt() failed\n");
    ::close(fd);
    return -1;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    std::printf("sendSocket_init() error: failed to bind socket to %s:%u\n", "0.0.0.0", 0u);
    ::close(fd);
    return -1;
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  if (peer == nullptr || ::inet_pton(AF_INET, peer, &remote.sin_addr) != 1) {
    std::printf("sendSocket_init() error: failed to convert the peer IP address");
    std::fflush(stdout);
    ::close(fd);
    return -1;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    std::printf("sendSocket_init() error: failed to connect socket to %s:%u\n", peer, static_cast<unsigned>(port));
    ::close(fd);
    return -1;
  }
  std::printf("sendSocket_init(): success\n");
  std::fflush(stdout);
  return fd;
}

long socket_send(int fd, const void* bytes, std::uint32_t count) {
  // Never waits: the callers include the ring reader thread, which must not stall behind
  // a full socket buffer.
  return static_cast<long>(::send(fd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL));
}

void wtrace_init() {
  if (wtraceActive()) return;  // on already: a second socket would only leak the first
  wtraceTxSocket.store(-1, std::memory_order_release);
  GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig config{};
  auto* settings = DatastoreGen::DDOrvantaEnbInternalWiresharkInterface::get().getBase();
  if (settings == nullptr || settings->getLoggingConfig(config, nullptr) != 0) {
    ENB_LOG_ERROR(kLog, "Can't retrieve Wireshark logging configuration");
    return;
  }
  if (!config.rrcLoggingEnabled) return;
  config.traceIpAddress[sizeof config.traceIpAddress - 1] = '\0';
  setPlatformInfo();
  // The lock is a statically initialised mutex: ready before any tracer can see the socket.
  const int fd = sendSocket_init(config.traceIpAddress, config.rrcLoggingPort);
  if (fd < 0) return;
  startSender(fd);
  wtraceTxSocket.store(fd, std::memory_order_release);
  LinkTraceInterface::get().setCurrent(&traceHook());
}

void wtrace(unsigned msgId, const unsigned char* body, std::size_t len) {
  if (wtraceTxSocket.load(std::memory_order_acquire) <= 0) return;
  const WtSignal signal = wtFindSignal(msgId & 0xFFFFu, platformInfo.load(std::memory_order_relaxed));
  if (signal == WtSignal::Count) return;
  (void)traceSignal(signal, body, len);
}

#define WT_SIGNAL(id, name, ...) \
  bool wtrace_##name(const unsigned char* body, std::size_t len) { return traceSignal(WtSignal::name, body, len); }
#include "application/stacks/cavium/wtrace/module/WtraceSignals.def"
#undef WT_SIGNAL

void wtraceFlushForTest() {
  const std::uint64_t upTo = queueHead.load(std::memory_order_acquire);
  for (int i = 0; i < 20000 && queueTail.load(std::memory_order_acquire) < upTo; ++i) {
    senderWake.notify_one();
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

void wtraceResetForTest() {
  LinkTraceInterface& hook = LinkTraceInterface::get();
  if (hook.current() == &traceHook()) hook.setCurrent(&LinkTraceInterface::implementation());
  std::lock_guard<std::mutex> lock(wtraceTxMutex);
  const int fd = wtraceTxSocket.exchange(0);
  stopSender();
  if (fd > 0) ::close(fd);
  queueHead.store(0);
  queueTail.store(0);
  largeHead = 0;
  largeTail.store(0);
  platformInfo.store(kWtracePlatformUnknown);
  wtraceCounters().sent.store(0);
  wtraceCounters().dropped.store(0);
  wtraceCounters().refused.store(0);
}

}  // namespace Cavium
