// The relay's broker hook: envelopes on "Topic_PSRELAY" into request records.

#include <limits>

#include "application/networkbuffer/Converters.h"
#include "application/stacks/cavium/uplaneuser/UplaneUser.h"
#include "application/stacks/generic/psrelay/PsRelay.h"
#include "application/stacks/generic/psrelay/PsRelayHooks.h"
#include "application/stacks/generic/psrelay/RemotePSRelayMessage.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"
#include "proxies/stackpsrelay.pb.h"

namespace StackUPlanePSRelayService {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_UPLN;
using Envelope = StackPSRelayPB::StackPSRelay_psrelayMessage;

// A list's declared count, when it fits the record and the entries present.
template <class Entries>
bool countFits(std::uint32_t declared, Entries const& present, std::uint8_t& count) {
  if (declared > GBL::kMaxBearers || declared > static_cast<std::uint32_t>(present.size())) {
    ENB_LOG_ERROR(kLog, "list of %u entries (%d present, room for %u)", declared, present.size(), GBL::kMaxBearers);
    return false;
  }
  count = static_cast<std::uint8_t>(declared);
  return true;
}

bool address(GBL::IpAddressH& out, NETWORKBUFFER::IpAddressH const& in) {
  return NETWORKBUFFER::applicationIpAddressHToGBL(out, in) == GBL::RESULT_SUCCESS;
}
bool erbCfg(GBL::RrcErbCfg& out, NETWORKBUFFER::RrcErbCfg const& in) {
  return NETWORKBUFFER::applicationRrcErbCfgToGBL(out, in) == GBL::RESULT_SUCCESS;
}

// ---- one filler per request: false when the request breaks its bounds ----
bool fill(GBL::StackPsRelay_tunnelSetupReq& r, StackPSRelayPB::StackPsRelay_tunnelSetupReq const& m) {
  r.ueIdx = static_cast<std::uint8_t>(m.ueidx());
  r.crnti = static_cast<std::uint16_t>(m.crnti());
  r.first = m.first() ? 1 : 0;
  if (!countFits(m.tunnellist().numconfigs(), m.tunnellist().config(), r.tunnelList.numConfigs)) return false;
  for (int i = 0; i < r.tunnelList.numConfigs; ++i) {
    auto const& in = m.tunnellist().config(i);
    GBL::TunnelSetupConfig& out = r.tunnelList.config[i];
    out.bearerId = static_cast<std::uint8_t>(in.bearerid());
    out.remoteTeId = in.remoteteid();
    out.qci = static_cast<std::uint8_t>(in.qci());
    if (!address(out.remoteIpAddr, in.remoteipaddr()) || !erbCfg(out.rrcErbCfg, in.rrcerbcfg())) return false;
  }
  return true;
}

bool fill(GBL::StackPsRelay_tunnelHoSetupReq& r, StackPSRelayPB::StackPsRelay_tunnelHoSetupReq const& m) {
  r.ueIdx = static_cast<std::uint8_t>(m.ueidx());
  r.crnti = static_cast<std::uint16_t>(m.crnti());
  r.first = m.first() ? 1 : 0;
  if (!countFits(m.tunnellist().numbearers(), m.tunnellist().bearer(), r.tunnelList.numBearers)) return false;
  for (int i = 0; i < r.tunnelList.numBearers; ++i) {
    auto const& in = m.tunnellist().bearer(i);
    GBL::GtpHandinSetupItem& out = r.tunnelList.bearer[i];
    out.bearerId = static_cast<std::uint8_t>(in.bearerid());
    out.sgwTeId = in.sgwteid();
    out.dlForwardEnabled = in.dlforwardenabled() ? 1 : 0;
    out.ulForwardEnabled = in.ulforwardenabled() ? 1 : 0;
    if (!address(out.sgwTransportLayerAddress, in.sgwtransportlayeraddress()) || !erbCfg(out.rrcErbCfg, in.rrcerbcfg())) {
      return false;
    }
  }
  return true;
}

bool fill(GBL::StackPsRelay_tunnelReleaseReq& r, StackPSRelayPB::StackPsRelay_tunnelReleaseReq const& m) {
  r.ueIdx = static_cast<std::uint8_t>(m.ueidx());
  return NETWORKBUFFER::applicationBearerListToGBL(r.tunnelList, m.tunnellist()) == GBL::RESULT_SUCCESS;
}

bool fill(GBL::StackPsRelay_ueReleaseReq& r, StackPSRelayPB::StackPsRelay_ueReleaseReq const& m) {
  r.ueIdx = static_cast<std::uint8_t>(m.ueidx());
  return true;
}

bool endpoint(GBL::TunnelForwardEndpoint& out, StackPSRelayPB::TunnelForwardEndpoint const& in) {
  out.teid = in.teid();
  return address(out.transportLayerAddress, in.transportlayeraddress());
}

bool fill(GBL::StackPsRelay_tunnelDataFwdSetupReq_t& r, StackPSRelayPB::StackPsRelay_tunnelDataFwdSetupReq const& m) {
  r.ueIdx = static_cast<std::uint8_t>(m.ueidx());
  if (!countFits(m.tunnellist().numbearers(), m.tunnellist().bearer(), r.tunnelList.numBearers)) return false;
  for (int i = 0; i < r.tunnelList.numBearers; ++i) {
    auto const& in = m.tunnellist().bearer(i);
    GBL::HandoverConfigItem& out = r.tunnelList.bearer[i];
    out.bearerId = static_cast<std::uint8_t>(in.bearerid());
    if (in.gtpfwdinfo().has_ulgtpfwdinfo()) {
      out.gtpFwdInfo.presence |= GBL::kFwdUlPresent;
      if (!endpoint(out.gtpFwdInfo.ulGtpFwdInfo, in.gtpfwdinfo().ulgtpfwdinfo())) return false;
    }
    if (in.gtpfwdinfo().has_dlgtpfwdinfo()) {
      out.gtpFwdInfo.presence |= GBL::kFwdDlPresent;
      if (!endpoint(out.gtpFwdInfo.dlGtpFwdInfo, in.gtpfwdinfo().dlgtpfwdinfo())) return false;
    }
  }
  return true;
}

bool fill(GBL::StackPsRelay_tunnelDataFwdReleaseReq_t& r,
          StackPSRelayPB::StackPsRelay_tunnelDataFwdReleaseReq const& m) {
  r.ueIdx = static_cast<std::uint8_t>(m.ueidx());
  if (!countFits(m.tunnellist().numbearers(), m.tunnellist().bearer(), r.tunnelList.numBearers)) return false;
  for (int i = 0; i < r.tunnelList.numBearers; ++i) {
    auto const& in = m.tunnellist().bearer(i);
    GBL::GtpHandoverReleaseItem& out = r.tunnelList.bearer[i];
    out.bearerId = static_cast<std::uint8_t>(in.bearerid());
    if (in.has_ulenbteid()) {
      out.presence |= GBL::kFwdUlPresent;
      out.ulEnbTeId = in.ulenbteid();
    }
    if (in.has_dlenbteid()) {
      out.presence |= GBL::kFwdDlPresent;
      out.dlEnbTeId = in.dlenbteid();
    }
    if (!address(out.sgwTransportLayerAddress, in.sgwtransportlayeraddress())) return false;
  }
  return true;
}

GBL::CmnResult refuse() {
  ENB_LOG_WARN(kLog, "Could not unmarshal StackPSRelay_psrelayMessage");
  return GBL::RESULT_FAILURE;
}

// Fills the kind's record from its request and calls the request operation; a request
// outside its bounds is refused and answered with its failure completion.
template <class Record, class Request, class Operation>
GBL::CmnResult forward(StackUplaneUser::PsRelayMessageType_e kind, Request const& request, GBL::ChannelId_e from,
                       Operation operation) {
  Record record{};  // entries beyond a count are zero
  if (request.ueidx() >= StackUplaneUser::kPsRelayUes) {
    ENB_LOG_ERROR(kLog, "UE index %u outside the tunnel table (%u UEs)", request.ueidx(), StackUplaneUser::kPsRelayUes);
    StackUplaneUser::caviumPsRelayRefuse(kind, request.ueidx());
    return refuse();
  }
  if (!fill(record, request)) {
    StackUplaneUser::caviumPsRelayRefuse(kind, request.ueidx());
    return refuse();
  }
  GBL::CmnResult rc = operation(from, record);
  if (rc != GBL::RESULT_SUCCESS) {
    StackUplaneUser::caviumPsRelayRefuse(kind, request.ueidx());
    (void)refuse();
  }
  return rc;
}

}  // namespace

GBL::CmnResult peerPSRelayMessageHandler(const char* topic, const char* data, unsigned long length) {
  if (topic == nullptr || data == nullptr) return GBL::RESULT_FAILURE;
  Envelope envelope;
  if (length > static_cast<unsigned long>(std::numeric_limits<int>::max()) ||
      !envelope.ParseFromArray(data, static_cast<int>(length))) {
    ENB_LOG_ERROR(kLog, "Failed to deserialize StackPSRelay_psrelayMessage");
    return GBL::RESULT_FAILURE;
  }
  auto* relay = StackUplaneUser::StackPsRelayInterface::get().getBase();
  if (relay == nullptr) return refuse();
  const auto from = static_cast<GBL::ChannelId_e>(envelope.fromchannelid());
  switch (envelope.messagetype()) {
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, handler, failure, field)               \
  case StackUplaneUser::enumerator:                                                                          \
    if (!envelope.has_##field()) return refuse();                                                            \
    return forward<GBL::Record>(StackUplaneUser::enumerator, envelope.field(), from,                          \
                                [relay](GBL::ChannelId_e f, GBL::Record const& r) { return relay->sendOp(f, r); });
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND
    case StackUplaneUser::UPLANE_MSG_PERIODIC_INDICATION:
      if (LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_INFO)) {
        ENB_LOG_INFO(kLog, "Memory Blocks in use = %u", SysMemory::MemoryInterface::get().getBase()->poolCount());
      }
      if (relay->sendPeriodicInd(from) != GBL::RESULT_SUCCESS) return refuse();
      return GBL::RESULT_SUCCESS;
    default:
      ENB_LOG_WARN(kLog, "Unrecognized/unsupported StackPsRelayMessage type");
      return refuse();
  }
}

StackUPlanePSRelayServiceHook::StackUPlanePSRelayServiceHook() { StackUPlanePSRelayServiceHook::initSubscriptions(); }

void StackUPlanePSRelayServiceHook::initSubscriptions() const {
  if (subscribe(StackUplaneUser::RemotePSRelayMessage::getPSRelayTopic(), peerPSRelayMessageHandler, nullptr) !=
      GBL::RESULT_SUCCESS) {
    return;
  }
  ENB_LOG_INFO(kLog, "Successfully started subscriptions for remote UPlane");
}

}  // namespace StackUPlanePSRelayService
