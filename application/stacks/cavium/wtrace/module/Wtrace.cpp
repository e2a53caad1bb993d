#include "application/stacks/cavium/wtrace/module/Wtrace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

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
std::mutex wtraceTxMutex;  // the transmit buffer and the socket
unsigned char wtraceTxBuffer[kWtraceTxBufferBytes];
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

// Builds and sends the datagram of `signal` under the lock. True when it was sent.
bool traceSignal(WtSignal signal, const unsigned char* body, std::size_t len) {
  if (wtraceTxSocket.load(std::memory_order_acquire) <= 0) return false;
  std::lock_guard<std::mutex> lock(wtraceTxMutex);
  const std::size_t n =
      wtComposeDatagram(signal, platformInfo.load(std::memory_order_relaxed) & 0xFFFFu, body, len, wtraceTxBuffer,
                        sizeof wtraceTxBuffer);
  if (n == 0) {
    wtraceCounters().refused.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  if (socket_send(wtraceTxSocket.load(std::memory_order_relaxed), wtraceTxBuffer, static_cast<std::uint32_t>(n)) < 0) {
    wtraceCounters().dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  wtraceCounters().sent.fetch_add(1, std::memory_order_relaxed);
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

void wtraceResetForTest() {
  LinkTraceInterface& hook = LinkTraceInterface::get();
  if (hook.current() == &traceHook()) hook.setCurrent(&LinkTraceInterface::implementation());
  std::lock_guard<std::mutex> lock(wtraceTxMutex);
  const int fd = wtraceTxSocket.exchange(0);
  if (fd > 0) ::close(fd);
  platformInfo.store(kWtracePlatformUnknown);
  wtraceCounters().sent.store(0);
  wtraceCounters().dropped.store(0);
  wtraceCounters().refused.store(0);
}

}  // namespace Cavium
