#include "framework/system/socket/SocketTable.h"

#include "framework/common/LoggingUtils.h"

namespace SysSocket {
namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_SOCKT;

struct RegisterTableEntry {
  GBL::SysSock_registerRspCb registerResp;
  GBL::SysSock_unregisterRspCb unregisterResp;
  std::uint8_t inUse;
};

struct SocketTableEntry {
  std::uint8_t inUse;
  GBL::SysSock_connectRspCb connectResp;
  GBL::SysSock_connectIndCb connectInd;
  GBL::SysSock_disconnectRspCb disconnectResp;
  GBL::SysSock_dataIndCb dataInd;
  GBL::SysSock_dataCnfCb dataCnf;
};

GBL::SysSock_createRspCb localCreateResp = nullptr;
GBL::SysSock_destroyRspCb localDestroyResp = nullptr;
RegisterTableEntry localRegisterTable[MAX_TABLE_REGISTRATIONS] = {};
SocketTableEntry localSocketTable[MAX_TABLE_SOCKETS] = {};

RegisterTableEntry const* registration(std::uint16_t id) {
  return (id < MAX_TABLE_REGISTRATIONS && localRegisterTable[id].inUse) ? &localRegisterTable[id] : nullptr;
}
SocketTableEntry const* socketEntry(std::uint16_t id) {
  return (id < MAX_TABLE_SOCKETS && localSocketTable[id].inUse) ? &localSocketTable[id] : nullptr;
}

// The callback `field` of an entry in use, or null when there is no such entry.
template <class Entry, class Callback>
Callback callbackOf(Entry const* entry, Callback Entry::*field) {
  return entry != nullptr ? entry->*field : nullptr;
}

// A getter's exit trace: the callback it answers, under its field's name.
template <class Callback>
Callback traced(LoggingUtils::ScopedTrace& trace, const char* name, Callback callback) {
  trace.exit("%s=%p", name, reinterpret_cast<void*>(callback));
  return callback;
}

}  // namespace

void socketTableInit(GBL::SysSock_createRspCb createCb, GBL::SysSock_destroyRspCb destroyCb) {
  ENB_LOG_ENTER(kLog, "createRespCallback=%p, destroyRespCallback=%p", reinterpret_cast<void*>(createCb),
                reinterpret_cast<void*>(destroyCb));
  localCreateResp = createCb;
  localDestroyResp = destroyCb;
  for (auto& e : localRegisterTable) e = RegisterTableEntry{};
  for (auto& e : localSocketTable) e = SocketTableEntry{};
  ENB_LOG_EXIT(kLog, "void");
}

GBL::CmnResult socketTableRegister(std::uint16_t& sockId, GBL::SysSock_registerRspCb registerCb,
                                   GBL::SysSock_unregisterRspCb unregisterCb) {
  ENB_LOG_ENTER(kLog, "sockId=%u, regResp=%p, unregResp=%p", static_cast<unsigned>(sockId),
                reinterpret_cast<void*>(registerCb), reinterpret_cast<void*>(unregisterCb));
  sockId = GBL::kSysSockNoId;
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  for (std::uint16_t i = 0; i < MAX_TABLE_REGISTRATIONS; ++i) {
    if (localRegisterTable[i].inUse) continue;
    localRegisterTable[i] = RegisterTableEntry{registerCb, unregisterCb, 1};
    sockId = i;
    result = GBL::RESULT_SUCCESS;
    break;
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u, sockId=%u", static_cast<unsigned>(result), static_cast<unsigned>(sockId));
  return result;
}

GBL::CmnResult socketTableUnregister(std::uint16_t sockId) {
  ENB_LOG_ENTER(kLog, "sockId=%u", static_cast<unsigned>(sockId));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (registration(sockId) != nullptr) {
    localRegisterTable[sockId] = RegisterTableEntry{};
    result = GBL::RESULT_SUCCESS;
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult socketTableAdd(std::uint16_t& sockId, GBL::SysSock_connectRspCb connectRsp,
                              GBL::SysSock_connectIndCb connectInd, GBL::SysSock_disconnectRspCb disconnectRsp,
                              GBL::SysSock_dataIndCb dataInd, GBL::SysSock_dataCnfCb dataCnf) {
  ENB_LOG_ENTER(kLog, "sockId=%u, conResp=%p, conUnd=%p, disResp=%p, ind=%p, cnf=%p", static_cast<unsigned>(sockId),
                reinterpret_cast<void*>(connectRsp), reinterpret_cast<void*>(connectInd),
                reinterpret_cast<void*>(disconnectRsp), reinterpret_cast<void*>(dataInd),
                reinterpret_cast<void*>(dataCnf));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  for (std::uint16_t i = 0; i < MAX_TABLE_SOCKETS; ++i) {
    if (localSocketTable[i].inUse) continue;
    localSocketTable[i] = SocketTableEntry{1, connectRsp, connectInd, disconnectRsp, dataInd, dataCnf};
    sockId = i;
    result = GBL::RESULT_SUCCESS;
    break;
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u, sockId=%u", static_cast<unsigned>(result), static_cast<unsigned>(sockId));
  return result;
}

GBL::CmnResult socketTableDelete(std::uint16_t sockId) {
  ENB_LOG_ENTER(kLog, "sockId=%u", static_cast<unsigned>(sockId));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (socketEntry(sockId) != nullptr) {
    localSocketTable[sockId] = SocketTableEntry{};
    result = GBL::RESULT_SUCCESS;
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::SysSock_createRspCb socketTableGetCreateResp() {
  ENB_TRACE_SCOPE(kLog);
  return traced(trace, "createResp", localCreateResp);
}
GBL::SysSock_destroyRspCb socketTableGetDestroyResp() {
  ENB_TRACE_SCOPE(kLog);
  return traced(trace, "destroyResp", localDestroyResp);
}

GBL::SysSock_registerRspCb socketTableGetRegisterResp(std::uint16_t sockId) {
  ENB_TRACE_SCOPE(kLog, "sockId=%u", unsigned{sockId});
  return traced(trace, "registerResp", callbackOf(registration(sockId), &RegisterTableEntry::registerResp));
}
GBL::SysSock_unregisterRspCb socketTableGetUnregisterResp(std::uint16_t sockId) {
  ENB_TRACE_SCOPE(kLog, "sockId=%u", unsigned{sockId});
  return traced(trace, "unregisterResp", callbackOf(registration(sockId), &RegisterTableEntry::unregisterResp));
}
GBL::SysSock_connectRspCb socketTableGetConnectResp(std::uint16_t sockId) {
  ENB_TRACE_SCOPE(kLog, "sockId=%u", unsigned{sockId});
  return traced(trace, "connectResp", callbackOf(socketEntry(sockId), &SocketTableEntry::connectResp));
}
GBL::SysSock_connectIndCb socketTableGetConnectInd(std::uint16_t sockId) {
  ENB_TRACE_SCOPE(kLog, "sockId=%u", unsigned{sockId});
  return traced(trace, "connectInd", callbackOf(socketEntry(sockId), &SocketTableEntry::connectInd));
}
GBL::SysSock_disconnectRspCb socketTableGetDisconnectResp(std::uint16_t sockId) {
  ENB_TRACE_SCOPE(kLog, "sockId=%u", unsigned{sockId});
  return traced(trace, "disconnectResp", callbackOf(socketEntry(sockId), &SocketTableEntry::disconnectResp));
}
GBL::SysSock_dataIndCb socketTableGetDataInd(std::uint16_t sockId) {
  ENB_TRACE_SCOPE(kLog, "sockId=%u", unsigned{sockId});
  return traced(trace, "dataInd", callbackOf(socketEntry(sockId), &SocketTableEntry::dataInd));
}
GBL::SysSock_dataCnfCb socketTableGetDataCnf(std::uint16_t sockId) {
  ENB_TRACE_SCOPE(kLog, "sockId=%u", unsigned{sockId});
  return traced(trace, "dataCnf", callbackOf(socketEntry(sockId), &SocketTableEntry::dataCnf));
}

}  // namespace SysSocket
