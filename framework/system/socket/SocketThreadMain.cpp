// Body of the socket thread: a select() loop over the control connection and every socket
// the service owns. A descriptor that ends (peer closed, reset, bad) is dropped and its
// owner told, so the loop never spins on it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/select.h>

#include <cerrno>
#include <cstring>

#include "framework/common/LoggingUtils.h"
#include "framework/system/message/GblMessage.h"
#include "framework/system/socket/SocketExtern.h"
#include "framework/system/socket/SocketThread.h"

namespace SysSocketThread {
namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_SOCKT;
constexpr std::uint16_t kDrvId = 1;
constexpr std::uint32_t kReceiveSize = 1000;
// Every step below is a step of the thread's body: its lines are lines of socketThreadMain.
constexpr char const* kThreadMain = "socketThreadMain";

SocketExternInterface& wrap() { return SocketExternInterface::get(); }
SocketLocalBase* answers() { return SocketLocalInterface::get().getBase(); }

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

GBL::IpAddressN loopback() {
  GBL::IpAddressN address;
  address.type = GBL::IpAddrType_IPv4;
  address.in4Addr = htonl(INADDR_LOOPBACK);
  return address;
}

void alertIfFailed(GBL::CmnResult result, char const* what) {
  if (result != GBL::RESULT_SUCCESS) ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "SocketLocalInterface::get().%s failed", what);
}

class Loop {
 public:
  explicit Loop(int triggerFd) : trigger_(triggerFd) {
    FD_ZERO(&readSet_);
    FD_ZERO(&writeSet_);
  }

  bool start();
  void run();

 private:
  // Opens the control listener on 127.0.0.1, from the first control port upward; `port`
  // is set to the port it listens on. False when no listener could be opened (the
  // descriptor, if any, is left in listener_ for the caller to close).
  bool openListener(GBL::IpAddressN const& address, std::uint16_t& port);
  void watch(int fd, fd_set& set) {
    FD_SET(fd, &set);
    if (fd > highest_) highest_ = fd;
  }
  void unwatch(int fd) {
    if (fd < 0 || fd >= FD_SETSIZE) return;
    FD_CLR(fd, &readSet_);
    FD_CLR(fd, &writeSet_);
  }
  void closeFd(int fd) {
    unwatch(fd);
    if (fd >= 0) wrap().close(fd);
  }

  // True when the accepted `fd` is the channel's trigger socket (its peer address is the
  // trigger socket's local address).
  bool fromTrigger(int fd);
  void readReady(int fd);
  void writeReady(int fd);
  void acceptControl();
  void readControl();
  void acceptPeer(int listener, std::uint16_t port);
  void readData(int fd);
  void sendQueued(int fd);
  void finishConnect(int fd);
  // The connection of `sockId` ended: its unsent chunks and the end are reported.
  void dropConnection(std::uint16_t sockId, GBL::CmnResult result);
  void dropBadDescriptors();

  bool drainRequests();  // false once a destroy request has been carried out
  void handle(TriggerRecord const& request);
  void doDestroy();
  void doRegister(TriggerRecord const& request);
  void doUnregister(TriggerRecord const& request);
  void doConnect(TriggerRecord const& request);
  void doConnectWait(TriggerRecord const& request);
  void doDisconnect(TriggerRecord const& request);
  void doData(TriggerRecord const& request);

  int trigger_;
  int listener_ = -1;
  int control_ = -1;
  int highest_ = 0;
  fd_set readSet_;
  fd_set writeSet_;
};

bool Loop::openListener(GBL::IpAddressN const& address, std::uint16_t& port) {
  std::uint16_t from = kControlPortFirst;
  for (int attempt = 0; attempt <= kControlPortCount; ++attempt) {
    port = from;
    if (socketThreadAttach(listener_, GBL::IpAddrType_IPv4) != GBL::RESULT_SUCCESS || listener_ >= FD_SETSIZE)
      return false;
    // A listen refused while ports are left to try is retried, so only the last is an emergency.
    LoggingUtils::Level_e const refused =
        attempt < kControlPortCount ? LoggingUtils::LEVEL_WARNING : LoggingUtils::LEVEL_EMERGENCY;
    if (socketThreadListen(listener_, address, port, kControlPortCount, refused) == GBL::RESULT_SUCCESS) return true;
    // Both listeners reuse addresses, so another process starting the same service can bind
    // this port too and listen first: then this listen is refused. A start-up failure is
    // never reported, so it must not be lost to that race: a fresh socket, the next port.
    wrap().close(listener_);
    listener_ = -1;
    bool inRange = port >= kControlPortFirst && port < kControlPortFirst + kControlPortCount - 1;
    from = inRange ? static_cast<std::uint16_t>(port + 1) : kControlPortFirst;
  }
  return false;
}

bool Loop::start() {
  std::uint16_t port = kControlPortFirst;
  GBL::IpAddressN address = loopback();
  bool ok = trigger_ >= 0 && trigger_ < FD_SETSIZE && openListener(address, port) &&
            socketThreadConnect(trigger_, address, port) != GBL::RESULT_FAILURE;
  if (!ok) {
    if (listener_ >= 0) wrap().close(listener_);
    SysSocket::socketThreadReleaseChannel(-1);
    return false;
  }
  SysSocket::socketThreadTriggerConnecting();
  watch(trigger_, writeSet_);
  watch(listener_, readSet_);
  return true;
}

void Loop::run() {
  for (;;) {
    fd_set readCopy = readSet_;
    fd_set writeCopy = writeSet_;
    int ready = wrap().select(highest_ + 1, &readCopy, &writeCopy, nullptr, nullptr);
    if (ready < 0 && errno == EBADF) dropBadDescriptors();
    for (int fd = 0, seen = 0; ready > 0 && seen < ready && fd <= highest_; ++fd) {
      if (FD_ISSET(fd, &readCopy)) {
        ++seen;
        readReady(fd);
      }
      if (FD_ISSET(fd, &writeCopy)) {
        ++seen;
        writeReady(fd);
      }
    }
    if (!drainRequests()) return;
  }
}

void Loop::readReady(int fd) {
  std::uint16_t regId = 0;
  std::uint16_t port = 0;
  if (fd == listener_) {
    acceptControl();
  } else if (fd == control_) {
    readControl();
  } else if (connectionTableGetRegistration(fd, regId, port) == GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Received connect trigger");
    acceptPeer(fd, port);
  } else {
    readData(fd);
  }
}

void Loop::writeReady(int fd) {
  if (fd == trigger_) {
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Received ready to send on control fd");
    GBL::CmnResult status = socketThreadConnectStatus(fd);
    if (status != GBL::RESULT_SUCCESS) ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "Connect failed");
    FD_CLR(fd, &writeSet_);
    socketThreadSendCreateRsp(kDrvId, createResponseType_connect, status);
    return;
  }
  std::uint16_t sockId = 0;
  if (connectionTableGetConnecting(fd, sockId) == GBL::RESULT_SUCCESS) {
    finishConnect(fd);
  } else {
    sendQueued(fd);
  }
}

void Loop::acceptControl() {
  ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Received connect from new client or control");
  if (socketThreadConnectStatus(listener_) != GBL::RESULT_SUCCESS) ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "Connect failed");
  int fd = wrap().accept(listener_, nullptr, nullptr);
  if (fd < 0) {
    socketThreadSendCreateRsp(kDrvId, createResponseType_accept, GBL::RESULT_FAILURE);
    return;
  }
  if (control_ >= 0 || fd >= FD_SETSIZE || !fromTrigger(fd)) {
    // Only the channel's own trigger socket may become the control connection; any other
    // local peer is closed at once.
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "Refusing a control connection that is not the trigger socket (fd %d)", fd);
    wrap().close(fd);
    return;
  }
  control_ = fd;
  watch(fd, readSet_);
  ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "client create handled");
  socketThreadSendCreateRsp(kDrvId, createResponseType_accept, GBL::RESULT_SUCCESS);
}

bool Loop::fromTrigger(int fd) {
  sockaddr_storage peer{};
  sockaddr_storage local{};
  std::uint32_t peerLength = sizeof(peer);
  std::uint32_t localLength = sizeof(local);
  if (wrap().getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
      wrap().getsockname(trigger_, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
    return false;
  return peerLength == localLength && std::memcmp(&peer, &local, peerLength) == 0;
}

void Loop::readControl() {
  ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Received control trigger");
  unsigned char buffer[100];
  int n = wrap().recv(control_, buffer, sizeof(buffer), 0);
  if (n > 0 || (n < 0 && wouldBlock(errno))) return;
  // The channel's end is gone: stop watching instead of waking for ever.
  if (n < 0) ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE, "read ERROR");
  ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "Control connection closed");
  closeFd(control_);
  control_ = -1;
}

void Loop::acceptPeer(int listener, std::uint16_t port) {
  int fd = wrap().accept(listener, nullptr, nullptr);
  if (fd < 0) {
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "accept failed on fd %d", listener);
    return;
  }
  std::uint16_t sockId = GBL::kSysSockNoId;
  if (fd >= FD_SETSIZE || connectionTableUpdateWaited(fd, port, sockId) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "No socket waits for a peer on port %u", static_cast<unsigned>(port));
    wrap().close(fd);
    return;
  }
  ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "traffic connect handled");
  watch(fd, readSet_);
  alertIfFailed(answers()->connectInd(kDrvId, sockId, GBL::RESULT_SUCCESS), "connectInd");
}

void Loop::readData(int fd) {
  ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "received data");
  std::uint16_t sockId = GBL::kSysSockNoId;
  bool known = connectionTableGetSocket(fd, sockId) == GBL::RESULT_SUCCESS;
  auto* buffer = static_cast<unsigned char*>(GBL::poolAlloc(kReceiveSize + 1));
  unsigned char spare[kReceiveSize + 1];
  unsigned char* into = buffer != nullptr ? buffer : spare;
  int n = wrap().recv(fd, into, kReceiveSize, 0);
  int error = errno;
  if (n > 0 && known && buffer != nullptr) {
    alertIfFailed(answers()->dataInd(kDrvId, sockId, static_cast<std::uint32_t>(n), buffer), "dataInd");
    return;
  }
  GBL::poolFree(buffer);
  if (n > 0) {
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, known ? "no memory for received data" : "data received on invalid fd");
    if (!known) closeFd(fd);
    return;
  }
  if (n < 0 && wouldBlock(error)) return;
  if (n < 0) ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE, "read ERROR");
  if (known) {
    dropConnection(sockId, n == 0 ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE);
  } else {
    closeFd(fd);
  }
}

void Loop::sendQueued(int fd) {
  std::uint16_t sockId = GBL::kSysSockNoId;
  unsigned char* data = nullptr;
  std::uint32_t len = 0;
  std::uint32_t sent = 0;
  if (connectionTableGetData(fd, sockId, data, len, sent) != GBL::RESULT_SUCCESS) {
    FD_CLR(fd, &writeSet_);
    return;
  }
  ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Received Ready to send on existing data socket-- sockId=%u, fd=%u remaining=%u",
               static_cast<unsigned>(sockId), static_cast<unsigned>(fd), len - sent);
  int n = wrap().send(fd, data + sent, len - sent, MSG_NOSIGNAL);
  if (n < 0) {
    if (wouldBlock(errno)) return;
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "send: failed (%ld)", static_cast<long>(n));
    dropConnection(sockId, GBL::RESULT_FAILURE);
    return;
  }
  bool done = false;
  (void)connectionTableDataSent(sockId, static_cast<std::uint32_t>(n), done);
  if (done) {
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Stop sending");
    (void)answers()->dataCnf(kDrvId, sockId, GBL::RESULT_SUCCESS);
  }
  if (!connectionTableHasData(sockId)) FD_CLR(fd, &writeSet_);
}

void Loop::finishConnect(int fd) {
  ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Received Ready to send on new data socket");
  FD_CLR(fd, &writeSet_);
  std::uint16_t sockId = GBL::kSysSockNoId;
  (void)connectionTableGetConnecting(fd, sockId);
  if (socketThreadConnectStatus(fd) == GBL::RESULT_SUCCESS &&
      connectionTableUpdateConnected(fd, sockId) == GBL::RESULT_SUCCESS) {
    watch(fd, readSet_);
    alertIfFailed(answers()->connectRsp(kDrvId, sockId, GBL::RESULT_SUCCESS), "connectRsp");
    return;
  }
  ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "Connect failed");
  int tableFd = -1;
  (void)connectionTableDeleteSocket(sockId, tableFd);
  closeFd(fd);
  alertIfFailed(answers()->connectRsp(kDrvId, sockId, GBL::RESULT_FAILURE), "connectRsp");
}

void Loop::dropConnection(std::uint16_t sockId, GBL::CmnResult result) {
  int fd = -1;
  unsigned dropped = 0;
  if (connectionTableDeleteSocket(sockId, fd, dropped) != GBL::RESULT_SUCCESS) return;
  closeFd(fd);
  for (unsigned i = 0; i < dropped; ++i) (void)answers()->dataCnf(kDrvId, sockId, GBL::RESULT_FAILURE);
  ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_NONE, "Connection of socket %u ended (%u)", static_cast<unsigned>(sockId),
                 static_cast<unsigned>(result));
  alertIfFailed(answers()->disconnectRsp(kDrvId, sockId, result), "disconnectRsp");
}

void Loop::dropBadDescriptors() {
  for (int fd = 0; fd <= highest_; ++fd) {
    if (!FD_ISSET(fd, &readSet_) && !FD_ISSET(fd, &writeSet_)) continue;
    if (wrap().fcntl(fd, F_GETFD, 0) != -1) continue;
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "Dropping closed descriptor %d", fd);
    unwatch(fd);
    std::uint16_t sockId = GBL::kSysSockNoId;
    if (connectionTableGetSocket(fd, sockId) == GBL::RESULT_SUCCESS ||
        connectionTableGetConnecting(fd, sockId) == GBL::RESULT_SUCCESS) {
      dropConnection(sockId, GBL::RESULT_FAILURE);
    }
    if (fd == control_) control_ = -1;
  }
}

bool Loop::drainRequests() {
  for (;;) {
    auto* request = static_cast<TriggerRecord*>(SysSocket::socketThreadTakeRequest());
    if (request == nullptr) return true;
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "Processing queue %p", static_cast<void*>(request));
    bool destroy = request->trigger == TRIGGER_DESTROY;
    handle(*request);
    GBL::poolFree(request);
    if (destroy) return false;  // the list went with the channel
  }
}

void Loop::handle(TriggerRecord const& request) {
  switch (request.trigger) {
    case TRIGGER_DESTROY: ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "--DESTROY--"); doDestroy(); break;
    case TRIGGER_REGISTER: ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "--REGISTER--"); doRegister(request); break;
    case TRIGGER_UNREGISTER: ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "--UNREGISTER--"); doUnregister(request); break;
    case TRIGGER_CONNECT: ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "--CONNECT--"); doConnect(request); break;
    case TRIGGER_CONNECT_WAIT: ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "--CONNECT WAIT--"); doConnectWait(request); break;
    case TRIGGER_DISCONNECT: ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "--DISCONNECT--"); doDisconnect(request); break;
    case TRIGGER_DATA_REQ: ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "--DATA REQ--"); doData(request); break;
    default: ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "CANT GET HERE"); break;
  }
}

void Loop::doDestroy() {
  if (listener_ >= 0 && wrap().close(listener_) != 0) ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "Close failed (%d)", listener_);
  // The channel may be sending a wake-up on the trigger socket right now: it is closed,
  // with the control connection and the request list, once that send is done.
  SysSocket::socketThreadReleaseChannel(control_);
  control_ = listener_ = trigger_ = -1;
  // The service ends: close what it still holds.
  for (int fd = -1; connectionTableTakeAnyFd(fd) == GBL::RESULT_SUCCESS;) wrap().close(fd);
  if (!SysSocket::socketThreadStopsWithItsChannel()) {
    alertIfFailed(answers()->destroyRsp(kDrvId, GBL::RESULT_SUCCESS), "destroyRsp");
  }
}

void Loop::doRegister(TriggerRecord const& request) {
  int fd = -1;
  std::uint16_t port = request.info.port;
  GBL::IpAddressN const& address = request.info.ipAddress;
  bool ok = socketThreadAttach(fd, address.type) == GBL::RESULT_SUCCESS && fd < FD_SETSIZE &&
            socketThreadListen(fd, address, port, 0) == GBL::RESULT_SUCCESS &&
            connectionTableAddRegistration(fd, request.sockId, request.info.port) == GBL::RESULT_SUCCESS;
  if (ok) {
    watch(fd, readSet_);
  } else {
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "register failed");
    if (fd >= 0) wrap().close(fd);
  }
  alertIfFailed(answers()->registerRsp(kDrvId, request.sockId, ok ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE),
                "registerRsp");
}

void Loop::doUnregister(TriggerRecord const& request) {
  int fd = -1;
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (connectionTableDeleteRegistration(request.sockId, fd) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "unregister failed");
  } else {
    unwatch(fd);
    if (wrap().close(fd) == 0) {
      result = GBL::RESULT_SUCCESS;
    } else {
      ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "Close failed (%d:%d)", static_cast<int>(request.sockId), fd);
    }
  }
  alertIfFailed(answers()->unregisterRsp(kDrvId, request.sockId, result), "unregisterRsp");
}

void Loop::doConnect(TriggerRecord const& request) {
  int fd = -1;
  GBL::CmnResult status = GBL::RESULT_FAILURE;
  if (socketThreadAttach(fd, request.info.ipAddress.type) == GBL::RESULT_SUCCESS && fd < FD_SETSIZE)
    status = socketThreadConnect(fd, request.info.ipAddress, request.info.port);
  if (status == GBL::RESULT_SUCCESS && connectionTableAddConnected(fd, request.sockId) == GBL::RESULT_SUCCESS) {
    watch(fd, readSet_);
    alertIfFailed(answers()->connectRsp(kDrvId, request.sockId, GBL::RESULT_SUCCESS), "connectRsp");
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Immediate connect(%u)", static_cast<unsigned>(highest_));
    return;
  }
  if (status == GBL::RESULT_INPROGRESS && connectionTableAddConnecting(fd, request.sockId) == GBL::RESULT_SUCCESS) {
    watch(fd, writeSet_);
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Delayed connect(%u)", static_cast<unsigned>(highest_));
    return;
  }
  ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, status == GBL::RESULT_FAILURE ? "Connect failed" : "Can't add connect to table");
  if (fd >= 0) wrap().close(fd);
  alertIfFailed(answers()->connectRsp(kDrvId, request.sockId, GBL::RESULT_FAILURE), "connectRsp");
}

void Loop::doConnectWait(TriggerRecord const& request) {
  if (connectionTableAddWaiting(request.sockId, request.info.port) != GBL::RESULT_SUCCESS)
    alertIfFailed(answers()->connectInd(kDrvId, request.sockId, GBL::RESULT_FAILURE), "connectInd");
}

void Loop::doDisconnect(TriggerRecord const& request) {
  int fd = -1;
  unsigned dropped = 0;
  if (connectionTableDeleteSocket(request.sockId, fd, dropped) != GBL::RESULT_SUCCESS) {
    // Said before the answer goes, as the connect and data refusals do: the answer's own lines,
    // written on the requester's thread, then follow the refusal in the log.
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "socket not found");
    alertIfFailed(answers()->disconnectRsp(kDrvId, request.sockId, GBL::RESULT_FAILURE), "disconnectRsp");
    return;
  }
  for (unsigned i = 0; i < dropped; ++i) (void)answers()->dataCnf(kDrvId, request.sockId, GBL::RESULT_FAILURE);
  GBL::CmnResult result = GBL::RESULT_SUCCESS;  // a socket still waiting for a peer has nothing to close
  if (fd >= 0) {
    unwatch(fd);
    if (wrap().close(fd) != 0) {
      ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "Close failed (%d:%d)", static_cast<int>(request.sockId), fd);
      result = GBL::RESULT_FAILURE;
    }
  }
  alertIfFailed(answers()->disconnectRsp(kDrvId, request.sockId, result), "disconnectRsp");
}

void Loop::doData(TriggerRecord const& request) {
  int fd = -1;
  std::uint16_t sockId = request.sockId;
  if (connectionTableGetFd(sockId, fd) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "socket not found");
    (void)answers()->dataCnf(kDrvId, sockId, GBL::RESULT_FAILURE);
    return;
  }
  ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "data: index=%u, fdDrataReq=%u len=%u, data=%p", static_cast<unsigned>(sockId),
               static_cast<unsigned>(fd), request.dataLen, static_cast<void const*>(request.data));
  std::uint32_t sent = 0;
  if (!connectionTableHasData(sockId)) {  // otherwise it queues behind what is waiting
    int n = wrap().send(fd, request.data, request.dataLen, MSG_NOSIGNAL);
    if (n < 0 && !wouldBlock(errno)) {
      ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "send: failed (%ld)", static_cast<long>(n));
      (void)answers()->dataCnf(kDrvId, sockId, GBL::RESULT_FAILURE);
      return;
    }
    sent = n < 0 ? 0 : static_cast<std::uint32_t>(n);
    if (sent == request.dataLen) {
      (void)answers()->dataCnf(kDrvId, sockId, GBL::RESULT_SUCCESS);
      return;
    }
  }
  auto* copy = static_cast<unsigned char*>(GBL::poolAlloc(request.dataLen));
  if (copy == nullptr) {
    ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE, "Out of memory");
    (void)answers()->dataCnf(kDrvId, sockId, GBL::RESULT_FAILURE);
    return;
  }
  std::memcpy(copy, request.data, request.dataLen);
  if (connectionTableAddData(sockId, copy, request.dataLen, sent) != GBL::RESULT_SUCCESS) {
    GBL::poolFree(copy);
    (void)answers()->dataCnf(kDrvId, sockId, GBL::RESULT_FAILURE);
    return;
  }
  watch(fd, writeSet_);
}

}  // namespace

void* socketThreadMain(void* dataParam) {
  auto* args = static_cast<SocketThreadArgs*>(dataParam);
  int triggerFd = args->triggerFd;
  GBL::poolFree(args);

  socketThreadInit();
  connectionTableInit();
  Loop loop(triggerFd);
  if (loop.start()) loop.run();
  return nullptr;
}

}  // namespace SysSocketThread
