// Health-monitor link (see HealthMonitorLink.h). The socket callbacks run on the socket
// channel's reactor thread and route system messages to the reactor that owns the link.

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "framework/common/CommonTypes.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/socket/HealthMonitorLink.h"
#include "framework/system/schedule/ScheduleInternal.h"
#include "framework/system/socket/SocketInterface.h"

namespace SysSchedule {
namespace {

using namespace detail;
constexpr auto kLog = LoggingUtils::LOG_FRM_SCHED;
constexpr std::uint16_t kDrvId = 1;
std::atomic<std::uint16_t> monitorPort{5300};

// The link's steps are steps of the reactor thread's loop, and its queuing of a callback's
// message is routeMessase's: the helpers below write their lines under those names.
constexpr const char* kThreadMain = "schThreadMain";
constexpr const char* kRoute = "routeMessase";
using LoggingUtils::LEVEL_ALERT;
using LoggingUtils::LEVEL_ERROR;
using LoggingUtils::LEVEL_INFO;
using LoggingUtils::MARK_NONE;

SysSocket::SocketBase* sockets() { return SysSocket::SocketInterface::get().getBase(); }

// Sends `text` (with its NUL) on the reactor's link. Returns the service's result, or 1
// (logged) when no storage could be had.
GBL::CmnResult sendText(ReactorRecord const& reactor, char const* text, std::uint32_t length) {
  auto* req = static_cast<GBL::SysSock_dataReq_t*>(GBL::poolAlloc(8 + length));
  if (req == nullptr) {
    ENB_LOG_AS(kThreadMain, kLog, LEVEL_ALERT, MARK_NONE, "(%u)No memory for a health-monitor text", reactor.reactorId);
    return GBL::RESULT_FAILURE;
  }
  req->drvId = kDrvId;
  req->sockId = reactor.socketId.load();
  req->len = length;
  GBL::cmnMemCopy(reinterpret_cast<std::uint8_t*>(req) + 8, text, length);
  GBL::CmnResult result = sockets()->dataReq(GBL::ChannelId_system, *req);
  GBL::poolFree(req);
  return result;
}

// routeMessase's rule: queues `message` (taken over) for the reactor whose link uses
// `socketId` and gives that link `socketIdNew`. `reactor` names the one reactor that may
// take it (a connect answer), or null for any reactor in use other than the main one.
void routeToLink(std::uint16_t socketId, std::uint16_t socketIdNew, GBL::Message* message, ReactorRecord* reactor) {
  ENB_LOG_AS(kRoute, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER,
             "socketId = %u, socketIdNew = %u, message = %p", static_cast<unsigned>(socketId),
             static_cast<unsigned>(socketIdNew), static_cast<void*>(message));
  ReactorRecord* found = nullptr;
  for (std::uint32_t id = 0; message != nullptr && id < GBL::kReactorCount && found == nullptr; ++id) {
    ReactorRecord& r = internalReactors[id];
    std::uint16_t expected = socketId;
    if ((reactor == nullptr || &r == reactor) && r.reactorId != 0 && r.reactorId != GBL::ReactorId_main &&
        r.socketId.compare_exchange_strong(expected, socketIdNew))
      found = &r;
  }
  if (message == nullptr) {
    ENB_LOG_AS(kRoute, kLog, LEVEL_ERROR, MARK_NONE, "socketCallback with nullptr message");
  } else if (found == nullptr) {
    ENB_LOG_AS(kRoute, kLog, LEVEL_ERROR, MARK_NONE, "socketCallback with invalid socketId %u",
               static_cast<unsigned>(socketId));
    GBL::Message::destroyMessage(message);
  } else {
    ENB_LOG_AS(kRoute, kLog, LEVEL_INFO, MARK_NONE, "#QUEUE3# %u Added %p", static_cast<unsigned>(found->queueId),
               static_cast<void*>(message));
    if (queueToReactor(found->reactorId, message) != GBL::RESULT_SUCCESS) {
      ENB_LOG_AS(kRoute, kLog, LEVEL_ERROR, MARK_NONE, "can't queue HealthMonitor message");
      GBL::Message::destroyMessage(message);
    }
  }
  ENB_LOG_AS(kRoute, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "void");
}

// The connect answer for reactor R's link: one callback per reactor, so that an answer
// reaches the reactor whose connect it answers even when two links connect at once.
template <std::uint32_t R>
void connectRspCallback(GBL::ChannelId_e channel, GBL::SysSock_connectRsp_t const& response) {
  ReactorRecord& reactor = internalReactors[R];
  std::uint16_t pending = kLinkPending;
  if (response.result != GBL::RESULT_SUCCESS) {
    if (reactor.socketId.compare_exchange_strong(pending, kNone))
      ENB_LOG_ALERT(kLog, "(%u)HealthMonitor connection failed", R);
    return;
  }
  SystemMessage* message = SystemMessage::createMessage(channel, SystemMessage::SOCK_CONNECT_RSP);
  // Without a message the link still learns its socket, so that the shutdown closes it.
  if (message == nullptr) (void)reactor.socketId.compare_exchange_strong(pending, response.sockId);
  routeToLink(kLinkPending, response.sockId, message, &reactor);
}
constexpr GBL::SysSock_connectRspCb kConnectRspFor[GBL::kReactorCount] = {
    &connectRspCallback<0>, &connectRspCallback<1>, &connectRspCallback<2>, &connectRspCallback<3>,
    &connectRspCallback<4>, &connectRspCallback<5>, &connectRspCallback<6>, &connectRspCallback<7>};

bool connectToMonitor(ReactorRecord& reactor) {
  ENB_LOG_AS(kThreadMain, kLog, LEVEL_INFO, MARK_NONE, "(%u)Connecting to HealthMonitor", reactor.reactorId);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ENB_LOG_AS(kThreadMain, kLog, LEVEL_INFO, MARK_NONE, "(%u)Connecting to HealthMonitor", reactor.reactorId);
  reactor.socketId.store(kLinkPending);
  GBL::SysSock_connectReq_t req{};
  req.drvId = kDrvId;
  req.info.spare = 1;
  req.info.ipAddress.type = GBL::IpAddrType_IPv4;
  req.info.ipAddress.in4Addr = htonl(INADDR_LOOPBACK);
  req.info.port = monitorPort.load();
  req.cresp = kConnectRspFor[reactor.reactorId % GBL::kReactorCount];
  req.ind = &dataIndCallback;
  if (sockets()->connectReq(GBL::ChannelId_system, req) != GBL::RESULT_SUCCESS) {
    reactor.socketId.store(kNone);
    ENB_LOG_AS(kThreadMain, kLog, LEVEL_ALERT, MARK_NONE, "sysSocket::SocketInterface::get().connectReq failed");
    ENB_LOG_AS(kThreadMain, kLog, LEVEL_ERROR, MARK_NONE, "Got message on ChannelId_system: -> Shutting down");
    return false;
  }
  return true;
}

bool subscribe(ReactorRecord const& reactor, std::uint8_t latency) {
  ENB_LOG_AS(kThreadMain, kLog, LEVEL_INFO, MARK_NONE, "(%u)Subscribing to HealthMonitor latency = %u",
             reactor.reactorId, static_cast<unsigned>(latency));
  char text[11] = {'S', static_cast<char>('0' + latency), 'R', 'e', 'a', 'c', 't', 'o', 'r',
                   static_cast<char>('0' + reactor.reactorId), '\0'};
  if (sendText(reactor, text, sizeof(text)) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kThreadMain, kLog, LEVEL_ALERT, MARK_NONE, "sysSocket::SocketInterface::get().dataReq subscribe failed");
    ENB_LOG_AS(kThreadMain, kLog, LEVEL_ERROR, MARK_NONE, "Got message on ChannelId_system: -> Shutting down");
    return false;
  }
  return true;
}

void report(ReactorRecord const& reactor) {
  ENB_LOG_AS(kThreadMain, kLog, LEVEL_INFO, MARK_NONE, "(%u)Reporting to HealthMonitor", reactor.reactorId);
  static constexpr char kReport[2] = {'G', '\0'};
  if (sendText(reactor, kReport, sizeof(kReport)) != GBL::RESULT_SUCCESS)
    ENB_LOG_AS(kThreadMain, kLog, LEVEL_ALERT, MARK_NONE, "sysSocket::SocketInterface::get().dataReq report failed");
}

}  // namespace

void setHealthMonitorPort(std::uint16_t port) { monitorPort.store(port); }

namespace {

// The link over the socket service.
class SocketMonitorLink final : public MonitorLink {
 public:
  bool step(ReactorRecord& reactor, std::uint8_t latency, SystemMessage::MessageId_e kind) override;
  void close(ReactorRecord& reactor) override;
};

bool SocketMonitorLink::step(ReactorRecord& reactor, std::uint8_t latency, SystemMessage::MessageId_e kind) {
  switch (kind) {
    case SystemMessage::SOCK_CREATE_RSP:
      ENB_LOG_AS(kThreadMain, kLog, LEVEL_INFO, MARK_NONE, "(%u)latency = %u", reactor.reactorId,
                 static_cast<unsigned>(latency));
      return latency == 0 || connectToMonitor(reactor);
    case SystemMessage::SOCK_CONNECT_RSP:
      return subscribe(reactor, latency);
    case SystemMessage::SOCK_DATA_IND_SUBSCRIBE_RSP:
      ENB_LOG_AS(kThreadMain, kLog, LEVEL_INFO, MARK_NONE, "(%u)Subscribed to HealthMonitor", reactor.reactorId);
      return true;
    case SystemMessage::SOCK_DATA_IND_REPORT_REQ:
      report(reactor);
      return true;
    default:
      return true;
  }
}

void SocketMonitorLink::close(ReactorRecord& reactor) {
  std::uint16_t socketId = reactor.socketId.load();
  if (socketId >= kLinkPending) return;  // no link was ever opened: nothing to close
  GBL::SysSock_disconnectReq_t req{kDrvId, socketId};
  if (sockets()->disconnectReq(GBL::ChannelId_system, req) != GBL::RESULT_SUCCESS)
    ENB_LOG_AS(kThreadMain, kLog, LEVEL_ALERT, MARK_NONE, "SysSocket::SocketInterface::get().disconnectReq failed");
  reactor.socketId.store(kNone);
}

}  // namespace

void installHealthMonitorLink() {
  static SocketMonitorLink* const link = new SocketMonitorLink;  // reactor threads may outlive main
  detail::installMonitorLink(link);
}

void routeMessase(std::uint16_t socketId, std::uint16_t socketIdNew, GBL::Message* message) {
  routeToLink(socketId, socketIdNew, message, nullptr);
}

void dataIndCallback(GBL::ChannelId_e channel, GBL::SysSock_dataInd_t const& indication) {
  std::uint32_t n = indication.len;
  std::uint8_t const* data = indication.data;
  if (n == 0 || n > GBL::kSysSockDataMax) {
    ENB_LOG_ERROR(kLog, "indication.data len = %u", n);
    return;
  }
  if (data[n - 1] != 0) {
    ENB_LOG_ERROR(kLog, "indication.data len = %u, char = 0x%02x...0x%02x", n, static_cast<unsigned>(data[0]),
                  static_cast<unsigned>(data[n - 1]));
    return;
  }
  if (n == 2 && data[0] == 'R') {
    routeMessase(indication.sockId, indication.sockId,
                 SystemMessage::createMessage(channel, SystemMessage::SOCK_DATA_IND_REPORT_REQ));
    return;
  }
  if (n >= 3 && data[0] == 'A') {
    routeMessase(indication.sockId, indication.sockId,
                 SystemMessage::createMessage(channel, SystemMessage::SOCK_DATA_IND_SUBSCRIBE_RSP));
    return;
  }
  // The bytes end in the zero byte checked above; the log line escapes whatever is not
  // printable, so the text is shown as it arrived.
  ENB_LOG_ERROR(kLog, "indication.data invalid<%s>", reinterpret_cast<char const*>(data));
}

}  // namespace SysSchedule
