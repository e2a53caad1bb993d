// The socket service on the socket channel's side: the eight request operations, the
// socket module (channel 3's callbacks) and the request handlers that hand work to the
// socket thread.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "framework/common/CommonTypes.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/list/SysList.h"
#include "framework/system/posix/SysPosix.h"
#include "framework/system/schedule/Schedule.h"
#include "framework/system/socket/HealthMonitorLink.h"
#include "framework/system/socket/SocketExtern.h"
#include "framework/system/socket/SocketInterface.h"
#include "framework/system/socket/SocketMessage.h"
#include "framework/system/socket/SocketTable.h"
#include "framework/system/socket/SocketThread.h"

namespace SysSocket {

std::atomic<std::uint16_t> localThread{GBL::kSysSockNoId};
int localControlFd = -1;
std::uint16_t localRequestList = 0xFFFF;

namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_SOCKT;
constexpr std::uint16_t kNoList = 0xFFFF;
std::atomic<bool> serviceRunning{false};
// Set by the channel's cleanup before it hands the thread its destroy; cleared by a start.
std::atomic<bool> stoppingWithChannel{false};
// Held while a request is handed to the socket thread and while the thread releases the
// channel (socketThreadReleaseChannel): the two never overlap.
std::mutex handOverLock;
// Set (under handOverLock) once the socket thread's trigger socket is connecting: from then
// on a request is handed over with its wake-up byte. Cleared by a start.
bool triggerConnecting = false;
constexpr GBL::SysPosix_threadConfig_t kSocketThreadConfig{25, 1 /* SCHED_FIFO */, 268435456ULL};

// The common procedure of the eight operations: build, check, post.
template <class Record>
GBL::CmnResult postRequest(char const* operation, GBL::ChannelId_e from, Record const& record) {
  using SysSocketGlobal::SocketMessage;
  return SocketMessage::post(SocketMessage::createMessage(from, record), operation);
}

template <class F>
void* cbp(F f) {
  return reinterpret_cast<void*>(f);
}

int isItem(void* item, void* key) { return item == key ? 1 : 0; }

// Takes `record` back out of the request list and frees it; 0 done, 1 when it could not be
// taken out (it stays queued). Needs the hand-over lock: the socket thread takes requests
// only under it, so nothing else touches the list meanwhile.
GBL::CmnResult withdraw(SysList::ListBase* lists, void* record) {
  std::uint16_t taken = kNoList;
  if (lists->moveMatchingItems(localRequestList, &isItem, record, &taken) != GBL::RESULT_SUCCESS)
    return GBL::RESULT_FAILURE;
  (void)lists->destroy(taken, &GBL::poolFree);
  return GBL::RESULT_SUCCESS;
}

// Sends the wake-up byte of `record`, just queued (needs the hand-over lock). A full control
// socket means the thread has wake-ups pending: it will see the record. The send is the
// socket thread's send step done here, for its errno; its failure line is that step's.
GBL::CmnResult wakeUp(SysList::ListBase* lists, SocketSelectReq_t* record, std::uint32_t trigger) {
  unsigned char byte = static_cast<unsigned char>(trigger & 0xFF);
  int sent = SysSocketThread::SocketExternInterface::get().send(localControlFd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent == 1 || (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) return GBL::RESULT_SUCCESS;
  ENB_LOG_EMERG_AS("socketThreadSend", kLog, "send: failed (%d)", sent);
  if (withdraw(lists, record) == GBL::RESULT_SUCCESS) return GBL::RESULT_FAILURE;
  ENB_LOG_EMERG(kLog, "request stays queued without its wake-up");
  return GBL::RESULT_SUCCESS;
}

// Hands one request to the socket thread: a record on the request list and one wake-up
// byte on the control connection. 0 when the thread will see it (also when the wake-up
// merely found a full socket buffer: the thread has wake-ups pending), 1 when not: nothing
// of the request is left queued then, so the thread never carries out a request that was
// answered as failed.
GBL::CmnResult triggerSelect(std::uint32_t trigger, std::uint16_t drvId, std::uint16_t sockId,
                             GBL::SysSock_info_t const* info, std::uint32_t dataLen, std::uint8_t const* data) {
  ENB_TRACE_SCOPE(kLog, "trigger=%u, drvId=%u, sockId=%u, info=%p, dataLen=%u, data=%p", trigger,
                  static_cast<unsigned>(drvId), static_cast<unsigned>(sockId), static_cast<void const*>(info), dataLen,
                  static_cast<void const*>(data));
  std::size_t size = offsetof(SocketSelectReq_t, data) + static_cast<std::size_t>(dataLen);
  auto* record = static_cast<SocketSelectReq_t*>(GBL::poolAlloc(size < sizeof(SocketSelectReq_t) ? sizeof(SocketSelectReq_t) : size));
  if (record == nullptr) return trace.returnCode(GBL::RESULT_FAILURE);
  std::memset(static_cast<void*>(record), 0, offsetof(SocketSelectReq_t, data));
  record->trigger = trigger;
  record->sockId = sockId;
  if (info != nullptr) record->info = *info;
  record->dataLen = dataLen;
  if (dataLen != 0) GBL::cmnMemCopy(record->data, data, dataLen);
  SysList::ListBase* lists = SysList::ListInterface::get().getBase();
  std::lock_guard<std::mutex> guard(handOverLock);
  if (localRequestList == kNoList || lists->addItem(localRequestList, record) != GBL::RESULT_SUCCESS) {
    GBL::poolFree(record);
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  // A thread that is still starting takes the record at the end of its first turn (which
  // its trigger socket's connection ends): until then no wake-up can be sent.
  GBL::CmnResult result = triggerConnecting ? wakeUp(lists, record, trigger) : GBL::RESULT_SUCCESS;
  return trace.returnCode(result);
}

// True once the socket thread has released the channel (it has ended or is ending).
bool channelReleased() {
  std::lock_guard<std::mutex> guard(handOverLock);
  return localControlFd < 0;
}

}  // namespace

void* socketThreadTakeRequest() {
  std::lock_guard<std::mutex> guard(handOverLock);
  return localRequestList == kNoList ? nullptr : SysList::ListInterface::get().getBase()->getItem(localRequestList);
}

void socketThreadTriggerConnecting() {
  std::lock_guard<std::mutex> guard(handOverLock);
  triggerConnecting = true;
}

void socketThreadReleaseChannel(int controlFd) {
  std::lock_guard<std::mutex> guard(handOverLock);
  triggerConnecting = false;
  for (int fd : {controlFd, localControlFd}) {
    // A step of the socket thread's destroy (or of its failed start): its line is the thread's.
    if (fd >= 0 && SysSocketThread::SocketExternInterface::get().close(fd) != 0)
      ENB_LOG_AS("socketThreadMain", kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "Close failed (%d)",
                 fd);
  }
  localControlFd = -1;
  // Requests queued behind the destroy are never carried out; release them.
  if (localRequestList != kNoList) (void)SysList::ListInterface::get().destroy(localRequestList, &GBL::poolFree);
  localRequestList = kNoList;
}

namespace {

// Answers a request that could not be handed over (or refused) through its own callback.
template <class Record, class Callback>
void answerFailure(Callback callback, std::uint16_t drvId, std::uint16_t sockId) {
  if (callback != nullptr) callback(GBL::ChannelId_socket, Record{drvId, sockId, GBL::RESULT_FAILURE});
}

}  // namespace

// ---------------------------------------------------------------- operations

SocketProd& SocketProd::get() { return SocketInterface::implementation(); }

GBL::CmnResult SocketProd::createReq(GBL::ChannelId_e from, GBL::SysSock_createReq_t const& req) {
  ENB_LOG_ENTER(kLog, "fromChannelId=%u, drvId=%u, cresp=%p, dresp=%p", static_cast<unsigned>(from),
                static_cast<unsigned>(req.drvId), cbp(req.cresp), cbp(req.dresp));
  return postRequest(__func__, from, req);
}

GBL::CmnResult SocketProd::destroyReq(GBL::ChannelId_e from, GBL::SysSock_destroyReq_t const& req) {
  ENB_LOG_ENTER(kLog, "fromChannelId=%u, drvId=%u", static_cast<unsigned>(from), static_cast<unsigned>(req.drvId));
  return postRequest(__func__, from, req);
}

GBL::CmnResult SocketProd::registerReq(GBL::ChannelId_e from, GBL::SysSock_registerReq_t const& req) {
  ENB_LOG_ENTER(kLog, "fromChannelId=%u, drvId=%u, info=%p, rresp=%p, uresp=%p", static_cast<unsigned>(from),
                static_cast<unsigned>(req.drvId), static_cast<void const*>(&req.info), cbp(req.rresp), cbp(req.uresp));
  return postRequest(__func__, from, req);
}

GBL::CmnResult SocketProd::unregisterReq(GBL::ChannelId_e from, GBL::SysSock_unregisterReq_t const& req) {
  ENB_LOG_ENTER(kLog, "fromChannelId=%u, drvId=%u sockId=%u", static_cast<unsigned>(from),
                static_cast<unsigned>(req.drvId), static_cast<unsigned>(req.sockId));
  return postRequest(__func__, from, req);
}

GBL::CmnResult SocketProd::connectReq(GBL::ChannelId_e from, GBL::SysSock_connectReq_t const& req) {
  ENB_LOG_ENTER(kLog, "fromChannelId=%u, drvId=%u, info=%p, cresp=%p, dresp=%p, ind=%p", static_cast<unsigned>(from),
                static_cast<unsigned>(req.drvId), static_cast<void const*>(&req.info), cbp(req.cresp), cbp(req.dresp),
                cbp(req.ind));
  return postRequest(__func__, from, req);
}

GBL::CmnResult SocketProd::connectWait(GBL::ChannelId_e from, GBL::SysSock_connectWait_t const& req) {
  ENB_LOG_ENTER(kLog, "fromChannelId=%u, drvId=%u, info=%p, cresp=%p, dresp=%p, ind=%p", static_cast<unsigned>(from),
                static_cast<unsigned>(req.drvId), static_cast<void const*>(&req.info), cbp(req.cind), cbp(req.dresp),
                cbp(req.ind));
  return postRequest(__func__, from, req);
}

GBL::CmnResult SocketProd::disconnectReq(GBL::ChannelId_e from, GBL::SysSock_disconnectReq_t const& req) {
  ENB_LOG_ENTER(kLog, "fromChannelId=%u, drvId=%u, sockId=%u", static_cast<unsigned>(from),
                static_cast<unsigned>(req.drvId), static_cast<unsigned>(req.sockId));
  return postRequest(__func__, from, req);
}

GBL::CmnResult SocketProd::dataReq(GBL::ChannelId_e from, GBL::SysSock_dataReq_t const& req) {
  ENB_LOG_ENTER(kLog, "fromChannelId=%u, drvId=%u, sockId=%u, len=%u, data=%p", static_cast<unsigned>(from),
                static_cast<unsigned>(req.drvId), static_cast<unsigned>(req.sockId), req.len,
                static_cast<void const*>(req.data));
  return postRequest(__func__, from, req);
}

// ---------------------------------------------------------------- request handlers

void socketCreateReq(GBL::SysSock_createReq_t const* req) {
  ENB_LOG_ENTER(kLog, "createReq=%p", static_cast<void const*>(req));
  bool started = false;
  if (req != nullptr && localThread != GBL::kSysSockNoId) {
    ENB_LOG_ALERT(kLog, "socket thread already running");
  } else if (req != nullptr) {
    stoppingWithChannel.store(false);
    socketTableInit(req->cresp, req->dresp);
    int fd = -1;
    {
      std::lock_guard<std::mutex> guard(handOverLock);
      triggerConnecting = false;
    }
    if (SysSocketThread::socketThreadAttach(fd, GBL::IpAddrType_IPv4) == GBL::RESULT_SUCCESS) {
      localControlFd = fd;
      localRequestList = SysList::ListInterface::get().getBase()->create();
      auto* args = static_cast<SysSocketThread::SocketThreadArgs*>(GBL::poolAlloc(sizeof(SysSocketThread::SocketThreadArgs)));
      if (localRequestList == kNoList) {
        ENB_LOG_EMERG(kLog, "list not created correctly");
      } else if (args != nullptr) {
        *args = SysSocketThread::SocketThreadArgs{localControlFd, req->drvId, localRequestList};
        localThread = SysPosix::PosixInterface::get().getBase()->threadCreate(&SysSocketThread::socketThreadMain, args,
                                                                               &kSocketThreadConfig);
        if (localThread == GBL::kSysSockNoId) {
          ENB_LOG_EMERG(kLog, "Socket thread not created correctly");
        } else {
          started = true;
        }
      }
      if (!started) {
        // Release what this attempt made, so that a later create starts clean.
        GBL::poolFree(args);
        if (localRequestList != kNoList) (void)SysList::ListInterface::get().destroy(localRequestList, &GBL::poolFree);
        localRequestList = kNoList;
        SysSocketThread::SocketExternInterface::get().close(localControlFd);
        localControlFd = -1;
      }
    } else if (fd >= 0) {
      SysSocketThread::SocketExternInterface::get().close(fd);
    }
  }
  if (!started) ENB_LOG_ALERT(kLog, "socketCreateReq failed");
  ENB_LOG_EXIT(kLog, "void");
}

void socketDestroyReq(GBL::SysSock_destroyReq_t const* req) {
  ENB_LOG_ENTER(kLog, "destroyReq=%p", static_cast<void const*>(req));
  std::uint16_t drvId = req != nullptr ? req->drvId : GBL::kSysSockNoId;
  if (req == nullptr || triggerSelect(SysSocketThread::TRIGGER_DESTROY, drvId, GBL::kSysSockNoId, nullptr, 0, nullptr) !=
                            GBL::RESULT_SUCCESS) {
    if (req != nullptr) {
      GBL::SysSock_destroyRspCb callback = socketTableGetDestroyResp();
      if (callback != nullptr) callback(GBL::ChannelId_socket, GBL::SysSock_destroyRsp_t{drvId, GBL::RESULT_FAILURE});
    }
    ENB_LOG_ALERT(kLog, "socketDestroyReq failed (%d)", static_cast<int>(drvId));
  }
  ENB_LOG_EXIT(kLog, "void");
}

void socketRegisterReq(GBL::SysSock_registerReq_t const* req) {
  ENB_LOG_ENTER(kLog, "registerReq=%p", static_cast<void const*>(req));
  if (req == nullptr) {
    ENB_LOG_ALERT(kLog, "socketRegisterReq failed");
  } else {
    std::uint16_t id = GBL::kSysSockNoId;
    // A full table refuses the request: nothing is opened that could never be closed.
    if (socketTableRegister(id, req->rresp, req->uresp) != GBL::RESULT_SUCCESS ||
        triggerSelect(SysSocketThread::TRIGGER_REGISTER, req->drvId, id, &req->info, 0, nullptr) != GBL::RESULT_SUCCESS) {
      answerFailure<GBL::SysSock_registerRsp_t>(req->rresp, req->drvId, id);
      (void)socketTableUnregister(id);
      ENB_LOG_ALERT(kLog, "socketRegisterReq failed");
    }
  }
  ENB_LOG_EXIT(kLog, "void");
}

void socketUnregisterReq(GBL::SysSock_unregisterReq_t const* req) {
  ENB_LOG_ENTER(kLog, "unregisterReq=%p", static_cast<void const*>(req));
  if (req == nullptr) {
    ENB_LOG_ALERT(kLog, "socketUnregisterReq failed");
  } else if (triggerSelect(SysSocketThread::TRIGGER_UNREGISTER, req->drvId, req->sockId, nullptr, 0, nullptr) !=
             GBL::RESULT_SUCCESS) {
    answerFailure<GBL::SysSock_unregisterRsp_t>(socketTableGetUnregisterResp(req->sockId), req->drvId, req->sockId);
    ENB_LOG_ALERT(kLog, "socketUnregisterReq failed");
  }
  ENB_LOG_EXIT(kLog, "void");
}

void socketConnectReq(GBL::SysSock_connectReq_t const* req) {
  ENB_LOG_ENTER(kLog, "connectReq=%p", static_cast<void const*>(req));
  if (req == nullptr) {
    ENB_LOG_ALERT(kLog, "socketConnectReq failed");
  } else {
    std::uint16_t id = GBL::kSysSockNoId;
    if (socketTableAdd(id, req->cresp, nullptr, req->dresp, req->ind, req->cnf) != GBL::RESULT_SUCCESS ||
        triggerSelect(SysSocketThread::TRIGGER_CONNECT, req->drvId, id, &req->info, 0, nullptr) != GBL::RESULT_SUCCESS) {
      // The failure is told before and after the requester's callback, which runs in between.
      ENB_LOG_ALERT(kLog, "socketConnectReq failed");
      answerFailure<GBL::SysSock_connectRsp_t>(req->cresp, req->drvId, id);
      (void)socketTableDelete(id);
      ENB_LOG_ALERT(kLog, "socketConnectReq failed");
    }
  }
  ENB_LOG_EXIT(kLog, "void");
}

void socketConnectWait(GBL::SysSock_connectWait_t const* req) {
  ENB_LOG_ENTER(kLog, "connectWait=%p", static_cast<void const*>(req));
  if (req == nullptr) {
    ENB_LOG_ALERT(kLog, "socketConnectWait failed");
  } else {
    std::uint16_t id = GBL::kSysSockNoId;
    if (socketTableAdd(id, nullptr, req->cind, req->dresp, req->ind, req->cnf) != GBL::RESULT_SUCCESS ||
        triggerSelect(SysSocketThread::TRIGGER_CONNECT_WAIT, req->drvId, id, &req->info, 0, nullptr) !=
            GBL::RESULT_SUCCESS) {
      // The failure is told before and after the requester's callback, which runs in between.
      ENB_LOG_ALERT(kLog, "socketConnectWait failed");
      answerFailure<GBL::SysSock_connectInd_t>(req->cind, req->drvId, id);
      (void)socketTableDelete(id);
      ENB_LOG_ALERT(kLog, "socketConnectWait failed");
    }
  }
  ENB_LOG_EXIT(kLog, "void");
}

void socketDisconnectReq(GBL::SysSock_disconnectReq_t const* req) {
  ENB_LOG_ENTER(kLog, "disconnectReq=%p", static_cast<void const*>(req));
  if (req != nullptr &&
      triggerSelect(SysSocketThread::TRIGGER_DISCONNECT, req->drvId, req->sockId, nullptr, 0, nullptr) !=
          GBL::RESULT_SUCCESS) {
    answerFailure<GBL::SysSock_disconnectRsp_t>(socketTableGetDisconnectResp(req->sockId), req->drvId, req->sockId);
    ENB_LOG_ALERT(kLog, "socketDisconnectReq failed");
  }
  ENB_LOG_EXIT(kLog, "void");
}

void socketDataReq(SysSocketGlobal::SocketCompressedDataReq_t const* req) {
  ENB_LOG_ENTER(kLog, "dataReq=%p", static_cast<void const*>(req));
  if (req != nullptr) {
    auto const* data = reinterpret_cast<std::uint8_t const*>(req) + 8;
    if (triggerSelect(SysSocketThread::TRIGGER_DATA_REQ, req->drvId, req->sockId, nullptr, req->len, data) !=
        GBL::RESULT_SUCCESS) {
      GBL::SysSock_dataCnfCb callback = socketTableGetDataCnf(req->sockId);
      if (callback != nullptr)
        callback(GBL::ChannelId_socket, GBL::SysSock_dataCnf_t{req->drvId, req->sockId, GBL::RESULT_FAILURE});
    }
  }
  ENB_LOG_EXIT(kLog, "void");
}

// ---------------------------------------------------------------- socket module

void socketCreateRspCallback(GBL::ChannelId_e, GBL::SysSock_createRsp_t const& response) {
  ENB_LOG_ENTER(kLog, "drvId=%u, result=%u", static_cast<unsigned>(response.drvId),
                static_cast<unsigned>(response.result));
  if (response.result == GBL::RESULT_SUCCESS) {
    serviceRunning.store(true);
    SysSchedule::installHealthMonitorLink();
    SysSchedule::ScheduleInterface::get().getBase()->startMonitoring();
  }
  ENB_LOG_EXIT(kLog, "void");
}

void socketInit(GBL::ChannelId_e channelId) {
  ENB_LOG_ENTER(kLog, "channelId = %u", static_cast<unsigned>(channelId));
  GBL::SysSock_createReq_t req{1, &socketCreateRspCallback, nullptr};
  // A stop that comes while the socket channel starts (its reactor told to stop before this
  // first request) is no failure of the service: the post says so at info level.
  GBL::CmnResult const created = SocketInterface::get().getBase()->createReq(GBL::ChannelId_socket, req);
  if (created != GBL::RESULT_SUCCESS && created != GBL::kReceiverStops)
    ENB_LOG_ALERT(kLog, "SysSocket::SocketInterface::get().createReq failed");
  ENB_LOG_EXIT(kLog, "void");
}

bool socketServiceRunning() { return serviceRunning.load(); }
bool socketThreadStopsWithItsChannel() { return stoppingWithChannel.load(); }
void socketServiceStopped() { serviceRunning.store(false); }

void socketCleanup(GBL::ChannelId_e channelId) {
  ENB_LOG_ENTER(kLog, "channelId = %u", static_cast<unsigned>(channelId));
  serviceRunning.store(false);
  // Stop the socket thread with the reactor, so that the process can end: hand it a
  // destroy request and wait for it. It sends no destroy response: the channel is closed.
  stoppingWithChannel.store(true);
  if (localThread != GBL::kSysSockNoId) {
    if (triggerSelect(SysSocketThread::TRIGGER_DESTROY, 1, GBL::kSysSockNoId, nullptr, 0, nullptr) ==
            GBL::RESULT_SUCCESS ||
        channelReleased()) {
      (void)SysPosix::PosixInterface::get().threadDestroy(localThread);
      localControlFd = -1;
      localRequestList = kNoList;
    } else {
      ENB_LOG_ALERT(kLog, "socket thread could not be told to stop");
    }
    localThread = GBL::kSysSockNoId;
  }
  ENB_LOG_EXIT(kLog, "void");
}

namespace {

// The dispatch table of socketHandler: one row per kind, taking the payload out with the
// kind's accessor and handing it to its handler or delivery function.
template <class Kept>
void dispatch(Kept const* payload, void (*operation)(Kept const*), char const* missing) {
  if (payload != nullptr) {
    operation(payload);
  } else {
    ENB_LOG_ALERT(kLog, "%s", missing);
  }
}

}  // namespace

void socketHandler(GBL::Message* message) {
  ENB_LOG_ENTER(kLog, "msg = %p", static_cast<void*>(message));
  auto* socketMessage = dynamic_cast<SysSocketGlobal::SocketMessage*>(message);
  if (message != nullptr && socketMessage == nullptr) {
    ENB_LOG_WARN(kLog, "message not handled");
  } else if (socketMessage != nullptr) {
    ENB_LOG_INFO(kLog, "%s:%s(%s)", "socketHandler",
                 LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(message->getToChannelId()),
                 socketMessage->pname());
    using M = SysSocketGlobal::SocketMessage;
    switch (socketMessage->getMessageId()) {
#define ENB_ROW(kind, accessor, operation) \
  case M::kind:                            \
    dispatch(socketMessage->accessor(), &operation, #accessor " = nullptr"); \
    break;
      ENB_ROW(CREATE_REQ, createReq, socketCreateReq)
      ENB_ROW(CREATE_RSP, createRsp, socketCreateRsp)
      ENB_ROW(DESTROY_REQ, destroyReq, socketDestroyReq)
      ENB_ROW(DESTROY_RSP, destroyRsp, socketDestroyRsp)
      ENB_ROW(REGISTER_REQ, registerReq, socketRegisterReq)
      ENB_ROW(REGISTER_RSP, registerRsp, socketRegisterRsp)
      ENB_ROW(UNREGISTER_REQ, unregisterReq, socketUnregisterReq)
      ENB_ROW(UNREGISTER_RSP, unregisterRsp, socketUnregisterRsp)
      ENB_ROW(CONNECT_REQ, connectReq, socketConnectReq)
      ENB_ROW(CONNECT_RSP, connectRsp, socketConnectRsp)
      ENB_ROW(CONNECT_WAIT, connectWait, socketConnectWait)
      ENB_ROW(CONNECT_IND, connectInd, socketConnectInd)
      ENB_ROW(DISCONNECT_REQ, disconnectReq, socketDisconnectReq)
      ENB_ROW(DISCONNECT_RSP, disconnectRsp, socketDisconnectRsp)
      ENB_ROW(DATA_REQ, dataReq, socketDataReq)
      ENB_ROW(DATA_IND, dataInd, socketDataInd)
      ENB_ROW(DATA_CNF, dataCnf, socketDataCnf)
#undef ENB_ROW
      default:
        ENB_LOG_WARN(kLog, "message not handled");
        break;
    }
  }
  GBL::Message::destroyMessage(message);
  ENB_LOG_EXIT(kLog, "void");
}

}  // namespace SysSocket
