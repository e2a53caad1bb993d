#pragma once
// The socket service as modules see it: eight request operations, each of which copies the
// request into a socket message and posts it to the socket channel (3). The work is done
// later by the socket module's handler and the socket thread; every answer comes back by a
// call of a callback named in the request, on the socket channel's reactor thread.
//
// Result of an operation: 0 when the request was posted, 1 when not (logged). After the
// call the caller may reuse its record; only the callbacks it names are kept.

#include <atomic>
#include <cstdint>

#include "framework/common/GblBase.h"
#include "framework/system/socket/SocketTypes.h"

namespace SysSocket {

class SocketBase : public GBL::Base {
 public:
  virtual GBL::CmnResult createReq(GBL::ChannelId_e fromChannelId, GBL::SysSock_createReq_t const& req) = 0;
  virtual GBL::CmnResult destroyReq(GBL::ChannelId_e fromChannelId, GBL::SysSock_destroyReq_t const& req) = 0;
  virtual GBL::CmnResult registerReq(GBL::ChannelId_e fromChannelId, GBL::SysSock_registerReq_t const& req) = 0;
  virtual GBL::CmnResult unregisterReq(GBL::ChannelId_e fromChannelId, GBL::SysSock_unregisterReq_t const& req) = 0;
  virtual GBL::CmnResult connectReq(GBL::ChannelId_e fromChannelId, GBL::SysSock_connectReq_t const& req) = 0;
  virtual GBL::CmnResult connectWait(GBL::ChannelId_e fromChannelId, GBL::SysSock_connectWait_t const& req) = 0;
  virtual GBL::CmnResult disconnectReq(GBL::ChannelId_e fromChannelId, GBL::SysSock_disconnectReq_t const& req) = 0;
  // Sends req.len bytes of req.data; only the header and those bytes are read.
  virtual GBL::CmnResult dataReq(GBL::ChannelId_e fromChannelId, GBL::SysSock_dataReq_t const& req) = 0;
};

class SocketProd final : public SocketBase {
 public:
  static SocketProd& get();
  GBL::CmnResult createReq(GBL::ChannelId_e fromChannelId, GBL::SysSock_createReq_t const& req) override;
  GBL::CmnResult destroyReq(GBL::ChannelId_e fromChannelId, GBL::SysSock_destroyReq_t const& req) override;
  GBL::CmnResult registerReq(GBL::ChannelId_e fromChannelId, GBL::SysSock_registerReq_t const& req) override;
  GBL::CmnResult unregisterReq(GBL::ChannelId_e fromChannelId, GBL::SysSock_unregisterReq_t const& req) override;
  GBL::CmnResult connectReq(GBL::ChannelId_e fromChannelId, GBL::SysSock_connectReq_t const& req) override;
  GBL::CmnResult connectWait(GBL::ChannelId_e fromChannelId, GBL::SysSock_connectWait_t const& req) override;
  GBL::CmnResult disconnectReq(GBL::ChannelId_e fromChannelId, GBL::SysSock_disconnectReq_t const& req) override;
  GBL::CmnResult dataReq(GBL::ChannelId_e fromChannelId, GBL::SysSock_dataReq_t const& req) override;
};

class SocketInterface final : public GBL::Facade<SocketInterface, SocketBase, SocketProd> {
 public:
  using Facade::Facade;
};

// The socket module: the socket channel's callbacks and the create-response callback it
// registers. socketInit asks the service to start; socketHandler dispatches and frees every
// message of the channel; socketCleanup stops the socket thread and waits for it.
void socketInit(GBL::ChannelId_e channelId);
void socketCleanup(GBL::ChannelId_e channelId);
void socketHandler(GBL::Message* message);
void socketCreateRspCallback(GBL::ChannelId_e channel, GBL::SysSock_createRsp_t const& response);

// Request handlers (run by socketHandler on the socket channel's reactor thread).
void socketCreateReq(GBL::SysSock_createReq_t const* req);
void socketDestroyReq(GBL::SysSock_destroyReq_t const* req);
void socketRegisterReq(GBL::SysSock_registerReq_t const* req);
void socketUnregisterReq(GBL::SysSock_unregisterReq_t const* req);
void socketConnectReq(GBL::SysSock_connectReq_t const* req);
void socketConnectWait(GBL::SysSock_connectWait_t const* req);
void socketDisconnectReq(GBL::SysSock_disconnectReq_t const* req);
void socketDataReq(SysSocketGlobal::SocketCompressedDataReq_t const* req);

// Delivery of the socket thread's answers to the registered callbacks (socketHandler).
void socketCreateRsp(GBL::SysSock_createRsp_t const* rsp);
void socketDestroyRsp(GBL::SysSock_destroyRsp_t const* rsp);
void socketRegisterRsp(GBL::SysSock_registerRsp_t const* rsp);
void socketUnregisterRsp(GBL::SysSock_unregisterRsp_t const* rsp);
void socketConnectRsp(GBL::SysSock_connectRsp_t const* rsp);
void socketConnectInd(GBL::SysSock_connectInd_t const* rsp);
void socketDisconnectRsp(GBL::SysSock_disconnectRsp_t const* rsp);
void socketDataInd(GBL::SysSock_dataInd_t const* rsp);
void socketDataCnf(GBL::SysSock_dataCnf_t const* rsp);

// True once the socket thread reported its start (create response with result 0) and until
// the service stops. Any thread.
bool socketServiceRunning();

// Module state (socket channel's reactor thread; the socket thread clears the last two when
// it releases the channel, under the lock that hands requests over).
extern std::atomic<std::uint16_t> localThread;  // socket thread, 65535 none (read by tests)
extern int localControlFd;              // channel's end of the control connection, -1 none
extern std::uint16_t localRequestList;  // requests to the socket thread, 65535 none

}  // namespace SysSocket
