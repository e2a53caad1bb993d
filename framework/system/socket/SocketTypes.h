#pragma once
// Records of the socket service: requests that modules fill, and the answers the socket
// thread sends back through the callbacks the requesters registered. Every callback takes
// the socket channel (always ChannelId_socket) and a record that is valid only during the
// call; a null callback means the requester does not want that answer.
//
// Identifiers: drvId is the driver number (1 throughout); sockId is a socket id (< 20) or
// a registration id (< 10) handed out by the socket table; 65535 stands for none.

#include <cstdint>

#include "framework/common/GblBase.h"
#include "framework/common/IpAddress.h"
#include "framework/system/message/GblMessage.h"

namespace GBL {

inline constexpr std::uint16_t kSysSockNoId = 0xFFFF;
inline constexpr std::uint32_t kSysSockDataMax = 1000;  // bytes of one received chunk

struct SysSock_info_t {
  std::uint32_t spare;  // carried unread
  IpAddressN ipAddress;  // to listen on (register) or connect to (connect)
  std::uint16_t port;    // TCP port, host order
};

// Answers.
struct SysSock_createRsp_t {
  std::uint16_t drvId;
  CmnResult result;
};
struct SysSock_destroyRsp_t {
  std::uint16_t drvId;
  CmnResult result;
};
struct SysSock_registerRsp_t {
  std::uint16_t drvId;
  std::uint16_t sockId;  // registration id
  CmnResult result;
};
struct SysSock_unregisterRsp_t {
  std::uint16_t drvId;
  std::uint16_t sockId;  // registration id
  CmnResult result;
};
struct SysSock_connectRsp_t {
  std::uint16_t drvId;
  std::uint16_t sockId;
  CmnResult result;
};
struct SysSock_connectInd_t {
  std::uint16_t drvId;
  std::uint16_t sockId;  // the waiting socket, which now carries the accepted peer
  CmnResult result;
};
struct SysSock_disconnectRsp_t {
  std::uint16_t drvId;
  std::uint16_t sockId;
  CmnResult result;  // also sent unasked when the peer closed or reset the connection
};
// Variable length: the 8-byte header, then `len` bytes (a copy holds only those).
struct SysSock_dataInd_t {
  std::uint16_t drvId;
  std::uint16_t sockId;
  std::uint32_t len;
  std::uint8_t data[kSysSockDataMax];
};
struct SysSock_dataCnf_t {
  std::uint16_t drvId;
  std::uint16_t sockId;
  std::uint32_t result;  // 0: every byte of the data request was sent; 1: it was not
};

using SysSock_createRspCb = void (*)(ChannelId_e, SysSock_createRsp_t const&);
using SysSock_destroyRspCb = void (*)(ChannelId_e, SysSock_destroyRsp_t const&);
using SysSock_registerRspCb = void (*)(ChannelId_e, SysSock_registerRsp_t const&);
using SysSock_unregisterRspCb = void (*)(ChannelId_e, SysSock_unregisterRsp_t const&);
using SysSock_connectRspCb = void (*)(ChannelId_e, SysSock_connectRsp_t const&);
using SysSock_connectIndCb = void (*)(ChannelId_e, SysSock_connectInd_t const&);
using SysSock_disconnectRspCb = void (*)(ChannelId_e, SysSock_disconnectRsp_t const&);
using SysSock_dataIndCb = void (*)(ChannelId_e, SysSock_dataInd_t const&);
using SysSock_dataCnfCb = void (*)(ChannelId_e, SysSock_dataCnf_t const&);

// Requests.
struct SysSock_createReq_t {
  std::uint16_t drvId;
  SysSock_createRspCb cresp;
  SysSock_destroyRspCb dresp;
};
struct SysSock_destroyReq_t {
  std::uint16_t drvId;
};
struct SysSock_registerReq_t {
  std::uint16_t drvId;
  SysSock_info_t info;
  SysSock_registerRspCb rresp;
  SysSock_unregisterRspCb uresp;
};
struct SysSock_unregisterReq_t {
  std::uint16_t drvId;
  std::uint16_t sockId;
};
struct SysSock_connectReq_t {
  std::uint16_t drvId;
  SysSock_info_t info;
  SysSock_connectRspCb cresp;
  SysSock_disconnectRspCb dresp;
  SysSock_dataIndCb ind;
  SysSock_dataCnfCb cnf;
};
// Waits for the next peer accepted by the registration listening on info.port.
struct SysSock_connectWait_t {
  std::uint16_t drvId;
  SysSock_info_t info;
  SysSock_connectIndCb cind;
  SysSock_disconnectRspCb dresp;
  SysSock_dataIndCb ind;
  SysSock_dataCnfCb cnf;
};
struct SysSock_disconnectReq_t {
  std::uint16_t drvId;
  std::uint16_t sockId;
};
// Variable length: the header, then `len` data bytes (only those are read). The array
// size only suits records on the stack; larger data is built in storage of 8 + len.
struct SysSock_dataReq_t {
  std::uint16_t drvId;
  std::uint16_t sockId;
  std::uint32_t len;
  std::uint8_t data[kSysSockDataMax];
};

}  // namespace GBL

namespace SysSocketGlobal {
// Stored form of a data request: the header and exactly `len` bytes.
struct SocketCompressedDataReq_t {
  std::uint16_t drvId;
  std::uint16_t sockId;
  std::uint32_t len;
  std::uint8_t data[1];
};
}  // namespace SysSocketGlobal
