// Socket steps of the socket service. Every system call goes through the wrapper facade.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "framework/common/LoggingUtils.h"
#include "framework/system/socket/SocketExtern.h"
#include "framework/system/socket/SocketThread.h"

namespace SysSocketThread {
namespace {

// Takes one TCP descriptor from creation to use. socketThreadAttach makes it non-blocking, then it
// goes either to socketThreadListen or to socketThreadConnect, and socketThreadSend writes to it
// once it is connected. A connect that cannot finish at once returns RESULT_INPROGRESS, and
// socketThreadConnectStatus later fetches its outcome. Separately, three flags collect the start
// reports of the accept and connect sides, which socketThreadSendCreateRsp merges into a single
// create answer; socketThreadInit must clear them before a new start can be reported.
constexpr auto kLog = LoggingUtils::LOG_FRM_SOCKT;

// Only the socket thread touches these.
bool acceptDone = false;
bool connectDone = false;
bool createReported = false;

SocketExternInterface& wrap() { return SocketExternInterface::get(); }

// The socket address for `ipAddress` and `port` (host order); false for an unknown kind.
bool buildAddress(GBL::IpAddressN const& ipAddress, std::uint16_t port, sockaddr_storage& storage,
                  std::uint32_t& length) {
  // Zeroing the whole storage also leaves the IPv6 flow label and scope id at 0, which nothing
  // below sets.
  std::memset(&storage, 0, sizeof(storage));
  // The "both" kind is treated as IPv4 here and in socketThreadAttach. The two must keep agreeing,
  // since an address of one family cannot be used on a descriptor of the other.
  if (ipAddress.type == GBL::IpAddrType_IPv4 || ipAddress.type == GBL::IpAddrType_both) {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    // in4Addr is already in network order, so unlike the port it is copied without a swap.
    in4->sin_addr.s_addr = ipAddress.in4Addr;
    length = sizeof(sockaddr_in);
    return true;
  }
  if (ipAddress.type == GBL::IpAddrType_IPv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, ipAddress.in6Addr, 16);
    length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// The binding steps are steps of socketThreadListen: their lines are its lines.
constexpr char const* kListen = "socketThreadListen";

void logBinding(GBL::IpAddressN const& ipAddress, std::uint16_t port) {
  using LoggingUtils::LEVEL_INFO;
  using LoggingUtils::MARK_NONE;
  if (ipAddress.type == GBL::IpAddrType_IPv6) {
    ENB_LOG_AS(kListen, kLog, LEVEL_INFO, MARK_NONE, "binding to 0x%04x:0x%04x:0x%04x:0x%04x:0x%04x:0x%04x:0x%04x:0x%04x : %u", ipAddress.in6Group(0),
                 ipAddress.in6Group(1), ipAddress.in6Group(2), ipAddress.in6Group(3), ipAddress.in6Group(4),
                 ipAddress.in6Group(5), ipAddress.in6Group(6), ipAddress.in6Group(7), static_cast<unsigned>(port));
  } else {
    ENB_LOG_AS(kListen, kLog, LEVEL_INFO, MARK_NONE, "binding to 0x%08x : %u", static_cast<unsigned>(ntohl(ipAddress.in4Addr)),
               static_cast<unsigned>(port));
  }
}

// A range of ports can be all taken (other processes on the same host run the same
// service): the kernel then picks a free port on the same address, written back to `port`.
// Returns bind's result (0 bound).
int bindAnyPort(int fd, GBL::IpAddressN const& ipAddress, std::uint16_t& port) {
  sockaddr_storage address;
  std::uint32_t length = 0;
  // Port 0 asks the kernel to choose a free port.
  if (!buildAddress(ipAddress, 0, address, length)) return -1;
  int bound = wrap().bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  // getsockname reads length as the room available and overwrites it with the size used, so it is
  // set back to the full storage first.
  length = sizeof(address);
  if (bound != 0 || wrap().getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  // The caller's loop has already moved port one past the last port tried, hence first - 1 in the
  // log line. On the failure return above, port is left unchanged.
  std::uint16_t first = port;
  port = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  ENB_LOG_AS(kListen, kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_NONE, "ports up to %u taken: bound to %u", static_cast<unsigned>(first - 1),
                 static_cast<unsigned>(port));
  logBinding(ipAddress, port);
  return 0;
}


}  // namespace

void socketThreadInit() {
  ENB_TRACE_SCOPE(kLog);
  acceptDone = false;
  connectDone = false;
  createReported = false;
}

// Each successful report latches its side, in either order; a failed one latches nothing. After
// accept succeeds, only acceptDone is set and nothing is sent. When connect succeeds too, the
// answer goes out with the socketDrvId of that second call.
void socketThreadSendCreateRsp(std::uint16_t socketDrvId, createResponseType type, GBL::CmnResult result) {
  ENB_TRACE_SCOPE(kLog, "socketDrvId=%d, type=%u, result=%u", static_cast<int>(socketDrvId),
                  static_cast<unsigned>(type), static_cast<unsigned>(result));
  if (result == GBL::RESULT_SUCCESS) {
    if (type == createResponseType_accept) {
      ENB_LOG_INFO(kLog, "createResponseType_accept");
      acceptDone = true;
    } else if (type == createResponseType_connect) {
      ENB_LOG_INFO(kLog, "createResponseType_connect");
      connectDone = true;
    }
  }
  // The service started once: report it once, however many reports follow.
  if (acceptDone && connectDone && !createReported) {
    createReported = true;
    (void)SocketLocalInterface::get().getBase()->createRsp(socketDrvId, GBL::RESULT_SUCCESS);
  }
}

// Makes a single send call and does not retry the rest. If 1000 bytes are asked for and the kernel
// takes 600, the result is RESULT_FAILURE although those 600 are on their way.
GBL::CmnResult socketThreadSend(int fd, unsigned char* message, std::uint32_t len) {
  ENB_TRACE_SCOPE(kLog, "fd = %d, message = %p, len = %u", fd, static_cast<void*>(message), len);
  // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would by
  // default end the process.
  int ret = wrap().send(fd, message, len, MSG_NOSIGNAL);
  if (ret < 0) {
    ENB_LOG_EMERG(kLog, "send: failed (%d)", ret);
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  return trace.returnCode(static_cast<std::uint32_t>(ret) == len ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE);
}

// Meant for a connect that returned RESULT_INPROGRESS, once the descriptor is ready. Reading
// SO_ERROR also clears it, so the outcome should be asked for once and kept.
GBL::CmnResult socketThreadConnectStatus(int fd) {
  ENB_TRACE_SCOPE(kLog, "fd = %d", fd);
  // Starts as a non-zero value so that only a 0 written by getsockopt counts as connected.
  int error = -1;
  std::uint64_t length = sizeof(error);
  if (wrap().getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == -1) {
    ENB_LOG_ALERT(kLog, "getsockopt failed");
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  if (error == 0) {
    ENB_LOG_INFO(kLog, "connected OK on fd %u", static_cast<unsigned>(fd));
    return trace.returnCode(GBL::RESULT_SUCCESS);
  }
  char text[128];
  // This is the GNU strerror_r, which may return a fixed string and leave text unused, so only the
  // returned pointer is printed.
  char const* message = strerror_r(error, text, sizeof(text));
  ENB_LOG_ALERT(kLog, "connect failed on fd %u (%s)", static_cast<unsigned>(fd), message);
  return trace.returnCode(GBL::RESULT_FAILURE);
}

GBL::CmnResult socketThreadConnect(int fd, GBL::IpAddressN const& ipAddress, std::uint16_t port) {
  ENB_TRACE_SCOPE(kLog, "fd = %d, port = %u", fd, unsigned{port});
  // Stays false when the address kind is unknown, so that case falls through to the failure
  // return.
  bool inProgress = false;
  sockaddr_storage address;
  std::uint32_t length = 0;
  if (!buildAddress(ipAddress, port, address, length)) {
    ENB_LOG_ALERT(kLog, "Invalid ipAddress.type =- %u", static_cast<unsigned>(ipAddress.type));
  } else if (wrap().connect(fd, reinterpret_cast<sockaddr*>(&address), length, &inProgress) >= 0) {
    ENB_LOG_INFO(kLog, "connected OK on fd %u", static_cast<unsigned>(fd));
    return trace.returnCode(GBL::RESULT_SUCCESS);
  }
  if (inProgress) {
    ENB_LOG_INFO(kLog, "connect delayed on fd %u", static_cast<unsigned>(fd));
    return trace.returnCode(GBL::RESULT_INPROGRESS);
  }
  ENB_LOG_ALERT(kLog, "connect failed on fd %u", static_cast<unsigned>(fd));
  return trace.returnCode(GBL::RESULT_FAILURE);
}

// With a portCount, tries that many consecutive ports and then any free one; without, retries the
// same port. port is in and out: on success after a bind it holds the port really bound, so the
// caller must read it back.
GBL::CmnResult socketThreadListen(int fd, GBL::IpAddressN const& ipAddress, std::uint16_t& port,
                                  std::uint16_t portCount, LoggingUtils::Level_e listenFailureLevel) {
  ENB_TRACE_SCOPE(kLog, "fd = %d, port = %u", fd, unsigned{port});
  // Port 0 skips binding altogether: listen is called on the descriptor as it stands and port
  // stays 0.
  if (port != 0) {
    int bound = -1;
    sockaddr_storage address;
    std::uint32_t length = 0;
    if (!buildAddress(ipAddress, port, address, length)) {
      ENB_LOG_ALERT(kLog, "Bad ipAddress.type %u", static_cast<unsigned>(ipAddress.type));
    } else {
      std::uint16_t attempts = portCount != 0 ? portCount : 10;
      // With port 5000 and portCount 3, binds 5000, 5001 and 5002 in turn. If all fail, port is
      // 5003 when bindAnyPort is called, and keeps that value if that fails too.
      for (std::uint16_t i = 0; i < attempts; ++i) {
        // Rebuilt on each pass because port may have moved; the call before the loop only checks
        // the address kind.
        buildAddress(ipAddress, port, address, length);
        bound = wrap().bind(fd, reinterpret_cast<sockaddr*>(&address), length);
        if (bound == 0) {
          logBinding(ipAddress, port);
          break;
        }
        if (portCount != 0) {
          port = static_cast<std::uint16_t>(port + 1);
        } else {
          // A fixed port may be freed by its holder, so it is worth waiting for. The wait blocks
          // the calling thread, for ten seconds if all ten attempts fail.
          std::this_thread::sleep_for(std::chrono::seconds(1));
        }
      }
      if (bound != 0 && portCount != 0) bound = bindAnyPort(fd, ipAddress, port);
    }
    ENB_LOG_INFO(kLog, "bind: returned (%d)", bound);
    if (bound < 0) {
      ENB_LOG_EMERG(kLog, "bind: failed (%d)", bound);
      return trace.returnCode(GBL::RESULT_FAILURE);
    }
  }
  int listened = wrap().listen(fd, 1);
  if (listened < 0) {
    // The caller chooses the level, since only it knows how serious a refused listen is.
    ENB_LOG(kLog, listenFailureLevel, LoggingUtils::MARK_NONE, "listen: failed (%d)", listened);
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  return trace.returnCode(GBL::RESULT_SUCCESS);
}

// fd is -1 if no socket could be created. If a later step fails, fd still holds the open
// descriptor, and closing it is up to the caller.
GBL::CmnResult socketThreadAttach(int& fd, GBL::IpAddrType type) {
  ENB_TRACE_SCOPE(kLog, "type = %u", static_cast<unsigned>(type));
  fd = -1;
  if (type == GBL::IpAddrType_IPv4 || type == GBL::IpAddrType_both) {
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs started with exec.
    fd = wrap().socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  } else if (type == GBL::IpAddrType_IPv6) {
    fd = wrap().socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  } else {
    ENB_LOG_ALERT(kLog, "Bad type %u", static_cast<unsigned>(type));
  }
  if (fd < 0) return trace.returnCode(GBL::RESULT_FAILURE);
  int on = 1;
  // Must be set before bind: it lets a restarted service take its port again while old connections
  // linger in TIME_WAIT.
  int ret = wrap().setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (ret < 0) {
    ENB_LOG_EMERG(kLog, "setsockopt: failed (%d)", ret);
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  // F_SETFL replaces the whole flag set, so the current flags are read first and O_NONBLOCK is
  // added to them.
  int flags = wrap().fcntl(fd, F_GETFL, 0);
  if (flags == -1) {
    ENB_LOG_EMERG(kLog, "fcntl: failed (%d)", flags);
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  ret = wrap().fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (ret < 0) {
    ENB_LOG_EMERG(kLog, "fcntl: failed (%d)", ret);
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  return trace.returnCode(GBL::RESULT_SUCCESS);
}

}  // namespace SysSocketThread
