#pragma once
// The one message class of the socket service: always addressed to ChannelId_socket (3),
// carrying exactly one payload kind named by its message id. Requests are built by the
// service's operations on the requester's thread; answers by the socket thread; the socket
// module's handler takes each apart on the socket channel's reactor thread and frees it.
//
// A message whose payload copy failed has id 0 and no payload: senders treat a null
// result of createMessage and a message with id 0 alike as a failure.

#include <cstdint>

#include "framework/system/message/GblMessage.h"
#include "framework/system/socket/SocketTypes.h"

// The kinds of socket messages: id, name, accessor, payload record as the requester gives
// it, payload record as the message keeps it, and the length the copy holds (0 = whole).
#define ENB_SOCKET_MESSAGE_KINDS(X)                                                                          \
  X(2, CREATE_REQ, createReq, GBL::SysSock_createReq_t, GBL::SysSock_createReq_t)                            \
  X(3, CREATE_RSP, createRsp, GBL::SysSock_createRsp_t, GBL::SysSock_createRsp_t)                            \
  X(4, DESTROY_REQ, destroyReq, GBL::SysSock_destroyReq_t, GBL::SysSock_destroyReq_t)                        \
  X(5, DESTROY_RSP, destroyRsp, GBL::SysSock_destroyRsp_t, GBL::SysSock_destroyRsp_t)                        \
  X(6, REGISTER_REQ, registerReq, GBL::SysSock_registerReq_t, GBL::SysSock_registerReq_t)                    \
  X(7, REGISTER_RSP, registerRsp, GBL::SysSock_registerRsp_t, GBL::SysSock_registerRsp_t)                    \
  X(8, UNREGISTER_REQ, unregisterReq, GBL::SysSock_unregisterReq_t, GBL::SysSock_unregisterReq_t)            \
  X(9, UNREGISTER_RSP, unregisterRsp, GBL::SysSock_unregisterRsp_t, GBL::SysSock_unregisterRsp_t)            \
  X(10, CONNECT_REQ, connectReq, GBL::SysSock_connectReq_t, GBL::SysSock_connectReq_t)                       \
  X(11, CONNECT_RSP, connectRsp, GBL::SysSock_connectRsp_t, GBL::SysSock_connectRsp_t)                       \
  X(12, CONNECT_WAIT, connectWait, GBL::SysSock_connectWait_t, GBL::SysSock_connectWait_t)                   \
  X(13, CONNECT_IND, connectInd, GBL::SysSock_connectInd_t, GBL::SysSock_connectInd_t)                       \
  X(14, DISCONNECT_REQ, disconnectReq, GBL::SysSock_disconnectReq_t, GBL::SysSock_disconnectReq_t)           \
  X(15, DISCONNECT_RSP, disconnectRsp, GBL::SysSock_disconnectRsp_t, GBL::SysSock_disconnectRsp_t)           \
  X(16, DATA_REQ, dataReq, GBL::SysSock_dataReq_t, SysSocketGlobal::SocketCompressedDataReq_t)               \
  X(17, DATA_IND, dataInd, GBL::SysSock_dataInd_t, GBL::SysSock_dataInd_t)                                   \
  X(18, DATA_CNF, dataCnf, GBL::SysSock_dataCnf_t, GBL::SysSock_dataCnf_t)

namespace SysSocketGlobal {

class SocketMessage final : public GBL::Message {
 public:
  enum MessageId_e : std::uint32_t {
    MSG_STARTUP = 1,
#define ENB_X(id, name, accessor, In, Kept) name = id,
    ENB_SOCKET_MESSAGE_KINDS(ENB_X)
#undef ENB_X
  };

  // One constructor and one factory per kind: sender channel and the record by const
  // reference; the receiver is ChannelId_socket. The factory returns null when no storage
  // for the message could be had; a failed payload copy leaves id 0.
#define ENB_X(id, name, accessor, In, Kept)      \
  SocketMessage(GBL::ChannelId_e from, In const& data); \
  static SocketMessage* createMessage(GBL::ChannelId_e from, In const& data);
  ENB_SOCKET_MESSAGE_KINDS(ENB_X)
#undef ENB_X

  ~SocketMessage() override;

  // Posts `message`, fresh from createMessage, to the socket channel. A null message, one
  // with id 0 or one the channel refuses is destroyed here. RESULT_SUCCESS when posted
  // (the channel owns it then), kReceiverStops when the socket channel's reactor was told to
  // stop (the message goes nowhere, as the stop means), RESULT_FAILURE otherwise. Its lines ("Could not create
  // Message instance", "Could not send Message %p to Socket", and the exit trace of a post)
  // name `operation`, the service operation that built the message.
  static GBL::CmnResult post(SocketMessage* message, char const* operation);

  // Accessors: the message's own copy when the id is the kind's, else null (alert
  // "Invalid message decode"). Valid until the message is destroyed.
#define ENB_X(id, name, accessor, In, Kept) Kept const* accessor() const;
  ENB_SOCKET_MESSAGE_KINDS(ENB_X)
#undef ENB_X

  std::uint32_t getMessageId() const;
  // The id's name ("CREATE_REQ" ...); "Invalid Message" outside 1..18.
  char const* pname() const;
  // Nulls the payload (constructors only).
  void initAll();

  // Bytes of the payload copy (header + len for data kinds), for tests.
  std::size_t payloadSize() const { return _payloadSize; }

 private:
  template <class Kept>
  Kept const* payloadAs(std::uint32_t id, char const* accessor) const;
  void adopt(std::uint32_t id, void* copy, std::size_t size);

  std::uint32_t _messageId;
  void* _payload;  // owned copy of the one record this message carries
  std::size_t _payloadSize;
};

}  // namespace SysSocketGlobal
