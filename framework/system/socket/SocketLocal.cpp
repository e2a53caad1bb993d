// The way back from the socket thread to the modules: answer messages posted to the socket
// channel (sending half, socket thread) and their delivery to the callbacks registered in
// the socket table (delivering half, the socket channel's reactor thread).

#include <cstring>

#include "framework/common/LoggingUtils.h"
#include "framework/system/posix/SysPosix.h"
#include "framework/system/socket/SocketInterface.h"
#include "framework/system/socket/SocketMessage.h"
#include "framework/system/socket/SocketTable.h"
#include "framework/system/socket/SocketThread.h"

namespace SysSocketThread {
namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_SOCKT;

// Builds the kind's message from `record` and posts it to the socket channel; its failure
// lines name `operation`, the answer operation of the socket thread.
template <class Record>
GBL::CmnResult postAnswer(char const* operation, Record const& record) {
  using SysSocketGlobal::SocketMessage;
  return SocketMessage::post(SocketMessage::createMessage(GBL::ChannelId_socket, record), operation);
}

// An answer record from its fields; the result is stored in the record's own type
// (dataCnf keeps it as a plain word).
template <class Record>
Record answer(std::uint16_t drvId, GBL::CmnResult result) {
  Record record{};
  record.drvId = drvId;
  record.result = result;
  return record;
}
template <class Record>
Record answer(std::uint16_t drvId, std::uint16_t sockId, GBL::CmnResult result) {
  Record record{};
  record.drvId = drvId;
  record.sockId = sockId;
  record.result = static_cast<decltype(record.result)>(result);
  return record;
}

}  // namespace

SocketLocalProd& SocketLocalProd::get() { return SocketLocalInterface::implementation(); }

// The answers of the two lists: the record filled from the arguments and posted.
#define SOCKET_LOCAL_DRIVER_ANSWER(operation)                                            \
  GBL::CmnResult SocketLocalProd::operation(std::uint16_t drvId, GBL::CmnResult result) { \
    ENB_LOG_ENTER(kLog, "drvId=%u", static_cast<unsigned>(drvId));                     \
    return postAnswer(#operation, answer<GBL::SysSock_##operation##_t>(drvId, result)); \
  }
#define SOCKET_LOCAL_SOCKET_ANSWER(operation)                                                                   \
  GBL::CmnResult SocketLocalProd::operation(std::uint16_t drvId, std::uint16_t sockId, GBL::CmnResult result) { \
    ENB_LOG_ENTER(kLog, "drvId=%u, sockId=%u", static_cast<unsigned>(drvId), static_cast<unsigned>(sockId));    \
    return postAnswer(#operation, answer<GBL::SysSock_##operation##_t>(drvId, sockId, result));                \
  }
SOCKET_LOCAL_DRIVER_ANSWERS(SOCKET_LOCAL_DRIVER_ANSWER)
SOCKET_LOCAL_SOCKET_ANSWERS(SOCKET_LOCAL_SOCKET_ANSWER)
SOCKET_LOCAL_LAST_ANSWERS(SOCKET_LOCAL_SOCKET_ANSWER)
#undef SOCKET_LOCAL_DRIVER_ANSWER
#undef SOCKET_LOCAL_SOCKET_ANSWER

GBL::CmnResult SocketLocalProd::dataInd(std::uint16_t drvId, std::uint16_t sockId, std::uint32_t len,
                                        unsigned char* data) {
  ENB_LOG_ENTER(kLog, "drvId=%u, sockId=%u, len=%d, data=%p", static_cast<unsigned>(drvId),
                static_cast<unsigned>(sockId), static_cast<int>(len), static_cast<void*>(data));
  if (len > GBL::kSysSockDataMax) len = GBL::kSysSockDataMax;  // the receive size bounds it
  auto* record = static_cast<GBL::SysSock_dataInd_t*>(GBL::poolAlloc(8 + static_cast<std::size_t>(len)));
  if (record == nullptr) {
    ENB_LOG_ERROR(kLog, "Could not create Message instance");
    GBL::poolFree(data);
    return GBL::RESULT_FAILURE;
  }
  record->drvId = drvId;
  record->sockId = sockId;
  record->len = len;
  if (len != 0) std::memcpy(reinterpret_cast<unsigned char*>(record) + 8, data, len);
  GBL::poolFree(data);
  GBL::CmnResult result = postAnswer(__func__, *record);
  GBL::poolFree(record);
  return result;
}

}  // namespace SysSocketThread

namespace SysSocket {

void socketServiceStopped();

namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_SOCKT;

// Calls `callback` with the record, or logs `missing` at `level` when there is none, as a
// line of `operation`, the delivery operation it serves.
template <class Callback, class Record>
void deliver(Callback callback, Record const& record, char const* missing, std::int32_t level,
             char const* operation) {
  if (callback != nullptr) {
    callback(GBL::ChannelId_socket, record);
  } else {
    ENB_LOG_AS(operation, kLog, level, LoggingUtils::MARK_NONE, "%s", missing);
  }
}

constexpr std::int32_t kWarn = LoggingUtils::LEVEL_WARNING;

}  // namespace

void socketCreateRsp(GBL::SysSock_createRsp_t const* rsp) {
  ENB_LOG_ENTER(kLog, "createRsp=%p", static_cast<void const*>(rsp));
  deliver(socketTableGetCreateResp(), *rsp, "No createResp callback setup", kWarn, __func__);
}

void socketDestroyRsp(GBL::SysSock_destroyRsp_t const* rsp) {
  ENB_LOG_ENTER(kLog, "destroyRsp=%p", static_cast<void const*>(rsp));
  deliver(socketTableGetDestroyResp(), *rsp, "No destroyRsp callback setup", kWarn, __func__);
  socketServiceStopped();
  if (localThread != GBL::kSysSockNoId) {
    (void)SysPosix::PosixInterface::get().threadDestroy(localThread);
    localThread = GBL::kSysSockNoId;
    localControlFd = -1;        // closed by the socket thread
    localRequestList = 0xFFFF;  // destroyed by the socket thread
  }
}

void socketRegisterRsp(GBL::SysSock_registerRsp_t const* rsp) {
  ENB_LOG_ENTER(kLog, "registerRsp=%p", static_cast<void const*>(rsp));
  deliver(socketTableGetRegisterResp(rsp->sockId), *rsp, "No registerResp callback setup", kWarn, __func__);
}

void socketUnregisterRsp(GBL::SysSock_unregisterRsp_t const* rsp) {
  ENB_LOG_ENTER(kLog, "unregisterRsp=%p", static_cast<void const*>(rsp));
  deliver(socketTableGetUnregisterResp(rsp->sockId), *rsp, "No unregisterResp callback setup", kWarn, __func__);
  (void)socketTableUnregister(rsp->sockId);
}

void socketConnectRsp(GBL::SysSock_connectRsp_t const* rsp) {
  ENB_LOG_ENTER(kLog, "connectRsp=%p", static_cast<void const*>(rsp));
  deliver(socketTableGetConnectResp(rsp->sockId), *rsp, "No connectResp callback setup", kWarn, __func__);
  if (rsp->result != GBL::RESULT_SUCCESS) (void)socketTableDelete(rsp->sockId);
}

void socketConnectInd(GBL::SysSock_connectInd_t const* rsp) {
  ENB_LOG_ENTER(kLog, "connectInd=%p", static_cast<void const*>(rsp));
  deliver(socketTableGetConnectInd(rsp->sockId), *rsp, "No connectInd callback setup", kWarn, __func__);
  if (rsp->result != GBL::RESULT_SUCCESS) (void)socketTableDelete(rsp->sockId);
}

void socketDisconnectRsp(GBL::SysSock_disconnectRsp_t const* rsp) {
  ENB_LOG_ENTER(kLog, "disconnectRsp=%p", static_cast<void const*>(rsp));
  deliver(socketTableGetDisconnectResp(rsp->sockId), *rsp, "No disconnectRsp callback setup", kWarn, __func__);
  (void)socketTableDelete(rsp->sockId);
}

void socketDataInd(GBL::SysSock_dataInd_t const* rsp) {
  ENB_LOG_ENTER(kLog, "dataInd=%p", static_cast<void const*>(rsp));
  deliver(socketTableGetDataInd(rsp->sockId), *rsp, "No dataInd callback setup", kWarn, __func__);
}

void socketDataCnf(GBL::SysSock_dataCnf_t const* rsp) {
  ENB_LOG_ENTER(kLog, "dataCnf=%p", static_cast<void const*>(rsp));
  deliver(socketTableGetDataCnf(rsp->sockId), *rsp, "No dataCnf callback setup", LoggingUtils::LEVEL_INFO, __func__);
}

}  // namespace SysSocket
