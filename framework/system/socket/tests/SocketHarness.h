/*
 * Lets a test drive the socket service over real loopback connections and observe its answers.
 * SocketServiceRun brings the service up, connectRequest and sendBytes give it work, and listenOn,
 * connectTo and readAll play the remote peer with blocking calls. The service's callbacks carry no
 * context pointer, so they record into two process-wide objects: results as text in
 * socketEvents(), payload in received(). Each SocketServiceRun clears both before starting, so
 * tests must not overlap two runs.
 */
#pragma once
// Test helpers for the socket service: a scheduler whose reactor 4 serves the socket
// channel, recording callbacks, and plain loopback TCP peers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "framework/system/socket/SocketInterface.h"

namespace enbtest {

inline EventLog& socketEvents() {
  static EventLog log;
  return log;
}

// Bytes received per socket id.
class Received {
 public:
  // Locked because callbacks add bytes on a service thread while the test reads. Chunks are joined
  // in arrival order, so their boundaries are lost.
  void add(std::uint16_t sockId, std::uint8_t const* data, std::uint32_t len) {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_[sockId].append(reinterpret_cast<char const*>(data), len);
  }
  // Returns a copy, usable after the lock is released; an id with no data yet gives "".
  std::string of(std::uint16_t sockId) {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_[sockId];
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.clear();
  }

 private:
  std::mutex mutex_;
  std::map<std::uint16_t, std::string> bytes_;
};

inline Received& received() {
  static Received r;
  return r;
}

// Builds the text that tests compare with: ev("connect", 0, 1) is "connect:0:1".
inline std::string ev(char const* kind, unsigned id, unsigned result) {
  return std::string(kind) + ":" + std::to_string(id) + ":" + std::to_string(result);
}

inline void onConnectRsp(GBL::ChannelId_e, GBL::SysSock_connectRsp_t const& r) {
  socketEvents().add(ev("connect", r.sockId, r.result));
}
inline void onConnectInd(GBL::ChannelId_e, GBL::SysSock_connectInd_t const& r) {
  socketEvents().add(ev("ind", r.sockId, r.result));
}
inline void onDisconnect(GBL::ChannelId_e, GBL::SysSock_disconnectRsp_t const& r) {
  socketEvents().add(ev("disc", r.sockId, r.result));
}
// Adds no event, because TCP may split the same payload into any number of chunks. The bytes are
// copied here since the record ends with the call.
inline void onDataInd(GBL::ChannelId_e channel, GBL::SysSock_dataInd_t const& r) {
  EXPECT_EQ(channel, GBL::ChannelId_socket);
  received().add(r.sockId, r.data, r.len);
}
inline void onDataCnf(GBL::ChannelId_e, GBL::SysSock_dataCnf_t const& r) {
  socketEvents().add(ev("cnf", r.sockId, r.result));
}
// The id here is a registration id, numbered apart from socket ids; the kind in the text keeps
// "reg" and "connect" entries distinct.
inline void onRegisterRsp(GBL::ChannelId_e, GBL::SysSock_registerRsp_t const& r) {
  socketEvents().add(ev("reg", r.sockId, r.result));
}
inline void onUnregisterRsp(GBL::ChannelId_e, GBL::SysSock_unregisterRsp_t const& r) {
  socketEvents().add(ev("unreg", r.sockId, r.result));
}

inline SysSocket::SocketBase* sockets() { return SysSocket::SocketInterface::get().getBase(); }

inline GBL::SysSock_info_t loopbackInfo(std::uint16_t port) {
  GBL::SysSock_info_t info{};
  info.spare = 1;
  info.ipAddress.type = GBL::IpAddrType_IPv4;
  // The address is stored in network order while port stays in host order, as buildAddress
  // expects.
  info.ipAddress.in4Addr = htonl(INADDR_LOOPBACK);
  info.port = port;
  return info;
}

// Sets all four callbacks, as a null one would silently drop that answer from the recorded events.
inline GBL::SysSock_connectReq_t connectRequest(std::uint16_t port) {
  GBL::SysSock_connectReq_t req{};
  req.drvId = 1;
  req.info = loopbackInfo(port);
  req.cresp = &onConnectRsp;
  req.dresp = &onDisconnect;
  req.ind = &onDataInd;
  req.cnf = &onDataCnf;
  return req;
}

// Sends `bytes` on socket `sockId` through a data request built in storage of 8 + len.
inline GBL::CmnResult sendBytes(std::uint16_t sockId, std::string const& bytes) {
  // The 8 is the header: two 16-bit ids and a 32-bit length. A text of 3000 bytes thus gets 3008,
  // beyond what the record's own array could hold.
  auto* req = static_cast<GBL::SysSock_dataReq_t*>(std::malloc(8 + bytes.size()));
  req->drvId = 1;
  req->sockId = sockId;
  req->len = static_cast<std::uint32_t>(bytes.size());
  // Copies through the raw storage, not through data, whose declared size ends at 1000 bytes.
  std::memcpy(reinterpret_cast<char*>(req) + 8, bytes.data(), bytes.size());
  GBL::CmnResult result = sockets()->dataReq(GBL::ChannelId_environment, *req);
  std::free(req);
  return result;
}

// A listening loopback socket on an ephemeral port.
inline int listenOn(std::uint16_t& port, int backlog = 16, int receiveBuffer = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  // Set before listen so that accepted connections inherit it. A small buffer makes the service's
  // sends fill up sooner; 0 keeps the system default.
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  // Reads back the real port, which matters when the caller passed 0. On failure above, port is
  // left as given.
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// A port on which nothing listens.
inline std::uint16_t closedPort() {
  std::uint16_t port = 0;
  int fd = listenOn(port);
  ::close(fd);
  return port;
}

inline int connectTo(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Blocks until at least count bytes have come, or the peer closes or an error occurs. The result
// can therefore be shorter than count, and also longer, as one recv takes whatever is waiting.
inline std::string readAll(int fd, std::size_t count) {
  std::string out;
  char buffer[65536];
  while (out.size() < count) {
    ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Runs the socket channel on reactor 4 and waits until the service reports its start.
class SocketServiceRun {
 public:
  SocketServiceRun() {
    // Tables and records are cleared before the scheduler starts, so nothing from an earlier test
    // mixes with this run.
    EXPECT_EQ(SysSchedule::resetTables(), GBL::RESULT_SUCCESS);
    socketEvents().clear();
    received().clear();
    run_ = std::make_unique<SchedulerRun>(table_);
    // Polls for up to 30 seconds (6000 waits of 5 ms).
    for (int i = 0; i < 6000 && !SysSocket::socketServiceRunning(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(SysSocket::socketServiceRunning());
  }
  ~SocketServiceRun() {
    // The scheduler is stopped and destroyed before the tables are reset, so its threads no longer
    // use them.
    run_->stop();
    run_.reset();
    (void)SysSchedule::resetTables();
  }

 private:
  // Declared before table_, whose initializer uses it; the scheduler in turn runs on table_, so
  // both arrays live as long as this object.
  GBL::SchChannelTable channels_[2] = {{GBL::ChannelId_socket, &SysSocket::socketInit, &SysSocket::socketCleanup,
                                        &SysSocket::socketHandler},
                                       {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table_[2] = {reactorRow(GBL::ReactorId_4, channels_), endRow()};
  std::unique_ptr<SchedulerRun> run_;
};

// Counts CPU time over all threads of the process, so callers compare two readings. Sleeping adds
// almost nothing, while one thread spinning through a 400 ms wait adds about 0.4.
inline double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace enbtest
