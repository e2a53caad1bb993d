#pragma once
// The socket callback table: on the socket channel's side, which module callback receives
// each answer of the socket thread. 10 registrations (listening sockets, ids 0..9) and 20
// sockets (ids 0..19), plus the service's one create and one destroy callback. Used only on
// the socket channel's reactor thread; no lock. Identifiers are handed out lowest first.

#include "framework/system/socket/SocketTypes.h"

namespace SysSocket {

inline constexpr std::uint16_t MAX_TABLE_REGISTRATIONS = 10;
inline constexpr std::uint16_t MAX_TABLE_SOCKETS = 20;

// Keeps the two callbacks (null accepted) and frees every entry.
void socketTableInit(GBL::SysSock_createRspCb createCb, GBL::SysSock_destroyRspCb destroyCb);
// Takes the first free registration: 0 and its id in `sockId`; 1 (sockId 65535) when full.
GBL::CmnResult socketTableRegister(std::uint16_t& sockId, GBL::SysSock_registerRspCb registerCb,
                                   GBL::SysSock_unregisterRspCb unregisterCb);
// Frees a registration in use: 0; 1 for an id out of range or free.
GBL::CmnResult socketTableUnregister(std::uint16_t sockId);
// Takes the first free socket entry: 0 and its id in `sockId`; 1 (sockId untouched) when full.
GBL::CmnResult socketTableAdd(std::uint16_t& sockId, GBL::SysSock_connectRspCb connectRsp,
                              GBL::SysSock_connectIndCb connectInd, GBL::SysSock_disconnectRspCb disconnectRsp,
                              GBL::SysSock_dataIndCb dataInd, GBL::SysSock_dataCnfCb dataCnf);
// Frees a socket entry in use: 0; 1 for an id out of range or free.
GBL::CmnResult socketTableDelete(std::uint16_t sockId);

// Getters: the stored callback, or null (id out of range, entry free, or none stored).
GBL::SysSock_createRspCb socketTableGetCreateResp();
GBL::SysSock_destroyRspCb socketTableGetDestroyResp();
GBL::SysSock_registerRspCb socketTableGetRegisterResp(std::uint16_t sockId);
GBL::SysSock_unregisterRspCb socketTableGetUnregisterResp(std::uint16_t sockId);
GBL::SysSock_connectRspCb socketTableGetConnectResp(std::uint16_t sockId);
GBL::SysSock_connectIndCb socketTableGetConnectInd(std::uint16_t sockId);
GBL::SysSock_disconnectRspCb socketTableGetDisconnectResp(std::uint16_t sockId);
GBL::SysSock_dataIndCb socketTableGetDataInd(std::uint16_t sockId);
GBL::SysSock_dataCnfCb socketTableGetDataCnf(std::uint16_t sockId);

}  // namespace SysSocket
