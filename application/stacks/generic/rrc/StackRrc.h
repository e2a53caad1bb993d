#pragma once
// The generic RRC module: channel 15 (ChannelId_stacksRrc) on reactor 3. The controllers'
// peer requests (connection reject, re-establishment reject, UE capability enquiry, DL
// information transfer, paging, system-information paging) arrive on the broker delivery
// thread, are copied into a ScheduleRrcMessage and queued here; the handler carries each out
// on reactor 3 through the RRC user's internal interface, one at a time, in arrival order.
//
//   // cellcore's module table, reactor 3 (first row):
//   {GBL::ChannelId_stacksRrc, StackRrcUser::stackrrcInit, StackRrcUser::stackrrcCleanup,
//    StackRrcUser::stackrrcHandler}
//   // any thread:
//   StackRrcUser::StackRrcUserPeerMsgInterface::get().getBase()->pagingPageInd(channel, paging);
//
// A request is either queued whole (RESULT_SUCCESS) or refused (RESULT_FAILURE, logged,
// nothing queued): a message whose payload cannot be copied is not created at all.

#include <cstddef>
#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/SonRecords.h"
#include "application/stacks/cavium/rrcuser/RrcUserPeerRecords.h"
#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace StackRrcUser {

// ---- channel 15 ----
// Arms the CQI tick once per process: a periodic 1 s timer posting an RRC_CQI_REPORT message
// to channel 15 (no timer, no CQI reports; peer requests are still served). On each tick the
// UEs' CQI reports are read from the scheduler and published when at least one UE is reported.
void stackrrcInit(GBL::ChannelId_e channel);
// The CQI timer's id, 65535 while there is none.
std::uint16_t stackrrcCqiTimerId();
void stackrrcCleanup(GBL::ChannelId_e channel);
// Takes ownership of `message` (a ScheduleRrcMessage) and destroys it after carrying it out.
void stackrrcHandler(GBL::Message* message);

// One unit of work for channel 15: an id and at most one payload copy (owned).
class ScheduleRrcMessage final : public GBL::Message {
 public:
  enum MessageId_e : std::uint32_t {
    RRC_NONE = 0,
    RRC_CONNECTION_REJECT = 1,
    RRC_CONNECTION_REESTABLISH_REJECT = 2,
    RRC_UE_CAPABILITY_ENQUIRY = 3,
    RRC_DL_INFORMATION_TRANSFER = 4,
    RRC_PAGING_IND = 5,
    RRC_PAGING_SYSMOD = 6,
    RRC_CQI_REPORT = 7,
  };

  // A message of `messageId` without payload, receiver 15. Null ("Can't create Message")
  // when there is no memory.
  static ScheduleRrcMessage* createMessage(GBL::ChannelId_e fromChannelId, MessageId_e const& messageId);
  // A message carrying a copy of `record` with the id of its kind (connection reject 1 ...
  // paging 5), receiver 15. Null when there is no memory for the message ("Can't create
  // Message") or for the copy ("Out of memory"): a request is never queued without its payload.
  template <class Record>
  static ScheduleRrcMessage* createMessage(GBL::ChannelId_e fromChannelId, Record const& record) {
    return createWithPayload(fromChannelId, idOf<Record>(), &record, sizeof(Record));
  }
  ~ScheduleRrcMessage() override;

  // A payload-less copy with the same sender and id (the periodic timer's tick).
  GBL::Message* timerDuplicate() const override;

  MessageId_e getMessageId() const;
  // "RRC_CONNECTION_REJECT" ... "RRC_PAGING_SYSMOD" for 1..6, "Invalid Message" otherwise.
  const char* pname() const;

  // The owned payload of that kind, or null (alert "Invalid message decode") when the message
  // holds none of it. Valid as long as the message.
  const GBL::StackRrcUser_connReject* rrcConnectionReject() const { return payload<GBL::StackRrcUser_connReject>(__func__); }
  const GBL::StackRrcUser_connReestReject* rrcConnectionReestablishReject() const {
    return payload<GBL::StackRrcUser_connReestReject>(__func__);
  }
  const GBL::StackRrcUser_ueCapabEnquiry* rrcUeCapabilityEnquiry() const {
    return payload<GBL::StackRrcUser_ueCapabEnquiry>(__func__);
  }
  const GBL::StackRrcUser_dlInfoTx* rrcDlInformationTransfer() const { return payload<GBL::StackRrcUser_dlInfoTx>(__func__); }
  const GBL::StackRrcUser_paging* rrcPaging() const { return payload<GBL::StackRrcUser_paging>(__func__); }

  // The owned payload when the message carries a Record, else null (alert "Invalid message
  // decode", a line of `accessor`, the accessor that was asked).
  template <class Record>
  const Record* payload(const char* accessor) const {
    return static_cast<const Record*>(payloadOf(idOf<Record>(), accessor));
  }

  // The id of the message that carries a Record.
  template <class Record>
  static constexpr MessageId_e idOf();

 private:
  ScheduleRrcMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId, void* payload);
  // Clears the payload: the first step of every constructor.
  void initAll();
  static ScheduleRrcMessage* createWithPayload(GBL::ChannelId_e fromChannelId, MessageId_e messageId, void const* record,
                                               std::size_t size);
  const void* payloadOf(MessageId_e kind, const char* accessor) const;

  MessageId_e messageId_;
  void* payload_;  // memory-service copy of the record of messageId_, or null
};

template <>
constexpr ScheduleRrcMessage::MessageId_e ScheduleRrcMessage::idOf<GBL::StackRrcUser_connReject>() {
  return RRC_CONNECTION_REJECT;
}
template <>
constexpr ScheduleRrcMessage::MessageId_e ScheduleRrcMessage::idOf<GBL::StackRrcUser_connReestReject>() {
  return RRC_CONNECTION_REESTABLISH_REJECT;
}
template <>
constexpr ScheduleRrcMessage::MessageId_e ScheduleRrcMessage::idOf<GBL::StackRrcUser_ueCapabEnquiry>() {
  return RRC_UE_CAPABILITY_ENQUIRY;
}
template <>
constexpr ScheduleRrcMessage::MessageId_e ScheduleRrcMessage::idOf<GBL::StackRrcUser_dlInfoTx>() {
  return RRC_DL_INFORMATION_TRANSFER;
}
template <>
constexpr ScheduleRrcMessage::MessageId_e ScheduleRrcMessage::idOf<GBL::StackRrcUser_paging>() {
  return RRC_PAGING_IND;
}

// ---- the peer requests (any thread; in practice the broker delivery thread) ----
// Each queues its request to channel 15 as a message from channel 15 and returns at once;
// `fromChannelId` only shows in the log. RESULT_FAILURE (alert) when the message cannot be
// made or the scheduler refuses it (channel 15 not running); nothing is then queued.
using StackRrcUserPeerMsgBase = StackRrcPeerOperations;
class StackRrcUserPeerMsgProd : public StackRrcUserPeerMsgBase {
 public:
  STACKRRC_PEER_OPERATIONS_OVERRIDE
};
class StackRrcUserPeerMsgInterface final
    : public GBL::Facade<StackRrcUserPeerMsgInterface, StackRrcUserPeerMsgBase, StackRrcUserPeerMsgProd> {
 public:
  using Facade::Facade;
};

// ---- the CQI report publisher (reactor 3) ----
// Publishes the report as a layer-2 data message on "Topic_L2_DATA.<instance>" with this
// instance's broker token as originator (the token its subject ends in). 0 when the broker
// took it; 1 without an instance, when the message cannot be made or serialised, or while
// the broker is unreachable (dropped, not queued).
class StackRRCUserPublisherBase : public GBL::Base {
 public:
  virtual GBL::CmnResult publishCQIReport(GBL::StackRrcUser_cqiReportValues const& report) = 0;
};
class StackRRCUserPublisherProd : public StackRRCUserPublisherBase {
 public:
  GBL::CmnResult publishCQIReport(GBL::StackRrcUser_cqiReportValues const& report) override;
};
class StackRRCUserPublisherInterface final
    : public GBL::Facade<StackRRCUserPublisherInterface, StackRRCUserPublisherBase, StackRRCUserPublisherProd> {
 public:
  using Facade::Facade;
};

}  // namespace StackRrcUser
