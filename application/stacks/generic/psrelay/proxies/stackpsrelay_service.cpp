// The relay's broker hook: envelopes on "Topic_PSRELAY" into request records.

#include "application/networkbuffer/Converters.h"
#include "application/proxy/RequestHandler.h"
#include "application/stacks/generic/psrelay/PsRelay.h"
#include "application/stacks/generic/psrelay/PsRelayHooks.h"
#include "application/stacks/generic/psrelay/RemotePSRelayMessage.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"
#include "proxies/stackpsrelay.pb.h"

namespace StackUPlanePSRelayService {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_UPLN;
// The subscription callback the lines of this service name.
constexpr const char* kHandler = "peerPSRelayMessageHandler";
using Envelope = StackPSRelayPB::StackPSRelay_psrelayMessage;

// A list's declared count, when it fits the record and the entries present. Its line is the
// handler's, whose request it checks.
template <class Entries>
bool countFits(std::uint32_t declared, Entries const& present, std::uint8_t& count) {
  if (declared > GBL::kMaxBearers || declared > static_cast<std::uint32_t>(present.size())) {
    ENB_LOG_AS(kHandler, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "list of %u entries (%d present, room for %u)", declared, present.size(), GBL::kMaxBearers);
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
  // A value beyond 16 bits names no UE; cut, it could name another UE's tunnels.
  r.crnti = m.crnti() > 0xFFFF ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(m.crnti());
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

// What an envelope carries besides a request of a kind the relay knows.
enum class Envelope_e : std::uint8_t { kRequest, kUnknownKind, kRequestMissing };

// One envelope as the request frame carries it: its kind, whether it carries a request of that
// kind, the UE as sent, the record of the kind (filled) and, when the request breaks its
// bounds, why.
struct PsRelayRequest {
  std::uint32_t kind;
  Envelope_e carried;
  std::uint32_t ueIdx;
  const char* refusal;
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, handler, failure, field, ...) GBL::Record field;
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND
};

// Fills the record of the envelope's kind. An envelope that names no kind or lacks the request
// of its kind is noted as such (callRelay answers it; there is no UE to answer). A request
// that breaks its bounds is taken with its refusal noted, so that the operation can answer it.
// Takes every envelope.
const char* fillRequest(PsRelayRequest& out, Envelope const& envelope) {
  out.kind = envelope.messagetype();
  switch (envelope.messagetype()) {
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, handler, failure, field, ...) \
  case StackUplaneUser::enumerator:                                                             \
    if (!envelope.has_##field()) {                                                             \
      out.carried = Envelope_e::kRequestMissing;                                               \
      return nullptr;                                                                          \
    }                                                                                          \
    out.ueIdx = envelope.field().ueidx();                                                      \
    if (out.ueIdx >= StackUplaneUser::kPsRelayUes) {                                           \
      out.refusal = "UE index outside the tunnel table";                                       \
    } else if (!fill(out.field, envelope.field())) {                                           \
      out.refusal = "a list beyond its record or its entries";                                 \
    }                                                                                          \
    return nullptr;
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND
    case StackUplaneUser::UPLANE_MSG_PERIODIC_INDICATION:
      return nullptr;
    default:
      out.carried = Envelope_e::kUnknownKind;
      return nullptr;
  }
}

// Hands the record to the request operation of its kind; a refused or failed request is
// answered with its failure completion. 1 makes the frame warn "Could not unmarshal ...".
GBL::CmnResult callRelay(GBL::ChannelId_e from, PsRelayRequest const& request) {
  auto* relay = StackUplaneUser::StackPsRelayInterface::get().getBase();
  const auto kind = static_cast<StackUplaneUser::PsRelayMessageType_e>(request.kind);
  // Nothing to hand on and no UE to answer; the frame adds "Could not unmarshal ...".
  if (request.carried == Envelope_e::kUnknownKind) {
    ENB_LOG_AS(kHandler, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
               "Unrecognized/unsupported StackPsRelayMessage type");
    return GBL::RESULT_FAILURE;
  }
  if (request.carried == Envelope_e::kRequestMissing) return GBL::RESULT_FAILURE;
  if (kind == StackUplaneUser::UPLANE_MSG_PERIODIC_INDICATION) {
    if (LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_INFO)) {
      ENB_LOG_AS(kHandler, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Memory Blocks in use = %u",
                 SysMemory::MemoryInterface::get().getBase()->poolCount());
    }
    return relay != nullptr ? relay->sendPeriodicInd(from) : GBL::RESULT_FAILURE;
  }
  GBL::CmnResult rc = GBL::RESULT_FAILURE;
  if (request.refusal != nullptr) {
    ENB_LOG_AS(kHandler, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "UE index %u: %s", request.ueIdx,
               request.refusal);
  } else if (relay != nullptr) {
    switch (kind) {
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, handler, failure, field, ...) \
  case StackUplaneUser::enumerator:                                                             \
    rc = relay->sendOp(from, request.field);                                                    \
    break;
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND
      default:
        break;
    }
  }
  if (rc != GBL::RESULT_SUCCESS) {
    if (auto const* platform = StackUplaneUser::psRelayPlatform("refuse")) platform->refuse(kind, request.ueIdx);
  }
  return rc;
}

GBL::ChannelId_e senderOf(Envelope const& envelope) { return static_cast<GBL::ChannelId_e>(envelope.fromchannelid()); }

const ProxyRPC::RequestRow<Envelope, PsRelayRequest> kRelayRow{
    "Topic_PSRELAY", kLog, "Failed to deserialize StackPSRelay_psrelayMessage",
    "Could not unmarshal StackPSRelay_psrelayMessage", fillRequest, callRelay, senderOf, nullptr, kHandler};

}  // namespace

GBL::CmnResult peerPSRelayMessageHandler(const char* topic, const char* data, unsigned long length) {
  return ProxyRPC::handleRequest<kRelayRow>(topic, data, length);
}

StackUPlanePSRelayServiceHook::StackUPlanePSRelayServiceHook() { StackUPlanePSRelayServiceHook::initSubscriptions(); }

void StackUPlanePSRelayServiceHook::initSubscriptions() const {
  static const ProxyRPC::Subscription chain[] = {
      {StackUplaneUser::RemotePSRelayMessage::getPSRelayTopic(), peerPSRelayMessageHandler}};
  static_cast<void>(ProxyRPC::subscribeChain(*this, kLog, chain, "remote UPlane"));
}

}  // namespace StackUPlanePSRelayService
