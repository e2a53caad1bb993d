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

enum Report : unsigned { kConnReq, kConnReestReq, kMsgStatus, kUeCapabInfo, kMeasReport, kUlInfoTx };
// Topic per report, in the order of Report.
constexpr const char* kTopics[] = {
    "DSC_RRC_CONNECTION_REQUEST",
    "DSC_RRC_CONNECTION_REESTABLISHMENT_REQUEST",
    "DSC_RRC_MESSAGE_STATUS",
    "DSC_RRC_UE_CAPABILITY_INFORMATION",
    "DSC_RRC_MEASUREMENT_REPORT",
    "DSC_RRC_UL_INFORMATION_TRANSFER",
};

// A record beyond its own bounds is refused with a line of the report operation `op`.
bool fillMsg3(NETWORKBUFFER::Msg3& out, const GBL::StackRrcMsg3& msg3, const char* op) {
  if (msg3.len > sizeof msg3.data) {
    ENB_LOG_ERROR_AS(op, kLog, "msg3 length %u above %zu, not reported", msg3.len, sizeof msg3.data);
    return false;
  }
  out.set_len(msg3.len);
  out.set_data(msg3.data, msg3.len);
  return true;
}

}  // namespace

std::uint32_t dscRrcMessageTypeToPB(GBL::StackRrcMsgType_e value) {
  if (value == GBL::stackRrcMsgType_ueIdx) return DscRRCPB::stackRrcMsgType_ueIdx;
  if (value == GBL::stackRrcMsgType_crnti) return DscRRCPB::stackRrcMsgType_crnti;
  ENB_LOG_WARN(kLog, "BAD CONVERSION");
  return DscRRCPB::stackRrcMsgType_none;
}

// The identity type as the schema numbers it, with the field it names; an unknown type is
// reported as "none" without either field (its two warning lines say so): the report itself
// is still the controller's.
void rrcMsgUeIdToPB(DscRRCPB::StackRrcMsgUeId& out, const GBL::StackRrcMsgUeId& in) {
  out.set_idtype(static_cast<DscRRCPB::StackRrcMsgType_e>(dscRrcMessageTypeToPB(in.idType)));
  if (in.idType == GBL::stackRrcMsgType_ueIdx) {
    out.set_ueidx(in.ueIdx);
  } else if (in.idType == GBL::stackRrcMsgType_crnti) {
    out.set_crnti(in.crnti);
  } else {
    ENB_LOG_WARN(kLog, "BAD MESSAGE type");
  }
}

GBL::StackRrcMsgType_e dscRrcMessageTypeToGBL(std::uint32_t value) {
  if (value == DscRRCPB::stackRrcMsgType_ueIdx) return GBL::stackRrcMsgType_ueIdx;
  if (value == DscRRCPB::stackRrcMsgType_crnti) return GBL::stackRrcMsgType_crnti;
  ENB_LOG_WARN(kLog, "BAD CONVERSION");
  return static_cast<GBL::StackRrcMsgType_e>(0);
}

void rrcMsgUeIdToGBL(GBL::StackRrcMsgUeId& out, const DscRRCPB::StackRrcMsgUeId& in) {
  out.idType = dscRrcMessageTypeToGBL(in.idtype());
  if (out.idType == GBL::stackRrcMsgType_ueIdx) {
    out.ueIdx = static_cast<std::uint8_t>(in.ueidx());
  } else if (out.idType == GBL::stackRrcMsgType_crnti) {
    out.crnti = static_cast<std::uint16_t>(in.crnti());
  } else {
    ENB_LOG_WARN(kLog, "BAD MESSAGE TYPE");
  }
}

namespace {

bool fillUeId(DscRRCPB::StackRrcMsgUeId& out, const GBL::StackRrcMsgUeId& id) {
  rrcMsgUeIdToPB(out, id);
  return true;  // an unknown type is still reported (as none)
}

// Copies `length` bytes of `data` unless the length is beyond the record's capacity (a line
// of the report operation `op`).
template <class Out>
bool fillBytes(Out& out, std::uint16_t length, const std::uint8_t* data, const char* what, const char* op) {
  if (length > GBL::kMaxUeRadioCapabilityBytes) {
    ENB_LOG_ERROR_AS(op, kLog, "%s length %u above %u, not reported", what, length, GBL::kMaxUeRadioCapabilityBytes);
    return false;
  }
  out.set_length(length);
  out.set_data(data, length);
  return true;
}

// The body of the report operation `function` from `channel`: fills `message` with `fill`
// (given the operation's name for its lines)
// and publishes it on the report's topic, with the operation's entry and "returnCode = %d"
// exit traces under its name. RESULT_FAILURE when the record cannot be represented (nothing
// published) or the sender fails.
template <class Message, class Fill>
GBL::CmnResult publishReport(const char* function, GBL::ChannelId_e channel, Report report, Fill fill) {
  ENB_TRACE_SCOPE_AS(function, kLog, "fromChannelId = %u", static_cast<unsigned>(channel));
  Message message;
  if (!fill(message, function)) {
    trace.exit("returnCode = %d", static_cast<int>(GBL::RESULT_FAILURE));
    return GBL::RESULT_FAILURE;
  }
  const GBL::CmnResult result = Networkbuffer::NetworkbufferInterface::get().getBase()->publish(kTopics[report], message);
  trace.exit("returnCode = %d", static_cast<int>(result));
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

GBL::SessionEstablishmentCauseType_e dscSessionEstablishmentCause2GBL(std::uint32_t value) {
  return static_cast<GBL::SessionEstablishmentCauseType_e>(value >= 1 && value <= 7 ? value : 0u);
}

GBL::StackRrcInitialUeIdentityChoice_e dscInitialUEIdentityChoice2GBL(std::uint32_t value) {
  return value == DscRRCPB::stackRrcInitialUeIdentityChoice_stmsi || value == DscRRCPB::stackRrcInitialUeIdentityChoice_randomval
             ? static_cast<GBL::StackRrcInitialUeIdentityChoice_e>(value)
             : GBL::stackRrcInitialUeIdentityChoice_none;
}

GBL::SessionReestablishmentCauseType_e dscSessionReestablishmentCauseToGBL(std::uint32_t value) {
  if (value >= 1 && value <= 4) return static_cast<GBL::SessionReestablishmentCauseType_e>(value - 1);
  ENB_LOG_WARN(kLog, "BAD CONVERSION");
  return GBL::sessionReestablishmentCauseType_otherFail;
}

GBL::StackRrcMessages_e rrcDSC_RrcMessageToGBL(std::uint32_t value) {
  if (value % 100 == 0 && value >= 100 && value <= 600) return static_cast<GBL::StackRrcMessages_e>(99 + value / 100);
  ENB_LOG_WARN(kLog, "BAD CONVERSION");
  return GBL::STACK_RRC_EVENT_INVALID;
}

GBL::CmnResult DscRrcProxy::rrcConnectionRequest(GBL::ChannelId_e channel, const GBL::RRConnReq& request) {
  return publishReport<DscRRCPB::RRConnReq>(__func__, channel, kConnReq, [&](DscRRCPB::RRConnReq& m, const char* op) {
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
    return fillMsg3(*m.mutable_msg3(), request.msg3, op);
  });
}

GBL::CmnResult DscRrcProxy::rrcConnectionReestablishRequest(GBL::ChannelId_e channel,
                                                            const GBL::StackRrcUser_connReestReq& request) {
  return publishReport<DscRRCPB::StackRrcUser_connReestReq>(__func__, channel, kConnReestReq, [&](DscRRCPB::StackRrcUser_connReestReq& m, const char* op) {
    m.set_channelid(channel);
    m.set_wsueid(request.wsUeId);
    m.set_tempcrnti(request.tempcrnti);
    m.mutable_reestueid()->set_crnti(request.reestUeId.crnti);
    m.mutable_reestueid()->set_cellid(request.reestUeId.cellId);
    m.mutable_reestueid()->set_shortmacivalid(request.reestUeId.shortMacIValid);
    m.set_reestabcause(
        static_cast<DscRRCPB::SessionReestablishmentCauseType_e>(dscSessionReestablishmentCauseToPB(request.reestabCause)));
    return fillMsg3(*m.mutable_msg3(), request.msg3, op);
  });
}

GBL::CmnResult DscRrcProxy::rrcMessageStatus(GBL::ChannelId_e channel, GBL::StackRrcMessages_e kind,
                                             const GBL::StackRrcMsgStatus& status) {
  return publishReport<DscRRCPB::StackRrcMsgStatus>(__func__, channel, kMsgStatus, [&](DscRRCPB::StackRrcMsgStatus& m, const char*) {
    m.set_channelid(channel);
    m.set_crnti(status.crnti);
    m.set_rrcmsg(static_cast<DscRRCPB::StackRrcMessages_e>(rrcDSC_RrcMessageToPB(kind)));
    m.set_result(NETWORKBUFFER::resultGBL2NETWORK(status.result));
    return true;
  });
}

GBL::CmnResult DscRrcProxy::ueCapabilityInformation(GBL::ChannelId_e channel, const GBL::StackRrcUser_ueCapabInfo& report) {
  return publishReport<DscRRCPB::StackRrcUser_ueCapabInfo>(__func__, channel, kUeCapabInfo, [&](DscRRCPB::StackRrcUser_ueCapabInfo& m, const char* op) {
    m.set_channelid(channel);
    auto* info = m.mutable_ueradcapinfo();
    (void)NETWORKBUFFER::applicationUeEutraCapabilityToNB(*info->mutable_decoded()->mutable_ueeutracapabilitydecoded(),
                                                          report.ueRadCapInfo.decoded);  // six plain fields: cannot fail
    const GBL::UeRadioCapabilityInfoEncoded& eutra = report.ueRadCapInfo.encoded;
    const GBL::UeRadioAccessCapabilityInformationEncoded& access = report.ueRadioAccessCapabilityInformationEncoded;
    return fillUeId(*m.mutable_ueid(), report.ueId) &&
           fillBytes(*info->mutable_encoded()->mutable_ueeutracapabilityencoded(), eutra.length, eutra.data,
                     "UE-EUTRA-Capability", op) &&
           fillBytes(*m.mutable_ueradioaccesscapabilityinformationencoded(), access.length, access.data,
                     "UERadioAccessCapabilityInformation", op);
  });
}

GBL::CmnResult DscRrcProxy::measurementReport(GBL::ChannelId_e channel, const GBL::StackRrcUser_measurementReport& report) {
  return publishReport<DscRRCPB::StackRrcUser_measurementReport>(__func__, channel, kMeasReport, [&](DscRRCPB::StackRrcUser_measurementReport& m, const char*) {
        m.set_channelid(channel);
        m.set_reportid(report.reportId);
        return fillUeId(*m.mutable_ueid(), report.ueId) &&
               NETWORKBUFFER::applicationRrcMeasReportResultsInfoToNB(*m.mutable_measreportresults(),
                                                                      report.measReportResults) == GBL::RESULT_SUCCESS;
      });
}

GBL::CmnResult DscRrcProxy::ulInformationTransfer(GBL::ChannelId_e channel, const GBL::StackRrcUser_ulInfoTx& ulInfoTx) {
  return publishReport<DscRRCPB::StackRrcUser_ulInfoTx>(__func__, channel, kUlInfoTx, [&](DscRRCPB::StackRrcUser_ulInfoTx& m, const char* op) {
    if (ulInfoTx.nasMsg.length > GBL::kUlNasMsgBytes) {
      ENB_LOG_ERROR_AS(op, kLog, "NAS length %u above %u, not reported", ulInfoTx.nasMsg.length, GBL::kUlNasMsgBytes);
      return false;
    }
    m.set_channelid(channel);
    m.mutable_nasmsg()->set_len(ulInfoTx.nasMsg.length);
    m.mutable_nasmsg()->set_data(ulInfoTx.nasMsg.data, ulInfoTx.nasMsg.length);
    return fillUeId(*m.mutable_ueid(), ulInfoTx.ueId);
  });
}

}  // namespace DataSessionControl
