#pragma once
// The socket thread: the one thread that performs every socket operation of the socket
// service. The socket channel's request handlers append a request record to the request
// list and write one wake-up byte on the control connection (a loopback TCP connection
// from the channel's trigger socket to the thread's control listener on 127.0.0.1, ports
// 5013 upward). The thread waits in select() on the control connection and every socket it
// owns, carries out the requests, and reports every result, accepted peer, received chunk
// and completed send back to the socket channel as answer messages.

#include <cstdint>

#include "framework/common/GblBase.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/socket/SocketTypes.h"

namespace SysSocket {

// One request handed to the socket thread, in one memory-service block of
// offsetof(data) + dataLen bytes; the thread frees it after carrying it out.
struct SocketSelectReq_t {
  std::uint32_t trigger;  // TriggerKind
  std::uint16_t sockId;   // socket or registration id; 65535 for destroy
  GBL::SysSock_info_t info;
  std::uint32_t dataLen;
  std::uint8_t data[1];  // dataLen bytes
};

// The socket thread's next request, taken from the request list (null when none is
// queued); the thread then owns it. Waits for a request being handed over to finish, so a
// request whose wake-up cannot be sent is taken back before the thread can see it.
void* socketThreadTakeRequest();

// The socket thread's last step with the channel (after a destroy request, or when it
// cannot start): closes `controlFd` (the thread's accepted end, -1 none) and the channel's
// trigger socket, and destroys the request list with the requests still queued in it. It
// waits for a request being handed over to finish (its record queued and its wake-up byte
// sent), so no wake-up is ever sent on a descriptor closed behind it (or reused by then)
// and no record is appended to a list being destroyed; every later request is refused.
void socketThreadReleaseChannel(int controlFd);

// The socket thread's first step with the channel: its trigger socket is connecting to the
// control listener. Until then no wake-up can be sent on it (the send is refused), so a
// request handed over earlier is only queued: the thread takes every queued request at the
// end of its first turn, which the trigger's connection itself ends.
void socketThreadTriggerConnecting();

// True while the socket channel itself stops the thread (its cleanup, as the program ends):
// the thread's destroy then answers nobody, since the channel's reactor no longer runs and
// the cleanup waits for the thread, not for a response. A destroy request of a client is
// answered as always.
bool socketThreadStopsWithItsChannel();

}  // namespace SysSocket

namespace SysSocketThread {

using TriggerRecord = SysSocket::SocketSelectReq_t;

enum TriggerKind : std::uint32_t {
  TRIGGER_DESTROY = 0,
  TRIGGER_REGISTER = 1,
  TRIGGER_UNREGISTER = 2,
  TRIGGER_CONNECT = 3,
  TRIGGER_CONNECT_WAIT = 4,
  TRIGGER_DISCONNECT = 5,
  TRIGGER_DATA_REQ = 6,
};

// Start record of the thread (memory service; the thread frees it first).
struct SocketThreadArgs {
  std::int32_t triggerFd;
  std::uint16_t drvId;
  std::uint16_t requestList;
};

enum createResponseType : std::uint32_t { createResponseType_accept = 0, createResponseType_connect = 1 };

inline constexpr std::uint16_t kControlPortFirst = 5013;
inline constexpr std::uint16_t kControlPortCount = 10;

// ---- thread entry
void* socketThreadMain(void* dataParam);

// ---- socket steps (socketUtils). Descriptors belong to the caller; nothing here closes one.
void socketThreadInit();
// Marks one half of the control connection as up; posts the create response once, when
// both halves are up. A failure result marks nothing.
void socketThreadSendCreateRsp(std::uint16_t socketDrvId, createResponseType type, GBL::CmnResult result);
// One non-blocking send of `len` bytes: 0 when all went, 1 otherwise.
GBL::CmnResult socketThreadSend(int fd, unsigned char* message, std::uint32_t len);
// Outcome of a non-blocking connect: 0 connected, 1 failed.
GBL::CmnResult socketThreadConnectStatus(int fd);
// 0 connected, 3 in progress, 1 failed. Type 1 or 3 is IPv4, 2 IPv6.
GBL::CmnResult socketThreadConnect(int fd, GBL::IpAddressN const& ipAddress, std::uint16_t port);
// Binds (port 0: no bind) and listens with backlog 1. portCount > 0 tries port, port+1,
// ... and, when all are taken, any free port on the address (the bound port is written
// back); portCount 0 retries the same port 10 times, 1 s apart. 0 listening, 1 failed.
// A refused listen is written at `listenFailureLevel`: a caller that tries again elsewhere
// says so with a lower level than the emergency of a final failure.
GBL::CmnResult socketThreadListen(int fd, GBL::IpAddressN const& ipAddress, std::uint16_t& port,
                                  std::uint16_t portCount,
                                  LoggingUtils::Level_e listenFailureLevel = LoggingUtils::LEVEL_EMERGENCY);
// A non-blocking TCP socket with SO_REUSEADDR into `fd` (-1 on failure): 0 or 1.
GBL::CmnResult socketThreadAttach(int& fd, GBL::IpAddrType type);

// ---- connection table (socket thread only). Results 0 found/done, 1 not.
inline constexpr unsigned MAX_CONNECTIONS = 20;
inline constexpr unsigned MAX_REGISTRATIONS = 20;

void connectionTableInit();
GBL::CmnResult connectionTableAddRegistration(int fd, std::uint16_t sockId, std::uint16_t port = 0);
GBL::CmnResult connectionTableDeleteRegistration(std::uint16_t sockId, int& fd);
GBL::CmnResult connectionTableGetRegistration(int fd, std::uint16_t& sockId);
GBL::CmnResult connectionTableGetRegistration(int fd, std::uint16_t& sockId, std::uint16_t& port);
GBL::CmnResult connectionTableAddConnected(int fd, std::uint16_t sockId);
GBL::CmnResult connectionTableAddConnecting(int fd, std::uint16_t sockId);
// A socket id that waits for the next peer accepted by the registration on `port`.
GBL::CmnResult connectionTableAddWaiting(std::uint16_t sockId, std::uint16_t port = 0);
GBL::CmnResult connectionTableUpdateConnected(int fd, std::uint16_t& sockId);
// Gives an accepted descriptor to the oldest socket waiting on `port`.
GBL::CmnResult connectionTableUpdateWaited(int fd, std::uint16_t port, std::uint16_t& sockId);
// Frees the socket's entry; its fd (-1 for a waiting one) comes back; queued send chunks
// are released and counted in `droppedChunks`.
GBL::CmnResult connectionTableDeleteSocket(std::uint16_t sockId, int& fd, unsigned& droppedChunks);
GBL::CmnResult connectionTableDeleteSocket(std::uint16_t sockId, int& fd);
GBL::CmnResult connectionTableGetFd(std::uint16_t sockId, int& fd);
GBL::CmnResult connectionTableGetSocket(int fd, std::uint16_t& sockId);
GBL::CmnResult connectionTableGetConnecting(int fd, std::uint16_t& sockId);
// Queues a chunk (a memory-service buffer the table then owns) behind the socket's other
// chunks. 1 when the socket is not connected (the buffer stays the caller's).
GBL::CmnResult connectionTableAddData(std::uint16_t sockId, unsigned char* data, std::uint32_t len,
                                      std::uint32_t sent);
// The oldest chunk of the first connected socket on `fd` (the table keeps it).
GBL::CmnResult connectionTableGetData(int fd, std::uint16_t& sockId, unsigned char*& data, std::uint32_t& len,
                                      std::uint32_t& sent);
// Counts `count` more bytes of the oldest chunk as sent; a chunk sent whole is released
// and `chunkDone` set.
GBL::CmnResult connectionTableDataSent(std::uint16_t sockId, std::uint32_t count, bool& chunkDone);
bool connectionTableHasData(std::uint16_t sockId);
// Frees any one entry (registration or socket) that holds a descriptor and returns it, to
// close everything at the end. 1 when none is left.
GBL::CmnResult connectionTableTakeAnyFd(int& fd);

// ---- answers to the socket channel (socketLocal)
// The answers whose record is the driver id and the result: {operation} (record
// GBL::SysSock_<operation>_t).
#define SOCKET_LOCAL_DRIVER_ANSWERS(X) X(createRsp) X(destroyRsp)
// The answers whose record is the driver id, the socket (or registration) id and the result,
// before the data indication (SOCKET_LOCAL_SOCKET_ANSWERS) and after it (dataCnf): the nine
// answers keep one order in the class, the driver's answer order.
#define SOCKET_LOCAL_SOCKET_ANSWERS(X) X(registerRsp) X(unregisterRsp) X(connectRsp) X(connectInd) X(disconnectRsp)
#define SOCKET_LOCAL_LAST_ANSWERS(X) X(dataCnf)

#define SOCKET_LOCAL_DRIVER_ANSWER_DECL(operation, tail) \
  virtual GBL::CmnResult operation(std::uint16_t drvId, GBL::CmnResult result) tail;
#define SOCKET_LOCAL_SOCKET_ANSWER_DECL(operation, tail) \
  virtual GBL::CmnResult operation(std::uint16_t drvId, std::uint16_t sockId, GBL::CmnResult result) tail;
#define SOCKET_LOCAL_ABSTRACT_DRIVER(operation) SOCKET_LOCAL_DRIVER_ANSWER_DECL(operation, = 0)
#define SOCKET_LOCAL_ABSTRACT_SOCKET(operation) SOCKET_LOCAL_SOCKET_ANSWER_DECL(operation, = 0)
#define SOCKET_LOCAL_OVERRIDE_DRIVER(operation) SOCKET_LOCAL_DRIVER_ANSWER_DECL(operation, override)
#define SOCKET_LOCAL_OVERRIDE_SOCKET(operation) SOCKET_LOCAL_SOCKET_ANSWER_DECL(operation, override)

class SocketLocalBase : public GBL::Base {
 public:
  // Each builds one answer message and posts it to ChannelId_socket: 0 posted, 1 not (the
  // message is released).
  SOCKET_LOCAL_DRIVER_ANSWERS(SOCKET_LOCAL_ABSTRACT_DRIVER)
  SOCKET_LOCAL_SOCKET_ANSWERS(SOCKET_LOCAL_ABSTRACT_SOCKET)
  // Takes `data` (a memory-service buffer of `len` bytes) on every path.
  virtual GBL::CmnResult dataInd(std::uint16_t drvId, std::uint16_t sockId, std::uint32_t len,
                                 unsigned char* data) = 0;
  SOCKET_LOCAL_LAST_ANSWERS(SOCKET_LOCAL_ABSTRACT_SOCKET)
};

class SocketLocalProd final : public SocketLocalBase {
 public:
  static SocketLocalProd& get();
  SOCKET_LOCAL_DRIVER_ANSWERS(SOCKET_LOCAL_OVERRIDE_DRIVER)
  SOCKET_LOCAL_SOCKET_ANSWERS(SOCKET_LOCAL_OVERRIDE_SOCKET)
  GBL::CmnResult dataInd(std::uint16_t drvId, std::uint16_t sockId, std::uint32_t len, unsigned char* data) override;
  SOCKET_LOCAL_LAST_ANSWERS(SOCKET_LOCAL_OVERRIDE_SOCKET)
};

#undef SOCKET_LOCAL_ABSTRACT_DRIVER
#undef SOCKET_LOCAL_ABSTRACT_SOCKET
#undef SOCKET_LOCAL_OVERRIDE_DRIVER
#undef SOCKET_LOCAL_OVERRIDE_SOCKET
#undef SOCKET_LOCAL_DRIVER_ANSWER_DECL
#undef SOCKET_LOCAL_SOCKET_ANSWER_DECL

class SocketLocalInterface final : public GBL::Facade<SocketLocalInterface, SocketLocalBase, SocketLocalProd> {
 public:
  using Facade::Facade;
};

}  // namespace SysSocketThread
