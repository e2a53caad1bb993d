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
#include <utility>
#include <vector>

#include "application/common/CommonApplicationUtils.h"
#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbInternalWireshark.h"
#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "framework/common/LoggingUtils.h"
#include "framework/common/Thread.h"

namespace Cavium {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

// 0 before wtrace_init, -1 while off, the descriptor while on. Written only by wtrace_init
// (and the tests' reset), read unlocked by every tracer.
std::atomic<int> wtraceTxSocket{0};
std::atomic<std::uint32_t> platformInfo{kWtracePlatformUnknown};

// ---- the send queues ---------------------------------------------------------------------
// Every tracing thread puts its messages into a queue of its own (one producer, the sender
// thread the one consumer), without a lock and without a system call: the ring reader never
// waits for another tracer, the socket or the sender. A tracer only copies the message's
// body; the sender thread composes each datagram from the copy and sends what the queues
// hold (sendmmsg, without waiting), each queue in its order. A thread that ends hands its
// queue back for the next new thread; queues are never freed (the sender may still be
// reading from them).
//
// A queue is a byte ring of records, each 8-byte aligned: an 8-byte header, then the
// payload. The header: the payload's length (u32; kWrapMark says the rest of the ring up to
// its end is unused and the next record starts at the ring's beginning), the payload's kind,
// the signal and the platform code its datagram is composed with.

constexpr std::size_t kQueueBytes = std::size_t{1} << 18;  // several thousand ring messages
constexpr std::size_t kRecordHeader = 8;
constexpr std::size_t kMaxDatagram = 65507;                // the longest UDP payload over IPv4
constexpr std::size_t kMaxBodyCopy = kMaxDatagram;         // longer bodies are composed by the tracer
constexpr std::size_t kComposeBytes = std::size_t{1} << 18;  // the sender's datagrams of one batch
constexpr std::uint32_t kWrapMark = 0xFFFFFFFFu;
constexpr std::size_t kBatch = 64;
static_assert((kQueueBytes & (kQueueBytes - 1)) == 0, "positions wrap by masking");
static_assert(kQueueBytes >= 2 * (kMaxDatagram + 2 * kRecordHeader), "the longest record fits beside a wrap");
static_assert(kComposeBytes >= kMaxDatagram, "the longest datagram can be composed");

enum Payload : unsigned char { kDatagram = 0, kBody = 1 };

struct ThreadQueue {
  alignas(64) std::atomic<std::uint64_t> head{0};  // bytes published (the producer)
  std::uint64_t tailSeen = 0;                       // the producer's last look at `tail`
  alignas(64) std::atomic<std::uint64_t> tail{0};  // bytes consumed (the sender)
  alignas(64) unsigned char bytes[kQueueBytes];
  unsigned char aside[kMaxDatagram];  // a datagram the tracer composes itself
};

std::size_t roundUp8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

// The header in host order, written with one store (the queue never leaves this process).
inline void storeHeader(unsigned char* record, std::size_t size, Payload kind, WtSignal signal, unsigned platform) {
  const std::uint64_t header = static_cast<std::uint32_t>(size) | std::uint64_t{kind} << 32 |
                               std::uint64_t{static_cast<unsigned char>(signal)} << 40 |
                               std::uint64_t{static_cast<std::uint16_t>(platform)} << 48;
  std::memcpy(record, &header, sizeof header);
}
struct RecordHeader {
  std::uint32_t size;
  unsigned char kind;
  WtSignal signal;
  unsigned platform;
};
RecordHeader loadHeader(const unsigned char* record) {
  std::uint64_t header;
  std::memcpy(&header, record, sizeof header);
  return {static_cast<std::uint32_t>(header), static_cast<unsigned char>(header >> 32),
          static_cast<WtSignal>(static_cast<unsigned char>(header >> 40)), static_cast<std::uint16_t>(header >> 48)};
}

// Every queue ever made (the sender walks them) and the ones whose thread ended.
std::mutex queuesMutex;
std::vector<ThreadQueue*>& allQueues() {
  static auto& queues = *new std::vector<ThreadQueue*>;
  return queues;
}
std::vector<ThreadQueue*>& freeQueues() {
  static auto& queues = *new std::vector<ThreadQueue*>;
  return queues;
}
std::atomic<std::size_t> queueCount{0};  // entries of allQueues() the sender may read

thread_local ThreadQueue* myQueue = nullptr;  // trivial: no guard on the tracer's path

// Hands the thread's queue back when the thread ends.
struct QueueReturn {
  ~QueueReturn() {
    if (myQueue == nullptr) return;
    std::lock_guard<std::mutex> lock(queuesMutex);
    freeQueues().push_back(myQueue);
    myQueue = nullptr;
  }
};

ThreadQueue* newThreadQueue() {
  static thread_local QueueReturn giveBack;
  (void)giveBack;
  std::lock_guard<std::mutex> lock(queuesMutex);
  if (!freeQueues().empty()) {
    myQueue = freeQueues().back();
    freeQueues().pop_back();
  } else {
    myQueue = new ThreadQueue;
    allQueues().push_back(myQueue);
    queueCount.store(allQueues().size(), std::memory_order_release);
  }
  return myQueue;
}

inline ThreadQueue& threadQueue() { return myQueue != nullptr ? *myQueue : *newThreadQueue(); }

// Free bytes of the queue, looking at the sender's progress again only when needed.
inline std::size_t freeBytes(ThreadQueue& q, std::uint64_t head, std::size_t wanted) {
  std::size_t free = kQueueBytes - static_cast<std::size_t>(head - q.tailSeen);
  if (free < wanted) {
    q.tailSeen = q.tail.load(std::memory_order_acquire);
    free = kQueueBytes - static_cast<std::size_t>(head - q.tailSeen);
  }
  return free;
}

// The sender thread, what wakes it and where it composes. Never destroyed: the thread may
// still run when the program ends (its destruction at exit would wait for it).
struct Sender {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;  // guarded by mutex
  GBL::Thread thread;
  unsigned char composed[kComposeBytes];  // the sender thread's alone
};
Sender& sender() {
  static Sender& s = *new Sender;
  return s;
}

// Room for a record with `size` payload bytes at the queue's head: where its header goes,
// with `next` the head after it; null when the queue cannot take it.
inline unsigned char* reserve(ThreadQueue& q, std::size_t size, std::uint64_t& next) {
  const std::uint64_t head = q.head.load(std::memory_order_relaxed);
  const std::size_t at = static_cast<std::size_t>(head) & (kQueueBytes - 1);
  const std::size_t need = kRecordHeader + roundUp8(size);
  const std::size_t toEnd = kQueueBytes - at;  // at least one header: records are 8-aligned
  if (toEnd >= need) {
    if (freeBytes(q, head, need) < need) return nullptr;
    next = head + need;
    return q.bytes + at;
  }
  if (freeBytes(q, head, toEnd + need) < toEnd + need) return nullptr;
  storeHeader(q.bytes + at, kWrapMark, kDatagram, WtSignal::Count, 0);  // the rest of the ring stays unused
  next = head + toEnd + need;
  return q.bytes;
}

// Hands the records up to `next` to the sender; wakes it when the queue is half full.
inline void publish(ThreadQueue& q, std::uint64_t next) {
  const std::uint64_t head = q.head.load(std::memory_order_relaxed);
  q.head.store(next, std::memory_order_release);
  if (next - q.tailSeen > kQueueBytes / 2 && head - q.tailSeen <= kQueueBytes / 2) sender().wake.notify_one();
}

enum class Queued { Yes, Dropped, Refused };

// Copies a body into its record. Short bodies, most of the ring's, are copied inline in
// 16-byte pieces (the last one overlapping), without the library call: on the ring reader's
// path the call costs about as much as the copy itself.
constexpr std::size_t kInlineCopy = 256;
inline void copyBody(unsigned char* to, const unsigned char* from, std::size_t len) {
  if (len > kInlineCopy) {
    std::memcpy(to, from, len);
  } else if (len >= 16) {
    for (std::size_t at = 0; at + 16 < len; at += 16) std::memcpy(to + at, from + at, 16);
    std::memcpy(to + len - 16, from + len - 16, 16);
  } else if (len >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + len - 8, from + len - 8, 8);
  } else {
    for (std::size_t at = 0; at < len; ++at) to[at] = from[at];
  }
}

// Queues a copy of the body: the sender composes its datagram.
inline Queued enqueueBody(WtSignal signal, unsigned platform, const unsigned char* body, std::size_t len) {
  ThreadQueue& q = threadQueue();
  std::uint64_t next = 0;
  unsigned char* record = reserve(q, len, next);
  if (record == nullptr) return Queued::Dropped;
  storeHeader(record, len, kBody, signal, platform);
  copyBody(record + kRecordHeader, body, len);
  publish(q, next);
  return Queued::Yes;
}

// Composes the datagram here and queues it as it is: the tracers that report whether their
// datagram exists, and bodies longer than a queue takes a copy of.
[[gnu::noinline]] Queued enqueueDatagram(WtSignal signal, unsigned platform, const unsigned char* body,
                                         std::size_t len) {
  ThreadQueue& q = threadQueue();
  const std::size_t n = wtComposeDatagram(signal, platform, body, len, q.aside, kMaxDatagram);
  if (n == 0) return Queued::Refused;  // reaches past its body, or longer than a datagram can be
  std::uint64_t next = 0;
  unsigned char* record = reserve(q, n, next);
  if (record == nullptr) return Queued::Dropped;
  storeHeader(record, n, kDatagram, signal, platform);
  std::memcpy(record + kRecordHeader, q.aside, n);
  publish(q, next);
  return Queued::Yes;
}

// Sends what `q` holds, in order; returns when it is empty. Datagrams are composed from the
// queued bodies into the sender's area, a batch at a time; a body whose datagram cannot be
// composed is refused (counted), a datagram the socket does not take at once dropped (counted).
void sendQueue(int fd, ThreadQueue& q) {
  unsigned char* const area = sender().composed;
  mmsghdr msgs[kBatch];
  iovec iov[kBatch];
  for (;;) {
    std::uint64_t at = q.tail.load(std::memory_order_relaxed);
    const std::uint64_t head = q.head.load(std::memory_order_acquire);
    unsigned k = 0;
    std::size_t used = 0;
    while (at != head && k < kBatch) {
      const std::size_t offset = static_cast<std::size_t>(at) & (kQueueBytes - 1);
      const unsigned char* record = q.bytes + offset;
      const RecordHeader header = loadHeader(record);
      const std::uint32_t size = header.size;
      if (size == kWrapMark) {
        at += kQueueBytes - offset;
        continue;
      }
      const unsigned char* payload = record + kRecordHeader;
      std::size_t n = size;
      if (header.kind == kBody) {
        const std::size_t cap = std::min(kMaxDatagram, kComposeBytes - used);
        n = wtComposeDatagram(header.signal, header.platform, payload, size, area + used, cap);
        if (n == 0 && cap < kMaxDatagram) break;  // may fit the area of the next batch
        if (n == 0) {
          wtraceCounters().refused.fetch_add(1, std::memory_order_relaxed);
          at += kRecordHeader + roundUp8(size);
          continue;
        }
        payload = area + used;
        used += n;
      }
      iov[k] = {const_cast<unsigned char*>(payload), n};
      msgs[k] = {};
      msgs[k].msg_hdr.msg_iov = &iov[k];
      msgs[k].msg_hdr.msg_iovlen = 1;
      ++k;
      at += kRecordHeader + roundUp8(size);
    }
    for (unsigned i = 0; i < k;) {
      const int sent = ::sendmmsg(fd, msgs + i, k - i, MSG_DONTWAIT | MSG_NOSIGNAL);
      const unsigned done = sent > 0 ? static_cast<unsigned>(sent) : 0;
      wtraceCounters().sent.fetch_add(done, std::memory_order_relaxed);
      i += done;
      if (i < k) {  // the socket did not take this one: dropped; those after it go on
        wtraceCounters().dropped.fetch_add(1, std::memory_order_relaxed);
        ++i;
      }
    }
    q.tail.store(at, std::memory_order_release);
    if (at == head) return;
  }
}

void sendQueued(int fd) {
  const std::size_t count = queueCount.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count; ++i) {
    ThreadQueue* q = nullptr;
    {
      std::lock_guard<std::mutex> lock(queuesMutex);  // the vector may grow meanwhile
      q = allQueues()[i];
    }
    sendQueue(fd, *q);
  }
}

// Sends until stopped; what was queued before the stop still leaves.
void senderLoop(int fd) {
  Sender& s = sender();
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    const bool stopping = s.stop;
    lock.unlock();
    sendQueued(fd);
    lock.lock();
    if (stopping) return;
    // Woken when a queue fills up to half; otherwise every millisecond (monotonic clock).
    if (!s.stop) s.wake.wait_for(lock, std::chrono::milliseconds(1));
  }
}

// 0, or the system's reason when no sender thread could be made.
int startSender(int fd) {
  Sender& s = sender();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.stop = false;
  return s.thread.start([fd] { senderLoop(fd); });
}

void stopSender() {
  Sender& s = sender();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stop = true;
  }
  s.wake.notify_one();
  if (s.thread.joinable()) s.thread.join();
}

bool counted(Queued queued) {
  switch (queued) {
    case Queued::Yes: return true;
    case Queued::Dropped: wtraceCounters().dropped.fetch_add(1, std::memory_order_relaxed); return false;
    case Queued::Refused: wtraceCounters().refused.fetch_add(1, std::memory_order_relaxed); return false;
  }
  return false;
}

// True when the datagram of `signal` was composed and queued.
bool traceSignal(WtSignal signal, const unsigned char* body, std::size_t len) {
  if (wtraceTxSocket.load(std::memory_order_acquire) <= 0) return false;
  const unsigned platform = platformInfo.load(std::memory_order_relaxed) & 0xFFFFu;
  return counted(enqueueDatagram(signal, platform, body, len));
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

// The ring reader's path: the signal's tracer found, the body copied into the thread's queue
// (the sender thread composes the datagram from the copy).
inline void traceMessage(unsigned msgId, const unsigned char* body, std::size_t len) {
  if (wtraceTxSocket.load(std::memory_order_acquire) <= 0) return;
  const unsigned platform = platformInfo.load(std::memory_order_relaxed) & 0xFFFFu;
  // The whole identifier: one beyond 16 bits names no stack signal, whatever its low bits.
  const WtSignal signal = wtFindSignal(msgId, platform);
  if (signal == WtSignal::Count) return;
  if (len <= kMaxBodyCopy && (body != nullptr || len == 0)) {
    (void)counted(enqueueBody(signal, platform, body, len));
  } else {
    (void)counted(enqueueDatagram(signal, platform, body, len));
  }
}

// The trace as the stack link's trace hook (its path inline: the hook is the ring reader's).
class TraceHook final : public LinkTraceBase {
 public:
  void wtrace(unsigned sigId, const unsigned char* body, std::size_t len) override { traceMessage(sigId, body, len); }
};
TraceHook& traceHook() {
  static TraceHook& hook = *new TraceHook;  // never destroyed: senders may trace at exit
  return hook;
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
  if (const int refused = startSender(fd); refused != 0) {
    ENB_LOG_ERROR(kLog, "no thread to send the trace (%s): tracing stays off", std::strerror(refused));
    ::close(fd);
    return;
  }
  wtraceTxSocket.store(fd, std::memory_order_release);
  LinkTraceInterface::get().setCurrent(&traceHook());
}

void wtrace(unsigned msgId, const unsigned char* body, std::size_t len) { traceMessage(msgId, body, len); }

#define WT_SIGNAL(id, name, ...) \
  bool wtrace_##name(const unsigned char* body, std::size_t len) { return traceSignal(WtSignal::name, body, len); }
#include "application/stacks/cavium/wtrace/module/WtraceSignals.inc"
#undef WT_SIGNAL

void wtraceFlushForTest() {
  std::vector<std::pair<ThreadQueue*, std::uint64_t>> upTo;
  {
    std::lock_guard<std::mutex> lock(queuesMutex);
    for (ThreadQueue* q : allQueues()) upTo.emplace_back(q, q->head.load(std::memory_order_acquire));
  }
  // Yields rather than sleeps: a caller measuring its own thread keeps its processor.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (const auto& [q, head] : upTo) {
    while (q->tail.load(std::memory_order_acquire) < head && std::chrono::steady_clock::now() < deadline) {
      sender().wake.notify_one();
      std::this_thread::yield();
    }
  }
}

void wtraceResetForTest() {
  LinkTraceInterface& hook = LinkTraceInterface::get();
  if (hook.current() == &traceHook()) hook.setCurrent(&LinkTraceInterface::implementation());
  const int fd = wtraceTxSocket.exchange(0);
  stopSender();
  if (fd > 0) ::close(fd);
  {
    std::lock_guard<std::mutex> lock(queuesMutex);
    for (ThreadQueue* q : allQueues()) q->tail.store(q->head.load(std::memory_order_acquire));
  }
  platformInfo.store(kWtracePlatformUnknown);
  wtraceCounters().sent.store(0);
  wtraceCounters().dropped.store(0);
  wtraceCounters().refused.store(0);
}

}  // namespace Cavium
