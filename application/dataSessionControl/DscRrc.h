#pragma once
// The data session control's RRC link: what cellcore reports to the remote data session
// control about a UE's RRC connection (connection request, re-establishment request, the
// outcome of a reject), as DscRRCPB messages ("dscRrc.proto") published on the broker.
//
//   GBL::RRConnReq request{};  ...
//   DataSessionControl::DscRrcInterface::get().getBase()->rrcConnectionRequest(GBL::ChannelId_stacksRrc, request);
//
// Every operation builds one message, sets every field, publishes it on its topic
// ("<topic>.<instance>") and returns the sender's result: RESULT_SUCCESS when published,
// RESULT_FAILURE when the broker is down (the message is dropped) or a record breaks its
// own bounds (a message-3 length above 6: logged, nothing published). Keeps nothing; any
// thread.

#include <cstdint>

#include "application/networkbuffer/NetworkbufferTypes.h"
#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace DscRRCPB {
class StackRrcMsgUeId;
}

namespace GBL {

enum StackRrcInitialUeIdentityChoice_e : std::int32_t {
  stackRrcInitialUeIdentityChoice_none = 0,
  stackRrcInitialUeIdentityChoice_stmsi = 1,
  stackRrcInitialUeIdentityChoice_randomval = 2,
};

enum SessionEstablishmentCauseType_e : std::int32_t {
  sessionEstablishmentCauseType_none = 0,
  sessionEstablishmentCauseType_emergency = 1,
  sessionEstablishmentCauseType_highPriorityAccess = 2,
  sessionEstablishmentCauseType_mtAccess = 3,
  sessionEstablishmentCauseType_moSignalling = 4,
  sessionEstablishmentCauseType_moData = 5,
  sessionEstablishmentCauseType_delayTolerantAccess = 6,
  sessionEstablishmentCauseType_handIn = 7,
};

enum SessionReestablishmentCauseType_e : std::int32_t {
  sessionReestablishmentCauseType_secondConnectionRequest = 0,
  sessionReestablishmentCauseType_reconfigurationFail = 1,
  sessionReestablishmentCauseType_handoverFail = 2,
  sessionReestablishmentCauseType_otherFail = 3,
};

// The RRC messages whose outcome is reported (published as 100, 200, ... 600).
enum StackRrcMessages_e : std::int32_t {
  STACK_RRC_EVENT_INVALID = 100,
  STACK_RRC_CONNECTION_REJECT = 101,
  STACK_RRC_CONNECTION_REEST_REJECT = 102,
  STACK_RRC_UE_CAPABILITY_ENQ = 103,
  STACK_RRC_SECURITY_MODE_CMD = 104,
  STACK_RRC_DL_NAS_TRANSFER = 105,
};

struct StackRrcMsg3 {
  std::uint8_t len;  // 0..6
  std::uint8_t data[6];
};

struct Stmsi {
  std::uint8_t mmec;
  std::uint8_t mtmsi[4];  // most significant byte first
};
// The UE's initial identity: stmsi valid for choice 1, randomVal for choice 2.
struct RRCInitialUeIdentity {
  StackRrcInitialUeIdentityChoice_e choice;
  Stmsi stmsi;
  std::uint64_t randomVal;  // 40 bits
};
struct RRConnReq {
  std::uint16_t wsUeId;
  std::uint16_t tempCrnti;
  StackRrcMsg3 msg3;
  RRCInitialUeIdentity initialUEId;
  SessionEstablishmentCauseType_e cause;
};

struct StackRrcReestUeIdentity {
  std::uint16_t crnti;
  std::uint16_t cellId;  // physical cell identity
  bool shortMacIValid;
};
struct StackRrcUser_connReestReq {
  std::uint16_t wsUeId;
  std::uint16_t tempcrnti;
  StackRrcReestUeIdentity reestUeId;
  SessionReestablishmentCauseType_e reestabCause;
  StackRrcMsg3 msg3;
};

struct StackRrcMsgStatus {
  std::uint16_t crnti;
  CmnResult result;
};

// How a report names the UE: by its index (idType 1) or by its C-RNTI (idType 2).
enum StackRrcMsgType_e : std::int32_t {
  stackRrcMsgType_ueIdx = 1,
  stackRrcMsgType_crnti = 2,
};
struct StackRrcMsgUeId {
  StackRrcMsgType_e idType;
  std::uint16_t crnti;
  std::uint8_t ueIdx;
};

// The UE's NAS message of an ULInformationTransfer.
inline constexpr std::uint16_t kUlNasMsgBytes = 1024;
struct StackRrcUser_ulInfoTx {
  StackRrcMsgUeId ueId;
  struct {
    std::uint16_t length;  // at most kUlNasMsgBytes
    std::uint8_t data[kUlNasMsgBytes];
  } nasMsg;
};

// A UE's radio capability: the six values the scheduler uses, the UE-EUTRA-Capability it
// came from and the UERadioAccessCapabilityInformation that carries it. Lengths count the
// valid bytes and are at most kMaxUeRadioCapabilityBytes.
inline constexpr std::uint16_t kMaxUeRadioCapabilityBytes = 8192;
struct UeRadioCapabilityInfoEncoded {
  std::uint16_t length;
  std::uint8_t data[kMaxUeRadioCapabilityBytes];
};
struct UeRadioCapabilityInfo {
  UeEutraCapabilityDecoded decoded;
  UeRadioCapabilityInfoEncoded encoded;
};
struct UeRadioAccessCapabilityInformationEncoded {
  std::uint16_t length;
  std::uint8_t data[kMaxUeRadioCapabilityBytes];
};
struct StackRrcUser_ueCapabInfo {
  StackRrcMsgUeId ueId;
  UeRadioCapabilityInfo ueRadCapInfo;
  UeRadioAccessCapabilityInformationEncoded ueRadioAccessCapabilityInformationEncoded;
};

// A UE's measurement report: its measId and the range values it reported (serving cell and
// up to kMaxMeasReportCells E-UTRA neighbours).
struct StackRrcUser_measurementReport {
  StackRrcMsgUeId ueId;
  std::uint16_t reportId;
  RrcMeasReportResultsInfo measReportResults;
};

}  // namespace GBL

namespace DataSessionControl {

class DscRrcBase : public GBL::Base {
 public:
  // "DSC_RRC_CONNECTION_REQUEST", DscRRCPB.RRConnReq.
  virtual GBL::CmnResult rrcConnectionRequest(GBL::ChannelId_e channel, const GBL::RRConnReq& request) = 0;
  // "DSC_RRC_CONNECTION_REESTABLISHMENT_REQUEST", DscRRCPB.StackRrcUser_connReestReq.
  virtual GBL::CmnResult rrcConnectionReestablishRequest(GBL::ChannelId_e channel,
                                                         const GBL::StackRrcUser_connReestReq& request) = 0;
  // "DSC_RRC_UE_CAPABILITY_INFORMATION", DscRRCPB.StackRrcUser_ueCapabInfo. A length above
  // kMaxUeRadioCapabilityBytes is refused (nothing published).
  virtual GBL::CmnResult ueCapabilityInformation(GBL::ChannelId_e channel, const GBL::StackRrcUser_ueCapabInfo& report) = 0;
  // "DSC_RRC_UL_INFORMATION_TRANSFER", DscRRCPB.StackRrcUser_ulInfoTx (a NAS length above 1024:
  // refused, nothing published).
  virtual GBL::CmnResult ulInformationTransfer(GBL::ChannelId_e channel, const GBL::StackRrcUser_ulInfoTx& ulInfoTx) = 0;
  // "DSC_RRC_MEASUREMENT_REPORT", DscRRCPB.StackRrcUser_measurementReport. More than
  // kMaxMeasReportCells cells is refused (nothing published).
  virtual GBL::CmnResult measurementReport(GBL::ChannelId_e channel, const GBL::StackRrcUser_measurementReport& report) = 0;
  // "DSC_RRC_MESSAGE_STATUS", DscRRCPB.StackRrcMsgStatus.
  virtual GBL::CmnResult rrcMessageStatus(GBL::ChannelId_e channel, GBL::StackRrcMessages_e kind,
                                          const GBL::StackRrcMsgStatus& status) = 0;
};

class DscRrcProxy : public DscRrcBase {
 public:
  GBL::CmnResult rrcConnectionRequest(GBL::ChannelId_e channel, const GBL::RRConnReq& request) override;
  GBL::CmnResult rrcConnectionReestablishRequest(GBL::ChannelId_e channel,
                                                 const GBL::StackRrcUser_connReestReq& request) override;
  GBL::CmnResult rrcMessageStatus(GBL::ChannelId_e channel, GBL::StackRrcMessages_e kind,
                                  const GBL::StackRrcMsgStatus& status) override;
  GBL::CmnResult ueCapabilityInformation(GBL::ChannelId_e channel, const GBL::StackRrcUser_ueCapabInfo& report) override;
  GBL::CmnResult measurementReport(GBL::ChannelId_e channel, const GBL::StackRrcUser_measurementReport& report) override;
  GBL::CmnResult ulInformationTransfer(GBL::ChannelId_e channel, const GBL::StackRrcUser_ulInfoTx& ulInfoTx) override;
};

class DscRrcInterface final : public GBL::Facade<DscRrcInterface, DscRrcBase, DscRrcProxy> {
 public:
  using Facade::Facade;
};

// The conversions into the schema's numbering (total: a value without a counterpart takes
// the fallback named, with a warning "BAD CONVERSION" where one is given).
// 1 and 2 stay, anything else 0 (none).
std::uint32_t dscInitialUEIdentityChoice2PB(GBL::StackRrcInitialUeIdentityChoice_e value);
// 1..7 stay, anything else 0 (none).
std::uint32_t dscSessionEstablishmentCause2PB(GBL::SessionEstablishmentCauseType_e value);
// 0..3 give 1..4; anything else "BAD CONVERSION" and 4 (otherFail).
std::uint32_t dscSessionReestablishmentCauseToPB(GBL::SessionReestablishmentCauseType_e value);
// 100..105 give 100, 200, ... 600; anything else "BAD CONVERSION" and 100 (invalid).
std::uint32_t rrcDSC_RrcMessageToPB(GBL::StackRrcMessages_e value);
// UE identity type: 1 (index) gives 2, 2 (C-RNTI) 3; anything else "BAD CONVERSION" and 1
// (none). A report whose identity type is unknown is published with type none, neither
// field, and a second warning "BAD MESSAGE type".
std::uint32_t dscRrcMessageTypeToPB(GBL::StackRrcMsgType_e value);
// The UE identity as the schema carries it: the type converted, then the index (type 1) or
// the C-RNTI (type 2); another type sets neither and warns "BAD MESSAGE type".
void rrcMsgUeIdToPB(DscRRCPB::StackRrcMsgUeId& out, const GBL::StackRrcMsgUeId& in);

// The conversions back from the schema's numbering, the same tables read the other way
// (nothing in cellcore reads a report back; they complete the schema's mapping).
// 1..7 stay, anything else 0 (none).
GBL::SessionEstablishmentCauseType_e dscSessionEstablishmentCause2GBL(std::uint32_t value);
// 1 and 2 stay, anything else 0 (none).
GBL::StackRrcInitialUeIdentityChoice_e dscInitialUEIdentityChoice2GBL(std::uint32_t value);
// 2 gives 1 (index), 3 gives 2 (C-RNTI); anything else "BAD CONVERSION" and 0 (no identity).
GBL::StackRrcMsgType_e dscRrcMessageTypeToGBL(std::uint32_t value);
// 1..4 give 0..3; anything else "BAD CONVERSION" and 3 (otherFail).
GBL::SessionReestablishmentCauseType_e dscSessionReestablishmentCauseToGBL(std::uint32_t value);
// 100, 200, ... 600 give 100..105; anything else "BAD CONVERSION" and 100 (invalid).
GBL::StackRrcMessages_e rrcDSC_RrcMessageToGBL(std::uint32_t value);
// The UE identity back: the type converted (always written), then the index's low 8 bits
// (type 1) or the C-RNTI's low 16 bits (type 2), absent fields reading 0; another type leaves
// both as they were and warns "BAD MESSAGE TYPE".
void rrcMsgUeIdToGBL(GBL::StackRrcMsgUeId& out, const DscRRCPB::StackRrcMsgUeId& in);

}  // namespace DataSessionControl
