// The data session control's RRC link: one publish step for every report, a table of
// topics, and one fill function per message.

#include <string>

#include "application/dataSessionControl/DscRrc.h"
#include "application/networkbuffer/Converters.h"
#include "application/networkbuffer/Networkbuffer.h"
#include "dscRrc.pb.h"
#include "framework/common/LoggingUtils.h"

namespace DataSessionControl {
namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_PROXY;

enum Report : unsigned { kConnReq, kConnReestReq, kMsgStatus };
// Topic per report, in the order of Report.
constexpr const char* kTopics[] = {
    "DSC_RRC_CONNECTION_REQUEST",
    "DSC_RRC_CONNECTION_REESTABLISHMENT_REQUEST",
    "DSC_RRC_MESSAGE_STATUS",
};

bool fillMsg3(NETWORKBUFFER::Msg3& out, const GBL::StackRrcMsg3& msg3) {
  if (msg3.len > sizeof msg3.data) {
    ENB_LOG_ERROR(kLog, "msg3 length %u above %zu, not reported", msg3.len, sizeof msg3.data);
    return false;
  }
  out.set_len(msg3.len);
  out.set_data(msg3.data, msg3.len);
  return true;
}

// Fills `message` with `fill` and publishes it on the report's topic. RESULT_FAILURE when
// the record cannot be represented (nothing published) or the sender fails.
template <class Message, class Fill>
GBL::CmnResult publishReport(Report report, Fill fill) {
  Message message;
  if (!fill(message)) return GBL::RESULT_FAILURE;
  const GBL::CmnResult result = Networkbuffer::NetworkbufferInterface::get().getBase()->publish(kTopics[report], message);
  ENB_LOG_DEBUG(kLog, "returnCode = %d", static_cast<int>(result));
  return result == GBL::RESULT_FAILURE ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
}

}  // namespace

std::uint32_t dscInitialUEIdentityChoice2PB(GBL::StackRrcInitialUeIdentityChoice_e value) {
  return (value == GBL::stackRrcInitialUeIdentityChoice_stmsi || value == GBL::stackRrcInitialUeIdentityChoice_randomval)
             ? static_cast<std::uint32_t>(value)
             : 0u;
}

std::uint32_t dscSessionEstablishmentCause2PB(GBL::SessionEstablishmentCauseType_e value) {
  return (value >= 1 && value <= 7) ? static_cast<std::uint32_t>(value) : 0u;
}

std::uint32_t dscSessionReestablishmentCauseToPB(GBL::SessionReestablishmentCauseType_e value) {
  if (value >= 0 && value <= 3) return static_cast<std::uint32_t>(value) + 1;
  ENB_LOG_WARN(kLog, "BAD CONVERSION");
  return DscRRCPB::sessionReestablishmentCauseType_otherFail;
}

std::uint32_t rrcDSC_RrcMessageToPB(GBL::StackRrcMessages_e value) {
  if (value >= GBL::STACK_RRC_EVENT_INVALID && value <= GBL::STACK_RRC_DL_NAS_TRANSFER) {
    return 100u * (static_cast<std::uint32_t>(value) - 99u);
  }
  ENB_LOG_WARN(kLog, "BAD CONVERSION");
  return DscRRCPB::STACK_RRC_EVENT_INVALID;
}

GBL::CmnResult DscRrcProxy::rrcConnectionRequest(GBL::ChannelId_e channel, const GBL::StackRrcUser_connReq& request) {
  ENB_LOG_DEBUG(kLog, "fromChannelId = %u", static_cast<unsigned>(channel));
  return publishReport<DscRRCPB::RRConnReq>(kConnReq, [&](DscRRCPB::RRConnReq& m) {
    m.set_channelid(channel);
    m.set_wsueid(request.wsUeId);
    m.set_tempcrnti(request.tempCrnti);
    auto* id = m.mutable_initialueid();
    id->set_choice(static_cast<DscRRCPB::StackRrcInitialUeIdentityChoice_e>(
        dscInitialUEIdentityChoice2PB(request.initialUEId.choice)));
    if (request.initialUEId.choice == GBL::stackRrcInitialUeIdentityChoice_stmsi) {
      id->mutable_stmsi()->set_mmec(request.initialUEId.stmsi.mmec);
      id->mutable_stmsi()->set_mtmsi(request.initialUEId.stmsi.mtmsi, sizeof request.initialUEId.stmsi.mtmsi);
    } else if (request.initialUEId.choice == GBL::stackRrcInitialUeIdentityChoice_randomval) {
      id->set_randomval(request.initialUEId.randomVal);
    }
    m.set_cause(static_cast<DscRRCPB::SessionEstablishmentCauseType_e>(dscSessionEstablishmentCause2PB(request.cause)));
    return fillMsg3(*m.mutable_msg3(), request.msg3);
  });
}

GBL::CmnResult DscRrcProxy::rrcConnectionReestablishRequest(GBL::ChannelId_e channel,
                                                            const GBL::StackRrcUser_connReestReq& request) {
  ENB_LOG_DEBUG(kLog, "fromChannelId = %u", static_cast<unsigned>(channel));
  return publishReport<DscRRCPB::StackRrcUser_connReestReq>(kConnReestReq, [&](DscRRCPB::StackRrcUser_connReestReq& m) {
    m.set_channelid(channel);
    m.set_wsueid(request.wsUeId);
    m.set_tempcrnti(request.tempcrnti);
    m.mutable_reestueid()->set_crnti(request.reestUeId.crnti);
    m.mutable_reestueid()->set_cellid(request.reestUeId.cellId);
    m.mutable_reestueid()->set_shortmacivalid(request.reestUeId.shortMacIValid);
    m.set_reestabcause(
        static_cast<DscRRCPB::SessionReestablishmentCauseType_e>(dscSessionReestablishmentCauseToPB(request.reestabCause)));
    return fillMsg3(*m.mutable_msg3(), request.msg3);
  });
}

GBL::CmnResult DscRrcProxy::rrcMessageStatus(GBL::ChannelId_e channel, GBL::StackRrcMessages_e kind,
                                             const GBL::StackRrcMsgStatus& status) {
  ENB_LOG_DEBUG(kLog, "fromChannelId = %u", static_cast<unsigned>(channel));
  return publishReport<DscRRCPB::StackRrcMsgStatus>(kMsgStatus, [&](DscRRCPB::StackRrcMsgStatus& m) {
    m.set_channelid(channel);
    m.set_crnti(status.crnti);
    m.set_rrcmsg(static_cast<DscRRCPB::StackRrcMessages_e>(rrcDSC_RrcMessageToPB(kind)));
    m.set_result(NETWORKBUFFER::resultGBL2NETWORK(status.result));
    return true;
  });
}

}  // namespace DataSessionControl
