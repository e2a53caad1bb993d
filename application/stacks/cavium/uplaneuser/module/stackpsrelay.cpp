// The relay's request side on reactor 3: the tunnel table, the GTP request records for
// upcore (setup in both forms, release, data forwarding; 71xx and 73xx layouts) and the
// handlers that pack, send and answer refused requests with a failure completion.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "application/dataSessionControl/DscPsRelay.h"
#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/uplaneuser/UplaneUser.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/utils/SysUtil.h"
#include "platform/octeon/BigEndian.h"

namespace StackUplaneUser {

PsRelayUeEntry psRelayUeTable[kPsRelayUes];

std::mutex& psRelayTableLock() {
  static std::mutex lock;
  return lock;
}

namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_UPLN;
// A shared step's line, written under the name of the operation `op` it serves.
#define UPLN_LOG_AS(op, level, ...) ENB_LOG_AS((op), kLog, LoggingUtils::level, LoggingUtils::MARK_NONE, __VA_ARGS__)

// ---- record layouts: byte offsets -------------------------------------------------------
namespace hdr71 {  // S_CGtpSetupReq / S_CGtpReleaseReq
constexpr unsigned kUeIdx = 0, kNumErabs = 2, kBytes = 3;
}
namespace hdr73 {  // CGtpSetupReqS_ / CGtpReleaseReqS_ (bytes 3..11 stay 0)
constexpr unsigned kUeIdx = 0, kNumErabs = 2, kRemoteIpv4 = 12, kBytes = 16;
}
namespace setup71 {  // S_GtpSetupReqInfo
constexpr unsigned kRabIndex = 0, kBearerId = 1, kEnbIpv4 = 2, kEnbTeId = 6, kRemoteIpv4 = 10, kRemoteTeId = 14,
                   kDeliveryOrder = 18, kDlFwdEnabled = 19, kDlFwdIpv4 = 20, kDlFwdTeId = 24, kUlFwdEnabled = 28,
                   kUlFwdIpv4 = 29, kUlFwdTeId = 33, kBytes = 37;
}
namespace item73 {  // GtpSetupReqInfoS_ / GtpReleaseReqInfoS_
constexpr unsigned kRemoteTeId = 0, kBytes = 4;
}
namespace release71 {  // S_GtpReleaseReqInfo
constexpr unsigned kRabIndex = 0, kBearerId = 1, kEnbIpv4 = 2, kEnbTeId = 6, kBytes = 10;
}
namespace fwdHdr {  // CGtpDataFwdConfigfReqS_
constexpr unsigned kUeIdx = 0, kAction = 2, kNumErabs = 3, kBytes = 4;
}
namespace fwdItem {  // GtpFwdInfoS_
constexpr unsigned kRabIndex = 0, kBearerId = 1, kDlFwdEnabled = 2, kDlFwdIpv4 = 3, kDlFwdTeId = 7,
                   kUlFwdEnabled = 11, kUlFwdIpv4 = 12, kUlFwdTeId = 16, kBytes = 20;
}

// ---- layout chosen once -----------------------------------------------------------------
constexpr int kLayoutUnknown = -1;
std::atomic<int> gLayout{kLayoutUnknown};

}  // namespace

bool psRelayLoadLayout() {
  GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig platform{};
  auto* general = DatastoreGen::DDOrvantaEnbGeneralConfigInterface::get().getBase();
  // A failed read is told by the datastore access; the layout stays unchosen for the next try.
  if (general == nullptr || general->getPlatformConfig(platform, nullptr) != GBL::RESULT_SUCCESS) return false;
  bool is73 = platform.platformType == GBL::DsOrvantaEnbInternal_platform_type_nerith_73xx;
  psRelaySetLayout(is73 ? GtpLayout::k73xx : GtpLayout::k71xx);
  return true;
}

namespace {

// The EGTP configuration last read: the cell's, and the UEs' of each type (drbAm, drbUm). A
// set-up reads through the datastore's kept copies, which a change notice drops; when the
// read then fails (the datastore unreachable), the configuration read before is used.
struct KeptEgtp {
  std::mutex lock;
  bool haveCell = false;
  GBL::_DsOrvantaEnb_EgtpConfigGen_EgtpConfigGen cell{};
  bool haveUe[2] = {};
  GBL::_DsOrvantaEnb_EgtpConfig_EgtpConfig ue[2] = {};
};

KeptEgtp& keptEgtp() {
  static KeptEgtp kept;
  return kept;
}

unsigned ueEgtpSlot(GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_e type) {
  return type == GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_drbUm ? 1 : 0;
}

// `read` into `out`; on success kept in `kept`, on failure `kept` when there is one. False
// when neither; `usedKept` tells that the kept one was given.
template <class Record, class Read>
bool readOrKept(Record& out, bool& have, Record& kept, bool& usedKept, Read read) {
  usedKept = false;
  const bool readOk = read(out) == GBL::RESULT_SUCCESS;  // not under the lock: a read may wait its time-out
  std::lock_guard<std::mutex> hold(keptEgtp().lock);
  if (readOk) {
    kept = out;
    have = true;
    return true;
  }
  if (!have) return false;
  out = kept;
  usedKept = true;
  return true;
}

bool cellEgtpOf(GBL::_DsOrvantaEnb_EgtpConfigGen_EgtpConfigGen& out, bool& usedKept) {
  KeptEgtp& k = keptEgtp();
  return readOrKept(out, k.haveCell, k.cell, usedKept, [](GBL::_DsOrvantaEnb_EgtpConfigGen_EgtpConfigGen& r) {
    return DatastoreGen::DDOrvantaEnbCellConfigInterface::get().getBase()->getEgtpConfigGen(r, nullptr);
  });
}

bool ueEgtpOf(GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_e type, GBL::_DsOrvantaEnb_EgtpConfig_EgtpConfig& out,
              bool& usedKept) {
  KeptEgtp& k = keptEgtp();
  const unsigned slot = ueEgtpSlot(type);
  return readOrKept(out, k.haveUe[slot], k.ue[slot], usedKept, [type](GBL::_DsOrvantaEnb_EgtpConfig_EgtpConfig& r) {
    return DatastoreGen::DDOrvantaEnbUeSpecificConfigInterface::get().getBase()->getEgtpConfig(r, type, nullptr);
  });
}

}  // namespace

void psRelayLoadEgtp() {
  // A failed read is told by the datastore access; the first tunnel set-up reads it again.
  bool usedKept = false;
  GBL::_DsOrvantaEnb_EgtpConfigGen_EgtpConfigGen cell{};
  (void)cellEgtpOf(cell, usedKept);
  for (auto type : {GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_drbAm, GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_drbUm}) {
    GBL::_DsOrvantaEnb_EgtpConfig_EgtpConfig ue{};
    (void)ueEgtpOf(type, ue, usedKept);
  }
}

void psRelayForgetEgtp() {
  KeptEgtp& k = keptEgtp();
  std::lock_guard<std::mutex> hold(k.lock);
  k.haveCell = false;
  k.haveUe[0] = k.haveUe[1] = false;
}

namespace {

// The layout for a request: the one read at start, or read now when start could not.
bool requestLayout(GtpLayout& layout) { return psRelayLayout(layout) || (psRelayLoadLayout() && psRelayLayout(layout)); }

bool hasIpv4(GBL::IpAddressH const& address) {
  return address.type == GBL::IpAddrType_IPv4 || address.type == GBL::IpAddrType_both;
}

// True when some identity occurs twice among the first n.
bool hasDuplicate(const std::uint8_t* ids, unsigned n) {
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = i + 1; j < n; ++j)
      if (ids[i] == ids[j]) return true;
  return false;
}

bool inUse(PsRelayBearerEntry const& slot) { return slot.bearerState != PsRelayBearer_free; }

// First slot of the UE whose state passes `wanted` and whose bearer is `bearerId`; -1.
template <class Wanted>
int slotOf(PsRelayUeEntry const& ue, std::uint8_t bearerId, Wanted wanted) {
  for (unsigned s = 0; s < kPsRelayBearers; ++s)
    if (wanted(ue.bearer[s]) && ue.bearer[s].bearerId == bearerId) return static_cast<int>(s);
  return -1;
}

int freeSlot(PsRelayUeEntry const& ue) {
  for (unsigned s = 0; s < kPsRelayBearers; ++s)
    if (!inUse(ue.bearer[s])) return static_cast<int>(s);
  return -1;
}

// ---- setup, both forms ------------------------------------------------------------------
// One setup item, whichever form it came in.
struct SetupItem {
  std::uint8_t bearerId;
  GBL::IpAddressH remote;
  std::uint32_t remoteTeId;
  GBL::DsApplicationErbEgtpCfgType_e egtpLocal;
  bool dlForward, ulForward;
  std::uint8_t qci;      // of the plain form (0 in the handover form, which names none)
  GBL::RrcErbCfg erb;    // the whole bearer configuration the item names
};
struct SetupRequest {
  const char* op;  // the packing operation, named in the lines of its steps
  bool handover;
  std::uint8_t ueIdx;
  std::uint16_t crnti;  // the UE the set-up names: another C-RNTI's set-up is no repeat
  bool first;
  unsigned count;  // more than kMaxBearers: refused once the first kMaxBearers items are read
  SetupItem items[GBL::kMaxBearers];
};

SetupRequest setupRequestOf(GBL::StackPsRelay_tunnelSetupReq const& r) {
  SetupRequest out{"pack_GtpSetupReq", false, r.ueIdx, r.crnti, r.first != 0, r.tunnelList.numConfigs, {}};
  for (unsigned i = 0; i < out.count && i < GBL::kMaxBearers; ++i) {
    GBL::TunnelSetupConfig const& c = r.tunnelList.config[i];
    out.items[i] = {c.bearerId, c.remoteIpAddr, c.remoteTeId, c.rrcErbCfg.erbEgtpCfgLocal, false, false, c.qci, c.rrcErbCfg};
  }
  return out;
}

SetupRequest setupRequestOf(GBL::StackPsRelay_tunnelHoSetupReq const& r) {
  SetupRequest out{"pack_GtpHoSetupReq", true, r.ueIdx, r.crnti, r.first != 0, r.tunnelList.numBearers, {}};
  for (unsigned i = 0; i < out.count && i < GBL::kMaxBearers; ++i) {
    GBL::GtpHandinSetupItem const& b = r.tunnelList.bearer[i];
    out.items[i] = {b.bearerId, b.sgwTransportLayerAddress, b.sgwTeId, b.rrcErbCfg.erbEgtpCfgLocal,
                    b.dlForwardEnabled != 0, b.ulForwardEnabled != 0, 0, b.rrcErbCfg};
  }
  return out;
}

bool sameAddress(GBL::IpAddressH const& a, GBL::IpAddressH const& b) {
  return a.type == b.type && a.in4Addr == b.in4Addr && std::memcmp(a.in6Addr, b.in6Addr, sizeof a.in6Addr) == 0;
}

// The bearer configurations alike, field by field (a record of enumerations, no padding).
static_assert(std::has_unique_object_representations_v<GBL::RrcErbCfg>, "RrcErbCfg compares by its bytes");
bool sameErb(GBL::RrcErbCfg const& a, GBL::RrcErbCfg const& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameItem(SetupItem const& a, SetupItem const& b) {
  return a.bearerId == b.bearerId && sameAddress(a.remote, b.remote) && a.remoteTeId == b.remoteTeId &&
         a.egtpLocal == b.egtpLocal && a.dlForward == b.dlForward && a.ulForward == b.ulForward && a.qci == b.qci &&
         sameErb(a.erb, b.erb);
}

// The same set-up: form, UE, its C-RNTI, first flag and every item alike.
bool sameSetup(SetupRequest const& a, SetupRequest const& b) {
  if (a.handover != b.handover || a.ueIdx != b.ueIdx || a.crnti != b.crnti || a.first != b.first || a.count != b.count ||
      a.count > GBL::kMaxBearers) {
    return false;
  }
  for (unsigned i = 0; i < a.count; ++i)
    if (!sameItem(a.items[i], b.items[i])) return false;
  return true;
}

// ---- a set-up delivered again ---------------------------------------------------------------
// The last tunnel set-up (either form) or forwarding set-up of each UE that went to upcore, while
// no other request of the UE came after it (under the table's lock). The same set-up coming again
// then is the first delivered twice (a broker's repeat): carried out again, a tunnel set-up would
// be refused ("already holds bearer") and its failure completion could reach the data session
// control before or after the first's success; a forwarding set-up would go to upcore twice and
// its second confirm find the entry awaiting none (one completion for two requests, an alert). It
// is answered as the first is instead, once each, and nothing goes to upcore.
struct LastSetup {
  PsRelayMessageType_e kind = UPLANE_MSG_INVALID;  // none kept
  SetupRequest request{};                          // a tunnel set-up's
  GBL::StackPsRelay_tunnelDataFwdSetupReq_t forwarding{};  // a forwarding set-up's
  bool answered = false;                    // the first's completion went out (kept below)
  unsigned repeatsAwaiting = 0;             // repeats that came before it
  GBL::StackPsRelay_tunnelSetupCmpl setupDone{};
  GBL::StackPsRelay_tunnelHoSetupCmpl hoDone{};
  GBL::StackPsRelay_tunnelDataFwdSetupCmpl forwardingDone{};
};
LastSetup lastSetup[kPsRelayUes];

void publishSetupAnswer(const char* op, std::uint8_t ueIdx, LastSetup const& last) {
  auto* dsc = DataSessionControl::DscPsRelayInterface::get().getBase();
  if (dsc == nullptr) return;
  const GBL::ChannelId_e from = GBL::ChannelId_stackUplane;
  const GBL::CmnResult rc = last.kind == UPLANE_MSG_TUNNEL_HO_SETUP_REQUEST ? dsc->sendTunnelHoSetupComplete(from, last.hoDone)
                            : last.kind == UPLANE_MSG_TUNNEL_DATA_FWD_SETUP_REQUEST
                                ? dsc->sendTunnelDataFwdSetupComplete(from, last.forwardingDone)
                                : dsc->sendTunnelSetupComplete(from, last.setupDone);
  if (rc != GBL::RESULT_SUCCESS) UPLN_LOG_AS(op, LEVEL_ERROR, "the repeated set-up's completion of UE %u not published", ueIdx);
}

const char* setupName(PsRelayMessageType_e kind) {
  return kind == UPLANE_MSG_TUNNEL_HO_SETUP_REQUEST         ? "handover tunnel set-up"
         : kind == UPLANE_MSG_TUNNEL_DATA_FWD_SETUP_REQUEST ? "forwarding set-up"
                                                            : "tunnel set-up";
}

// A set-up of `kind` for `ueIdx` that repeats the UE's last one (`same` of what is kept): answered
// (now, or with the first's completion) and true; false for any other request, which is then
// carried out.
template <class Same>
bool answeredAsRepeat(const char* op, std::uint8_t ueIdx, PsRelayMessageType_e kind, Same same) {
  if (ueIdx >= kPsRelayUes) return false;
  bool answerNow = false;
  LastSetup copy;
  {
    std::lock_guard<std::mutex> hold(psRelayTableLock());
    LastSetup& last = lastSetup[ueIdx];
    if (last.kind != kind || !same(last)) return false;
    UPLN_LOG_AS(op, LEVEL_NOTICE,
                "UE %u: the same %s came again, with none between: answered as the first%s, not carried out twice",
                ueIdx, setupName(kind), last.answered ? " was" : " will be, with its completion");
    if (last.answered) {
      answerNow = true;
      copy = last;
    } else if (last.repeatsAwaiting < UINT8_MAX) {
      ++last.repeatsAwaiting;
    }
  }
  if (answerNow) publishSetupAnswer(op, ueIdx, copy);
  return true;
}

// Any request of a UE but the repeat of its last set-up: what follows is no repeat of it.
void forgetLastSetup(std::uint8_t ueIdx) {
  if (ueIdx < kPsRelayUes) lastSetup[ueIdx] = LastSetup{};
}

// The first's completion of the set-up of `kind` kept for `ueIdx` went out (`keep` copies it into
// the memory): the repeats that came before it are answered with it, those after it at once.
template <class Keep>
void setupAnswered(const char* op, std::uint8_t ueIdx, PsRelayMessageType_e kind, Keep keep) {
  if (ueIdx >= kPsRelayUes) return;
  LastSetup& last = lastSetup[ueIdx];
  if (last.kind != kind || last.answered) return;
  keep(last);
  last.answered = true;
  for (unsigned i = 0; i < last.repeatsAwaiting; ++i) publishSetupAnswer(op, ueIdx, last);
  last.repeatsAwaiting = 0;
}

bool sameEndpoint(GBL::TunnelForwardEndpoint const& a, GBL::TunnelForwardEndpoint const& b) {
  return sameAddress(a.transportLayerAddress, b.transportLayerAddress) && a.teid == b.teid;
}

// The same forwarding: bearer, directions and the endpoint of each direction it names.
bool sameForwardingItem(GBL::HandoverConfigItem const& a, GBL::HandoverConfigItem const& b) {
  GBL::TunnelForwardEndpointInfo const& x = a.gtpFwdInfo;
  GBL::TunnelForwardEndpointInfo const& y = b.gtpFwdInfo;
  return a.bearerId == b.bearerId && x.presence == y.presence &&
         ((x.presence & GBL::kFwdDlPresent) == 0 || sameEndpoint(x.dlGtpFwdInfo, y.dlGtpFwdInfo)) &&
         ((x.presence & GBL::kFwdUlPresent) == 0 || sameEndpoint(x.ulGtpFwdInfo, y.ulGtpFwdInfo));
}

// The same forwarding set-up: UE and every item alike, in the same order.
bool sameForwarding(GBL::StackPsRelay_tunnelDataFwdSetupReq_t const& a, GBL::StackPsRelay_tunnelDataFwdSetupReq_t const& b) {
  if (a.ueIdx != b.ueIdx || a.tunnelList.numBearers != b.tunnelList.numBearers ||
      a.tunnelList.numBearers > GBL::kMaxBearers) {
    return false;
  }
  for (unsigned i = 0; i < a.tunnelList.numBearers; ++i)
    if (!sameForwardingItem(a.tunnelList.bearer[i], b.tunnelList.bearer[i])) return false;
  return true;
}

}  // namespace

void psRelaySetupAnswered(std::uint8_t ueIdx, GBL::StackPsRelay_tunnelSetupCmpl const* setup,
                          GBL::StackPsRelay_tunnelHoSetupCmpl const* ho) {
  if (ho != nullptr) {
    setupAnswered("handle_GtpSetupCnf", ueIdx, UPLANE_MSG_TUNNEL_HO_SETUP_REQUEST, [ho](LastSetup& l) { l.hoDone = *ho; });
  } else if (setup != nullptr) {
    setupAnswered("handle_GtpSetupCnf", ueIdx, UPLANE_MSG_TUNNEL_SETUP_REQUEST, [setup](LastSetup& l) { l.setupDone = *setup; });
  }
}

void psRelayDataFwdSetupAnswered(std::uint8_t ueIdx, GBL::StackPsRelay_tunnelDataFwdSetupCmpl const& done) {
  setupAnswered("handle_GtpDataFwdCnf", ueIdx, UPLANE_MSG_TUNNEL_DATA_FWD_SETUP_REQUEST,
                [&done](LastSetup& l) { l.forwardingDone = done; });
}

namespace {

// The checks of a setup request against itself and the UE's slots; false after an error
// line. `first` may only start a UE that holds no tunnel: freeing slots whose tunnels
// still exist in upcore would lose them there.
// A list longer than kMaxBearers is refused after the reads of its first items (packSetup).
bool setupAcceptable(SetupRequest const& req, PsRelayUeEntry const& ue) {
  if (req.count == 0) {
    UPLN_LOG_AS(req.op, LEVEL_ERROR, "UE %u: tunnel setup without bearers", req.ueIdx);
    return false;
  }
  std::uint8_t ids[GBL::kMaxBearers];
  for (unsigned i = 0; i < req.count; ++i) {
    ids[i] = req.items[i].bearerId;
    if (!hasIpv4(req.items[i].remote)) {
      UPLN_LOG_AS(req.op, LEVEL_ERROR, "UE %u bearer %u: remote address of type %u is not IPv4", req.ueIdx, ids[i],
                    static_cast<unsigned>(req.items[i].remote.type));
      return false;
    }
    if (slotOf(ue, ids[i], inUse) >= 0) {
      UPLN_LOG_AS(req.op, LEVEL_ERROR, "UE %u already holds bearer %u", req.ueIdx, ids[i]);
      return false;
    }
  }
  if (hasDuplicate(ids, req.count)) {
    UPLN_LOG_AS(req.op, LEVEL_ERROR, "UE %u: a bearer is listed twice", req.ueIdx);
    return false;
  }
  if (req.first) {
    unsigned held = 0;
    for (auto const& slot : ue.bearer) held += inUse(slot) ? 1 : 0;
    if (held != 0) {
      UPLN_LOG_AS(req.op, LEVEL_ERROR, "UE %u still holds %u tunnels: release them before a first setup", req.ueIdx, held);
      return false;
    }
  }
  return true;
}

// The eNB's own GTP-U address: the interface of the cell's EGTP configuration.
bool enbAddress(const char* op, GBL::_DsOrvantaEnb_EgtpConfigGen_EgtpConfigGen const& egtp, GBL::IpAddressH& address) {
  const char* name = egtp.enbEgtpSocketInterfacePresent ? egtp.enbEgtpSocketInterface.interfaceName
                                                        : egtp.socketInterface;
  address = GBL::IpAddressH{};
  std::uint32_t rc = SysUtil::SysUtilInterface::get().getBase()->getIpAddressH(name, address);
  if (rc != 0 || !hasIpv4(address)) {
    UPLN_LOG_AS(op, LEVEL_ALERT, "Bad address type %u", static_cast<unsigned>(address.type));
    return false;
  }
  return true;
}

// Writes one 71xx setup item and returns the eNB TEIDs it computed.
void write71xxSetupItem(unsigned char* at, SetupRequest const& req, SetupItem const& item, std::uint32_t enbIpv4,
                        bool deliveryOrder, PsRelayBearerEntry& slot) {
  using namespace setup71;
  const std::uint8_t b = item.bearerId;
  slot.enbTeId = (static_cast<std::uint32_t>(b) << 16) + req.ueIdx;
  at[kRabIndex] = b;
  at[kBearerId] = b;
  octeon::storeBe32(at + kEnbIpv4, enbIpv4);
  octeon::storeBe32(at + kEnbTeId, slot.enbTeId);
  octeon::storeBe32(at + kRemoteIpv4, item.remote.in4Addr);
  octeon::storeBe32(at + kRemoteTeId, item.remoteTeId);
  at[kDeliveryOrder] = deliveryOrder ? 1 : 0;
  at[kDlFwdEnabled] = item.dlForward ? 1 : 0;
  at[kUlFwdEnabled] = item.ulForward ? 1 : 0;
  if (item.dlForward) {
    slot.enbDlFwdTeId = ((static_cast<std::uint32_t>(b) & 0x0F) << 20) + req.ueIdx;
    octeon::storeBe32(at + kDlFwdIpv4, enbIpv4);
    octeon::storeBe32(at + kDlFwdTeId, slot.enbDlFwdTeId);
  }
  if (item.ulForward) {
    slot.enbUlFwdTeId = ((static_cast<std::uint32_t>(b) & 0x0F) << 24) + req.ueIdx;
    octeon::storeBe32(at + kUlFwdIpv4, enbIpv4);
    octeon::storeBe32(at + kUlFwdTeId, slot.enbUlFwdTeId);
  }
  ENB_LOG_AS(req.handover ? "pack_71xx_S_GtpHoSetupReqInfo" : "pack_71xx_S_GtpSetupReqInfo", kLog,
             LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "ENB TEID %u,%u -> 0x%08x", req.ueIdx, b,
             slot.enbTeId);
}

void write73xxSetupItem(unsigned char* at, SetupRequest const& req, SetupItem const& item, PsRelayBearerEntry& slot) {
  slot.enbTeId = (static_cast<std::uint32_t>(req.ueIdx) << 16) + (static_cast<std::uint32_t>(item.bearerId) << 8);
  if (req.handover) slot.enbTeId += (item.dlForward ? 2u : 0u) + (item.ulForward ? 1u : 0u);
  octeon::storeBe32(at + item73::kRemoteTeId, item.remoteTeId);
  ENB_LOG_AS(req.handover ? "pack_73xx_GtpHoSetupReqInfoS" : "pack_73xx_GtpSetupReqInfoS", kLog,
             LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Remote TeId %u,%u -> 0x%08x", req.ueIdx,
             item.bearerId, item.remoteTeId);
}

std::uint16_t packSetup(unsigned char* buffer, SetupRequest const& req) {
  PsRelayUeEntry& ue = psRelayUeTable[req.ueIdx];
  const bool tooMany = req.count > GBL::kMaxBearers;
  if (!tooMany && !setupAcceptable(req, ue)) return 0;
  // A failed read marks the request failed and the reads go on, so that every unreadable
  // configuration is told; the handover form reads the cell's EGTP configuration once, the
  // tunnel setup once for each item.
  bool failed = false;
  bool usedKept = false;
  GBL::_DsOrvantaEnb_EgtpConfigGen_EgtpConfigGen cellEgtp{};
  auto readCellEgtp = [&] {
    bool kept = false;
    if (!cellEgtpOf(cellEgtp, kept)) {
      UPLN_LOG_AS(req.op, LEVEL_ERROR, "%s", req.handover ? "iCC.getEgtpConfigGen(dbEgtpConfigGen) failed"
                                             : "DsApplicationUeSpecificConfigInterface().getEgtpConfigGen failed");
      failed = true;
    }
    usedKept = usedKept || kept;
  };
  if (req.handover) readCellEgtp();
  bool deliveryOrder[GBL::kMaxBearers] = {};
  const unsigned readable = tooMany ? GBL::kMaxBearers : req.count;
  for (unsigned i = 0; i < readable; ++i) {
    if (!req.handover) readCellEgtp();
    auto type = req.items[i].egtpLocal == GBL::DsApplicationErbEgtpCfgType_drbUm
                    ? GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_drbUm
                    : GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_drbAm;
    GBL::_DsOrvantaEnb_EgtpConfig_EgtpConfig ueEgtp{};
    bool kept = false;
    if (!ueEgtpOf(type, ueEgtp, kept)) {
      UPLN_LOG_AS(req.op, LEVEL_ERROR, "DsApplicationUeSpecificConfigInterface().getEgtpConfig failed");
      failed = true;
      continue;
    }
    usedKept = usedKept || kept;
    deliveryOrder[i] = ueEgtp.deliveryOrder != 0;
  }
  if (usedKept && !failed) {
    UPLN_LOG_AS(req.op, LEVEL_WARNING, "UE %u: the EGTP configuration could not be read, the one read before is used",
                req.ueIdx);
  }
  if (tooMany) {
    UPLN_LOG_AS(req.op, LEVEL_ERROR, "Too many bearers %u", GBL::kMaxBearers);
    return 0;
  }
  if (failed) return 0;
  GBL::IpAddressH enb;
  GtpLayout layout;
  if (!enbAddress(req.op, cellEgtp, enb) || !requestLayout(layout)) return 0;

  ue.ueState = req.handover ? PsRelayUe_hoSetupPending : PsRelayUe_setupPending;
  const bool is73 = layout == GtpLayout::k73xx;
  unsigned offset = is73 ? hdr73::kBytes : hdr71::kBytes;
  unsigned packed = 0;
  for (unsigned i = 0; i < req.count; ++i) {
    int s = freeSlot(ue);
    if (s < 0) continue;  // the UE is full: the item is left out
    PsRelayBearerEntry& slot = ue.bearer[s];
    slot = PsRelayBearerEntry{};
    if (is73) {
      write73xxSetupItem(buffer + offset, req, req.items[i], slot);
      slot.enbDlFwdTeId = slot.enbUlFwdTeId = 0;
      offset += item73::kBytes;
    } else {
      write71xxSetupItem(buffer + offset, req, req.items[i], enb.in4Addr, deliveryOrder[i], slot);
      offset += setup71::kBytes;
    }
    slot.bearerState = PsRelayBearer_setupPending;
    slot.bearerId = req.items[i].bearerId;
    slot.crnti = req.crnti;
    slot.remoteTeId = req.items[i].remoteTeId;
    slot.enbIpAddr = enb;
    slot.remoteIpAddr = req.items[i].remote;
    ++packed;
  }
  if (packed == 0) {  // upcore answers no record without items: the UE would wait for ever
    UPLN_LOG_AS(req.op, LEVEL_ERROR, "UE %u has no free tunnel slot", req.ueIdx);
    return 0;
  }
  octeon::storeBe16(buffer + hdr71::kUeIdx, req.ueIdx);
  buffer[hdr71::kNumErabs] = static_cast<unsigned char>(packed);
  if (is73) octeon::storeBe32(buffer + hdr73::kRemoteIpv4, req.items[0].remote.in4Addr);
  return static_cast<std::uint16_t>(offset);
}

// ---- data forwarding ----------------------------------------------------------------------
// One forwarding item, whichever request it came in.
struct FwdItem {
  std::uint8_t bearerId;
  bool dl, ul;
  std::uint32_t dlIpv4, dlTeId, ulIpv4, ulTeId;
};

// Packs the items of bearers with an active tunnel; 0 after an error line when the list is
// too long, names a bearer twice, names no active bearer or carries an address that is
// not IPv4.
template <class Request, class ItemOf>
std::uint16_t packFwd(const char* op, unsigned char* buffer, Request const& req, bool setUp, ItemOf itemOf) {
  const unsigned count = req.tunnelList.numBearers;
  if (count > GBL::kMaxBearers) {
    UPLN_LOG_AS(op, LEVEL_ERROR, "Too many bearers %u", GBL::kMaxBearers);
    return 0;
  }
  std::uint8_t ids[GBL::kMaxBearers];
  for (unsigned i = 0; i < count; ++i) ids[i] = req.tunnelList.bearer[i].bearerId;
  if (hasDuplicate(ids, count)) {
    UPLN_LOG_AS(op, LEVEL_ERROR, "UE %u: a bearer is listed twice", req.ueIdx);
    return 0;
  }
  PsRelayUeEntry& ue = psRelayUeTable[req.ueIdx];
  unsigned offset = fwdHdr::kBytes;
  unsigned packed = 0;
  for (unsigned i = 0; i < count; ++i) {
    FwdItem item{};
    if (!itemOf(req.tunnelList.bearer[i], item)) return 0;
    if (slotOf(ue, item.bearerId, [](PsRelayBearerEntry const& s) { return s.bearerState == PsRelayBearer_active; }) <
        0) {
      continue;  // no established tunnel of that bearer
    }
    using namespace fwdItem;
    unsigned char* at = buffer + offset;
    at[kRabIndex] = item.bearerId;
    at[kBearerId] = item.bearerId;
    if (item.dl) {
      at[kDlFwdEnabled] = 1;
      octeon::storeBe32(at + kDlFwdIpv4, item.dlIpv4);
      octeon::storeBe32(at + kDlFwdTeId, item.dlTeId);
    }
    if (item.ul) {
      at[kUlFwdEnabled] = 1;
      octeon::storeBe32(at + kUlFwdIpv4, item.ulIpv4);
      octeon::storeBe32(at + kUlFwdTeId, item.ulTeId);
    }
    offset += kBytes;
    ++packed;
  }
  if (packed == 0) {  // upcore answers no record without items
    UPLN_LOG_AS(op, LEVEL_ERROR, "UE %u: no listed bearer has an active tunnel", req.ueIdx);
    return 0;
  }
  octeon::storeBe16(buffer + fwdHdr::kUeIdx, req.ueIdx);
  buffer[fwdHdr::kAction] = setUp ? 1 : 0;
  buffer[fwdHdr::kNumErabs] = static_cast<unsigned char>(packed);
  ue.ueState = setUp ? PsRelayUe_dataFwdSetupPending : PsRelayUe_dataFwdReleasePending;
  return static_cast<std::uint16_t>(offset);
}

bool addressOk(const char* op, std::uint8_t ueIdx, std::uint8_t bearerId, GBL::IpAddressH const& address) {
  if (hasIpv4(address)) return true;
  UPLN_LOG_AS(op, LEVEL_ERROR, "UE %u bearer %u: forwarding address of type %u is not IPv4", ueIdx, bearerId,
                static_cast<unsigned>(address.type));
  return false;
}

// The packing operation's exit line "offset = %u", on every way out (0: no record).
std::uint16_t packedLength(const char* op, std::uint16_t length) {
  ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "offset = %u", static_cast<unsigned>(length));
  return length;
}

// ---- failure completions --------------------------------------------------------------------
void publishFailure(const char* op, PsRelayMessageType_e kind, std::uint8_t ueIdx) {
  auto* dsc = DataSessionControl::DscPsRelayInterface::get().getBase();
  if (dsc == nullptr) return;
  const GBL::ChannelId_e from = GBL::ChannelId_stackUplane;
  GBL::CmnResult rc = GBL::RESULT_FAILURE;
  switch (kind) {
    case UPLANE_MSG_TUNNEL_SETUP_REQUEST: {
      GBL::StackPsRelay_tunnelSetupCmpl done{};
      done.ueIdx = ueIdx;
      done.result = GBL::RESULT_FAILURE;
      rc = dsc->sendTunnelSetupComplete(from, done);
      break;
    }
    case UPLANE_MSG_TUNNEL_HO_SETUP_REQUEST: {
      GBL::StackPsRelay_tunnelHoSetupCmpl done{};
      done.ueIdx = ueIdx;
      done.result = GBL::RESULT_FAILURE;
      rc = dsc->sendTunnelHoSetupComplete(from, done);
      break;
    }
    case UPLANE_MSG_TUNNEL_RELEASE_REQUEST:
      rc = dsc->sendTunnelReleaseComplete(from, {ueIdx, GBL::RESULT_FAILURE});
      break;
    case UPLANE_MSG_UE_RELEASE_REQUEST:
      rc = dsc->sendUeReleaseComplete(from, {ueIdx, GBL::RESULT_FAILURE});
      break;
    case UPLANE_MSG_TUNNEL_DATA_FWD_SETUP_REQUEST:
      rc = dsc->sendTunnelDataFwdSetupComplete(from, {ueIdx, GBL::RESULT_FAILURE});
      break;
    case UPLANE_MSG_TUNNEL_DATA_FWD_RELEASE_REQUEST:
      rc = dsc->sendTunnelDataFwdReleaseComplete(from, {ueIdx, GBL::RESULT_FAILURE});
      break;
    default:
      return;
  }
  if (rc != GBL::RESULT_SUCCESS) UPLN_LOG_AS(op, LEVEL_ERROR, "failure completion of UE %u not published", ueIdx);
}

// ---- the request frame --------------------------------------------------------------------
using GtpSender = GBL::CmnResult (Cavium::ShmMgrBase::*)(GBL::ChannelId_e, unsigned short, void*);

struct RequestRow {
  PsRelayMessageType_e kind;
  const char* packFailed;
  GtpSender send;
  const char* sendFailed;
};

// Packs under the table lock, sends, and on any failure puts the UE's entry back and
// answers with the failure completion. 0 when the record went to upcore.
template <class Pack>
GBL::CmnResult runRequest(const char* handler, RequestRow const& row, std::uint8_t ueIdx, Pack pack) {
  if (ueIdx >= kPsRelayUes) {
    UPLN_LOG_AS(handler, LEVEL_ERROR, "UE index %u outside the tunnel table (%u UEs)", ueIdx, kPsRelayUes);
    publishFailure(handler, row.kind, ueIdx);
    ENB_LOG_AS(handler, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "returnCode = %u", 1u);
    return GBL::RESULT_FAILURE;
  }
  unsigned char buffer[kGtpBufferBytes] = {};
  bool sent = false;
  {
    std::lock_guard<std::mutex> hold(psRelayTableLock());
    const PsRelayUeEntry before = psRelayUeTable[ueIdx];
    forgetLastSetup(ueIdx);  // a request between: what comes next repeats no set-up
    const std::uint16_t length = pack(buffer);
    if (length == 0) {
      UPLN_LOG_AS(handler, LEVEL_ERROR, "%s", row.packFailed);
    } else if ((Cavium::ShmMgrInterface::get().getBase()->*row.send)(GBL::ChannelId_stacksRrc, length, buffer) !=
               GBL::RESULT_SUCCESS) {
      UPLN_LOG_AS(handler, LEVEL_ERROR, "%s", row.sendFailed);
    } else {
      sent = true;
    }
    if (!sent) {
      psRelayUeTable[ueIdx] = before;
      forgetLastSetup(ueIdx);
    }
  }
  if (!sent) publishFailure(handler, row.kind, ueIdx);
  GBL::CmnResult rc = sent ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
  ENB_LOG_AS(handler, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "returnCode = %u", static_cast<unsigned>(rc));
  return rc;
}

const RequestRow kSetupRow{UPLANE_MSG_TUNNEL_SETUP_REQUEST, "packGtpSetupReqDrbs failed",
                           &Cavium::ShmMgrBase::sendGtpSetupReq, ":ShmMgrInterface::get().sendGtpSetupReq failed"};
const RequestRow kHoSetupRow{UPLANE_MSG_TUNNEL_HO_SETUP_REQUEST, "packGtpHoSetupReqDrbs failed",
                             &Cavium::ShmMgrBase::sendGtpSetupReq, ":ShmMgrInterface::get().sendGtpSetupReq failed"};
const RequestRow kReleaseRow{UPLANE_MSG_TUNNEL_RELEASE_REQUEST, "packGtpReleaseReq failed",
                             &Cavium::ShmMgrBase::sendGtpReleaseReq, ":ShmMgrInterface::get().sendGtpReleaseReq failed"};
const RequestRow kUeReleaseRow{UPLANE_MSG_UE_RELEASE_REQUEST, "packGtpReleaseReq failed",
                               &Cavium::ShmMgrBase::sendGtpReleaseReq,
                               ":ShmMgrInterface::get().sendGtpReleaseReq failed"};
const RequestRow kFwdSetupRow{UPLANE_MSG_TUNNEL_DATA_FWD_SETUP_REQUEST, "packGtpDataFwdConfigReqSetup failed",
                              &Cavium::ShmMgrBase::sendGtpDataFwdConfigReq,
                              ":ShmMgrInterface::get().sendGtpDataFwdConfigReq failed"};
const RequestRow kFwdReleaseRow{UPLANE_MSG_TUNNEL_DATA_FWD_RELEASE_REQUEST, "packGtpDataFwdConfigReqRelease failed",
                                &Cavium::ShmMgrBase::sendGtpDataFwdConfigReq,
                                ":ShmMgrInterface::get().sendGtpDataFwdConfigReq failed"};

const char* channelName(GBL::ChannelId_e channel) {
  return LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(channel);
}

void noticeRequest(const char* handler, GBL::ChannelId_e from, unsigned ueIdx) {
  ENB_LOG_AS(handler, kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_SND_MSG, "%s: ueIdx = %u", channelName(from),
             ueIdx);
}

}  // namespace

void psRelaySetLayout(GtpLayout layout) { gLayout.store(layout == GtpLayout::k73xx ? 1 : 0); }

bool psRelayLayout(GtpLayout& layout) {
  int v = gLayout.load();
  if (v == kLayoutUnknown) return false;
  layout = v == 1 ? GtpLayout::k73xx : GtpLayout::k71xx;
  return true;
}

bool matchBearerId(const unsigned char* item, unsigned ueIdx, unsigned slot) {
  return item[1] == psRelayUeTable[ueIdx].bearer[slot].bearerId;
}

bool matchRemoteTeId(const unsigned char* item, unsigned ueIdx, unsigned slot) {
  std::uint32_t teId = (std::uint32_t{item[0]} << 24) | (std::uint32_t{item[1]} << 16) | (std::uint32_t{item[2]} << 8) |
                       std::uint32_t{item[3]};
  return teId == psRelayUeTable[ueIdx].bearer[slot].remoteTeId;
}

// ---- packers -----------------------------------------------------------------------------
std::uint16_t pack_GtpSetupReq(unsigned char* buffer, GBL::StackPsRelay_tunnelSetupReq const& request) {
  return packedLength(__func__, packSetup(buffer, setupRequestOf(request)));
}

std::uint16_t pack_GtpHoSetupReq(unsigned char* buffer, GBL::StackPsRelay_tunnelHoSetupReq const& request) {
  ENB_LOG_ENTER(kLog, "buff = %p, tunnelSetupReq = %p", static_cast<void*>(buffer), static_cast<void const*>(&request));
  return packedLength(__func__, packSetup(buffer, setupRequestOf(request)));
}

namespace {
// The release record of pack_GtpReleaseReq (whose name its lines carry); 0 when none.
std::uint16_t composeRelease(unsigned char* buffer, GBL::StackPsRelay_tunnelReleaseReq const& request) {
  constexpr const char* op = "pack_GtpReleaseReq";
  const GBL::BearerList& list = request.tunnelList;
  if (list.numBearers > GBL::kMaxBearers) {
    UPLN_LOG_AS(op, LEVEL_ERROR, "Too many bearers %u", GBL::kMaxBearers);
    return 0;
  }
  if (hasDuplicate(list.bearerId, list.numBearers)) {
    UPLN_LOG_AS(op, LEVEL_ERROR, "UE %u: a bearer is listed twice", request.ueIdx);
    return 0;
  }
  PsRelayUeEntry& ue = psRelayUeTable[request.ueIdx];
  const int first = list.numBearers == 0 ? -1 : slotOf(ue, list.bearerId[0], inUse);
  GtpLayout layout;
  if (first < 0) {
    UPLN_LOG_AS(op, LEVEL_ERROR, "Can't get the IP address of the remote endpoint of the tunnel to release");
    return 0;
  }
  if (!requestLayout(layout)) return 0;
  const bool is73 = layout == GtpLayout::k73xx;
  octeon::storeBe16(buffer + hdr71::kUeIdx, request.ueIdx);
  if (is73) octeon::storeBe32(buffer + hdr73::kRemoteIpv4, ue.bearer[first].remoteIpAddr.in4Addr);
  unsigned offset = is73 ? hdr73::kBytes : hdr71::kBytes;
  unsigned packed = 0;
  for (unsigned k = 0; k < list.numBearers; ++k) {
    int s = slotOf(ue, list.bearerId[k], inUse);
    if (s < 0) continue;
    PsRelayBearerEntry& slot = ue.bearer[s];
    if (is73) {
      octeon::storeBe32(buffer + offset + item73::kRemoteTeId, slot.remoteTeId);
      offset += item73::kBytes;
    } else {
      unsigned char* at = buffer + offset;
      at[release71::kRabIndex] = slot.bearerId;
      at[release71::kBearerId] = slot.bearerId;
      octeon::storeBe32(at + release71::kEnbIpv4, slot.enbIpAddr.in4Addr);
      octeon::storeBe32(at + release71::kEnbTeId, slot.enbTeId);
      offset += release71::kBytes;
    }
    slot.bearerState = PsRelayBearer_releasePending;
    ++packed;
  }
  buffer[hdr71::kNumErabs] = static_cast<unsigned char>(packed);
  return static_cast<std::uint16_t>(offset);
}
}  // namespace

std::uint16_t pack_GtpReleaseReq(unsigned char* buffer, GBL::StackPsRelay_tunnelReleaseReq const& request) {
  ENB_LOG_ENTER(kLog, "buff = %p, ueIdx = %u, tunnelList = %p", static_cast<void*>(buffer), request.ueIdx,
                static_cast<void const*>(&request.tunnelList));
  return packedLength(__func__, composeRelease(buffer, request));
}

std::uint16_t pack_GtpDataFwdConfigReqSetup(unsigned char* buffer, GBL::StackPsRelay_tunnelDataFwdSetupReq_t const& request) {
  ENB_LOG_ENTER(kLog, "buff = %p, tunnelDataFwdSetupReq = %p", static_cast<void*>(buffer),
                static_cast<void const*>(&request));
  const std::uint8_t ueIdx = request.ueIdx;
  return packedLength(__func__, packFwd(__func__, buffer, request, true, [ueIdx](GBL::HandoverConfigItem const& b, FwdItem& out) {
    out.bearerId = b.bearerId;
    GBL::TunnelForwardEndpointInfo const& info = b.gtpFwdInfo;
    out.dl = (info.presence & GBL::kFwdDlPresent) != 0;
    out.ul = (info.presence & GBL::kFwdUlPresent) != 0;
    if (out.dl && !addressOk("pack_GtpDataFwdConfigReqSetup", ueIdx, b.bearerId, info.dlGtpFwdInfo.transportLayerAddress)) {
      return false;
    }
    if (out.ul && !addressOk("pack_GtpDataFwdConfigReqSetup", ueIdx, b.bearerId, info.ulGtpFwdInfo.transportLayerAddress)) {
      return false;
    }
    out.dlIpv4 = info.dlGtpFwdInfo.transportLayerAddress.in4Addr;
    out.dlTeId = info.dlGtpFwdInfo.teid;
    out.ulIpv4 = info.ulGtpFwdInfo.transportLayerAddress.in4Addr;
    out.ulTeId = info.ulGtpFwdInfo.teid;
    return true;
  }));
}

std::uint16_t pack_GtpDataFwdConfigReqRelease(unsigned char* buffer,
                                              GBL::StackPsRelay_tunnelDataFwdReleaseReq_t const& request) {
  ENB_LOG_ENTER(kLog, "buff = %p, tunnelDataFwdReleaseReq = %p", static_cast<void*>(buffer),
                static_cast<void const*>(&request));
  const std::uint8_t ueIdx = request.ueIdx;
  return packedLength(__func__, packFwd(__func__, buffer, request, false, [ueIdx](GBL::GtpHandoverReleaseItem const& b, FwdItem& out) {
    out.bearerId = b.bearerId;
    out.dl = (b.presence & GBL::kFwdDlPresent) != 0;
    out.ul = (b.presence & GBL::kFwdUlPresent) != 0;
    if ((out.dl || out.ul) && !addressOk("pack_GtpDataFwdConfigReqRelease", ueIdx, b.bearerId, b.sgwTransportLayerAddress)) {
      return false;
    }
    out.dlIpv4 = out.ulIpv4 = b.sgwTransportLayerAddress.in4Addr;
    out.dlTeId = b.dlEnbTeId;
    out.ulTeId = b.ulEnbTeId;
    return true;
  }));
}

// ---- handlers -----------------------------------------------------------------------------
namespace {
std::atomic<bool (*)(std::uint8_t)> gUeHeld{nullptr};
// The indexes whose UE a core's loss dropped, until a UE holds the index again.
std::atomic<bool> droppedWithCore[kPsRelayUes];

// A set-up for an index whose UE went with a lost core and that no UE holds again: false,
// after the error line. Any other index, and every index without the check installed, passes
// (the cell's admission, where cellcore installs it, then refuses a set-up on an index
// without a UE).
bool setUpTaken(const char* op, std::uint8_t ueIdx) {
  if (ueIdx >= kPsRelayUes || !droppedWithCore[ueIdx].load()) return true;
  bool (*ueHeld)(std::uint8_t) = gUeHeld.load();
  if (ueHeld == nullptr || ueHeld(ueIdx)) {
    droppedWithCore[ueIdx].store(false);
    return true;
  }
  UPLN_LOG_AS(op, LEVEL_ERROR, "UE index %u holds no UE since its UE went with a lost core: the tunnel set-up is refused",
              ueIdx);
  return false;
}
}  // namespace

void psRelaySetUeHeldCheck(bool (*ueHeld)(std::uint8_t ueIdx)) { gUeHeld.store(ueHeld); }

namespace {
std::atomic<PsRelayUeAdmission> gAdmission{nullptr};

// The cell's verdict on a request (psRelaySetUeAdmission); true without an admission installed
// and for an index outside the table (the request frame refuses that one).
bool cellTakes(const char* op, PsRelayMessageType_e kind, std::uint8_t ueIdx, std::uint16_t crnti) {
  PsRelayUeAdmission admit = gAdmission.load();
  return admit == nullptr || ueIdx >= kPsRelayUes || admit(op, kind, ueIdx, crnti);
}

// A request the cell refused: no set-up of the UE is repeated by what comes next, and the
// failure completion answers it.
GBL::CmnResult refusedByTheCell(const char* op, PsRelayMessageType_e kind, std::uint8_t ueIdx) {
  {
    std::lock_guard<std::mutex> hold(psRelayTableLock());
    forgetLastSetup(ueIdx);
  }
  publishFailure(op, kind, ueIdx);
  ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "returnCode = %u", 1u);
  return GBL::RESULT_FAILURE;
}
}  // namespace

void psRelaySetUeAdmission(PsRelayUeAdmission admit) { gAdmission.store(admit); }
PsRelayUeAdmission psRelayUeAdmission() { return gAdmission.load(); }

namespace {
// A set-up of the row's kind: the repeat of the UE's last one (`same` of what is kept) answered as
// it (answeredAsRepeat), any other carried out and, once its record went to upcore, kept as the
// UE's last set-up (`keep` copies the request into the memory).
template <class Same, class Keep, class Pack>
GBL::CmnResult runSetup(const char* handler, RequestRow const& row, std::uint8_t ueIdx, Same same, Keep keep, Pack pack) {
  if (answeredAsRepeat(handler, ueIdx, row.kind, same)) {
    ENB_LOG_AS(handler, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "returnCode = %u", 0u);
    return GBL::RESULT_SUCCESS;
  }
  return runRequest(handler, row, ueIdx, [&](unsigned char* b) -> std::uint16_t {
    forgetLastSetup(ueIdx);
    const std::uint16_t length = pack(b);
    if (length != 0 && ueIdx < kPsRelayUes) {
      lastSetup[ueIdx].kind = row.kind;  // forgotten again when the record does not reach upcore
      keep(lastSetup[ueIdx]);
    }
    return length;
  });
}

// A tunnel set-up of either form, through runSetup.
template <class Pack>
GBL::CmnResult runTunnelSetup(const char* handler, RequestRow const& row, SetupRequest const& req, Pack pack) {
  return runSetup(
      handler, row, req.ueIdx, [&req](LastSetup const& last) { return sameSetup(last.request, req); },
      [&req](LastSetup& last) { last.request = req; }, pack);
}
}  // namespace

GBL::CmnResult caviumHandleTunnelSetupRequest(GBL::ChannelId_e fromChannelId, GBL::StackPsRelay_tunnelSetupReq const& request) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, tunnelSetupReq = %p", static_cast<unsigned>(fromChannelId),
                static_cast<void const*>(&request));
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_SND_MSG, "%s: ueIdx = %u, crnti = %u",
          channelName(fromChannelId), request.ueIdx, request.crnti);
  // The tunnel of a UE dropped with a lost core, whose set-up came after the drop, would be
  // held by nobody: no release would come for it.
  if (!setUpTaken(__func__, request.ueIdx)) {
    {
      std::lock_guard<std::mutex> hold(psRelayTableLock());
      forgetLastSetup(request.ueIdx);
    }
    publishFailure(__func__, UPLANE_MSG_TUNNEL_SETUP_REQUEST, request.ueIdx);
    ENB_LOG_EXIT(kLog, "returnCode = %u", 1u);
    return GBL::RESULT_FAILURE;
  }
  if (!cellTakes(__func__, UPLANE_MSG_TUNNEL_SETUP_REQUEST, request.ueIdx, request.crnti)) {
    return refusedByTheCell(__func__, UPLANE_MSG_TUNNEL_SETUP_REQUEST, request.ueIdx);
  }
  return runTunnelSetup(__func__, kSetupRow, setupRequestOf(request), [&](unsigned char* b) { return pack_GtpSetupReq(b, request); });
}

GBL::CmnResult caviumHandleTunnelHoSetupRequest(GBL::ChannelId_e fromChannelId,
                                                GBL::StackPsRelay_tunnelHoSetupReq const& request) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, tunnelHoSetupReq = %p", static_cast<unsigned>(fromChannelId),
                static_cast<void const*>(&request));
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_SND_MSG, "%s: ueIdx = %u, crnti = %u",
          channelName(fromChannelId), request.ueIdx, request.crnti);
  if (!cellTakes(__func__, UPLANE_MSG_TUNNEL_HO_SETUP_REQUEST, request.ueIdx, request.crnti)) {
    return refusedByTheCell(__func__, UPLANE_MSG_TUNNEL_HO_SETUP_REQUEST, request.ueIdx);
  }
  return runTunnelSetup(__func__, kHoSetupRow, setupRequestOf(request), [&](unsigned char* b) { return pack_GtpHoSetupReq(b, request); });
}

namespace {
// A tunnel release names the UE whose tunnels it releases by the C-RNTI their set-up named: the
// eNB TEID of an index's bearer is the same for every UE that holds the index, so only the
// C-RNTI tells an earlier holder's release come late (or a wrong one) from the holder's. One
// that names none, or whose listed tunnels the UE holds under another C-RNTI, would end the
// live UE's data both ways for good: false after the line (under the table's lock). A listed
// bearer without a tunnel is judged by the packer as before.
bool releaseNamesTheHolder(const char* op, GBL::StackPsRelay_tunnelReleaseReq const& request) {
  if (request.ueIdx >= kPsRelayUes || request.tunnelList.numBearers > GBL::kMaxBearers) return true;  // refused on
  if (request.crnti == 0) {
    UPLN_LOG_AS(op, LEVEL_ERROR, "UE %u: the tunnel release names no C-RNTI (the one its tunnels' set-up named), refused",
                request.ueIdx);
    return false;
  }
  PsRelayUeEntry const& ue = psRelayUeTable[request.ueIdx];
  for (unsigned k = 0; k < request.tunnelList.numBearers; ++k) {
    const int s = slotOf(ue, request.tunnelList.bearerId[k], inUse);
    if (s < 0 || ue.bearer[s].crnti == request.crnti ||
        (ue.bearer[s].renamedCrnti != 0 && ue.bearer[s].renamedCrnti == request.crnti)) {
      continue;
    }
    UPLN_LOG_AS(op, LEVEL_ERROR, "UE %u: bearer %u's tunnel was set up for C-RNTI %u%s, the release names C-RNTI %u: refused",
                request.ueIdx, request.tunnelList.bearerId[k], ue.bearer[s].crnti,
                ue.bearer[s].renamedCrnti != 0 ? " (re-established since)" : "", request.crnti);
    return false;
  }
  return true;
}
}  // namespace

GBL::CmnResult caviumHandleTunnelReleaseRequest(GBL::ChannelId_e fromChannelId,
                                                GBL::StackPsRelay_tunnelReleaseReq const& request) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, tunnelReleaseReq = %p", static_cast<unsigned>(fromChannelId),
                static_cast<void const*>(&request));
  noticeRequest(__func__, fromChannelId, request.ueIdx);
  if (!cellTakes(__func__, UPLANE_MSG_TUNNEL_RELEASE_REQUEST, request.ueIdx, 0)) {
    return refusedByTheCell(__func__, UPLANE_MSG_TUNNEL_RELEASE_REQUEST, request.ueIdx);
  }
  bool named = false;
  {
    std::lock_guard<std::mutex> hold(psRelayTableLock());
    named = releaseNamesTheHolder(__func__, request);
  }
  if (!named) return refusedByTheCell(__func__, UPLANE_MSG_TUNNEL_RELEASE_REQUEST, request.ueIdx);
  return runRequest(__func__, kReleaseRow, request.ueIdx, [&](unsigned char* b) {
    std::uint16_t length = pack_GtpReleaseReq(b, request);
    if (length != 0) psRelayUeTable[request.ueIdx].pendingRelease = PsRelayRelease_tunnel;
    return length;
  });
}

namespace {
// A release of every tunnel slot UE `ueIdx` holds (the caller holds the lock).
GBL::StackPsRelay_tunnelReleaseReq allTunnelsOf(std::uint8_t ueIdx) {
  GBL::StackPsRelay_tunnelReleaseReq all{};
  all.ueIdx = ueIdx;
  for (auto const& slot : psRelayUeTable[ueIdx].bearer) {
    if (inUse(slot)) all.tunnelList.bearerId[all.tunnelList.numBearers++] = slot.bearerId;
  }
  return all;
}
}  // namespace

// Whether UE `ueIdx` (inside the table) holds a tunnel slot in any state but free.
bool holdsTunnel(std::uint8_t ueIdx) {
  std::lock_guard<std::mutex> hold(psRelayTableLock());
  for (auto const& slot : psRelayUeTable[ueIdx].bearer) {
    if (inUse(slot)) return true;
  }
  return false;
}

GBL::CmnResult caviumHandleUeReleaseRequest(GBL::ChannelId_e fromChannelId, GBL::StackPsRelay_ueReleaseReq const& request) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, ueReleaseReq = %p", static_cast<unsigned>(fromChannelId),
                static_cast<void const*>(&request));
  noticeRequest(__func__, fromChannelId, request.ueIdx);
  // A UE release for a UE none of whose releases has begun (an earlier holder's, late) would
  // leave that UE connected without its tunnels.
  if (!cellTakes(__func__, UPLANE_MSG_UE_RELEASE_REQUEST, request.ueIdx, 0)) {
    return refusedByTheCell(__func__, UPLANE_MSG_UE_RELEASE_REQUEST, request.ueIdx);
  }
  if (request.ueIdx < kPsRelayUes) {
    std::lock_guard<std::mutex> hold(psRelayTableLock());
    forgetLastSetup(request.ueIdx);
  }
  if (request.ueIdx < kPsRelayUes && !holdsTunnel(request.ueIdx)) {
    // Nothing to release is no failure: the UE is released as asked, without a record to upcore.
    ENB_LOG_INFO(kLog, "UE %u holds no tunnel: released without a record", request.ueIdx);
    if (DataSessionControl::DscPsRelayInterface::get().getBase()->sendUeReleaseComplete(
            GBL::ChannelId_stackUplane, {request.ueIdx, GBL::RESULT_SUCCESS}) != GBL::RESULT_SUCCESS) {
      ENB_LOG_ERROR(kLog, "sendUeReleaseComplete failed");
    }
    ENB_LOG_EXIT(kLog, "returnCode = %u", 0u);
    return GBL::RESULT_SUCCESS;
  }
  return runRequest(__func__, kUeReleaseRow, request.ueIdx, [&](unsigned char* b) -> std::uint16_t {
    std::uint16_t length = pack_GtpReleaseReq(b, allTunnelsOf(request.ueIdx));
    if (length != 0) psRelayUeTable[request.ueIdx].pendingRelease = PsRelayRelease_ue;
    return length;
  });
}

GBL::CmnResult caviumHandleTunnelDataFwdSetupRequest(GBL::ChannelId_e fromChannelId,
                                                     GBL::StackPsRelay_tunnelDataFwdSetupReq_t const& request) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, tunnelDataFwdSetupReq = %p", static_cast<unsigned>(fromChannelId),
                static_cast<void const*>(&request));
  noticeRequest(__func__, fromChannelId, request.ueIdx);
  if (!cellTakes(__func__, UPLANE_MSG_TUNNEL_DATA_FWD_SETUP_REQUEST, request.ueIdx, 0)) {
    return refusedByTheCell(__func__, UPLANE_MSG_TUNNEL_DATA_FWD_SETUP_REQUEST, request.ueIdx);
  }
  return runSetup(
      __func__, kFwdSetupRow, request.ueIdx,
      [&request](LastSetup const& last) { return sameForwarding(last.forwarding, request); },
      [&request](LastSetup& last) { last.forwarding = request; },
      [&request](unsigned char* b) { return pack_GtpDataFwdConfigReqSetup(b, request); });
}

GBL::CmnResult caviumHandleTunnelDataFwdReleaseRequest(GBL::ChannelId_e fromChannelId,
                                                       GBL::StackPsRelay_tunnelDataFwdReleaseReq_t const& request) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, tunnelDataFwdReleaseReq = %p", static_cast<unsigned>(fromChannelId),
                static_cast<void const*>(&request));
  noticeRequest(__func__, fromChannelId, request.ueIdx);
  if (!cellTakes(__func__, UPLANE_MSG_TUNNEL_DATA_FWD_RELEASE_REQUEST, request.ueIdx, 0)) {
    return refusedByTheCell(__func__, UPLANE_MSG_TUNNEL_DATA_FWD_RELEASE_REQUEST, request.ueIdx);
  }
  return runRequest(__func__, kFwdReleaseRow, request.ueIdx,
                    [&](unsigned char* b) { return pack_GtpDataFwdConfigReqRelease(b, request); });
}

// The entries of UEs dropped with the user plane, until it answers again (under the table's
// lock): a user plane that was held up, not started again, still holds their tunnels.
// The answers upcore still owes, by kind, for the records of entries a core's loss ended:
// their completions went out at the loss, so each such answer is taken without a word when
// it comes (PsRelayAnswer). A new upcore owes nothing.
namespace {
PsRelayUeEntry lostWithUserPlane[kPsRelayUes];

struct OwedAnswers {
  std::uint8_t setup = 0, dataFwd = 0, release = 0;
};
OwedAnswers owedAnswers[kPsRelayUes];

void owe(std::uint8_t& count) {
  if (count < UINT8_MAX) ++count;
}

// What a core's loss ended of one UE's entry, told to the data session control once the lock
// is let go: the set-up or forwarding request it awaited (ended with failure), a tunnel
// release it awaited, and whether the release of its tunnels went to upcore.
struct EndedEntry {
  PsRelayMessageType_e awaited = UPLANE_MSG_INVALID;
  bool tunnelReleaseAwaited = false;
  bool releaseSent = false;
};

// The request an entry in `state` awaits the answer of, and that answer's count.
struct AwaitedRow {
  PsRelayUeState_e state;
  PsRelayMessageType_e request;
  std::uint8_t OwedAnswers::*answer;
};
const AwaitedRow kAwaited[] = {
    {PsRelayUe_setupPending, UPLANE_MSG_TUNNEL_SETUP_REQUEST, &OwedAnswers::setup},
    {PsRelayUe_hoSetupPending, UPLANE_MSG_TUNNEL_HO_SETUP_REQUEST, &OwedAnswers::setup},
    {PsRelayUe_dataFwdSetupPending, UPLANE_MSG_TUNNEL_DATA_FWD_SETUP_REQUEST, &OwedAnswers::dataFwd},
    {PsRelayUe_dataFwdReleasePending, UPLANE_MSG_TUNNEL_DATA_FWD_RELEASE_REQUEST, &OwedAnswers::dataFwd},
};

// Under the lock: the entry `held` of UE `ueIdx` ends with a core's loss. Its tunnels' release
// goes to upcore (which may still hold them), and the slots are free at once: the answers to
// that release and to what the entry awaited may never come (a full ring, a lost core) and
// are owed instead of awaited.
EndedEntry endEntry(std::uint8_t ueIdx, PsRelayUeEntry const& held) {
  EndedEntry ended;
  OwedAnswers& owed = owedAnswers[ueIdx];
  for (auto const& row : kAwaited) {
    if (row.state != held.ueState) continue;
    ended.awaited = row.request;
    owe(owed.*row.answer);
  }
  if (held.pendingRelease != PsRelayRelease_none) owe(owed.release);
  ended.tunnelReleaseAwaited = held.pendingRelease == PsRelayRelease_tunnel;
  psRelayUeTable[ueIdx] = held;
  forgetLastSetup(ueIdx);  // its completions go out here: a set-up after this is a new one
  unsigned char buffer[kGtpBufferBytes] = {};
  const std::uint16_t length = pack_GtpReleaseReq(buffer, allTunnelsOf(ueIdx));
  ended.releaseSent = length != 0 && Cavium::ShmMgrInterface::get().getBase()->sendGtpReleaseReq(
                                         GBL::ChannelId_stacksRrc, length, buffer) == GBL::RESULT_SUCCESS;
  if (ended.releaseSent) owe(owed.release);
  psRelayUeTable[ueIdx] = PsRelayUeEntry{};
  return ended;
}

// The completions of an entry a core's loss or the cell's own release of its UE (`why`, under
// the operation `op`) ended: what it awaited, and the UE release (successful when its record
// went to upcore).
void tellEnded(std::uint8_t ueIdx, EndedEntry const& ended, const char* op = "caviumPsRelayDropUe",
               const char* why = "the lost core") {
  if (ended.releaseSent) {
    UPLN_LOG_AS(op, LEVEL_NOTICE, "UE %u: its tunnels are freed with %s, their release sent to upcore", ueIdx, why);
  } else {
    UPLN_LOG_AS(op, LEVEL_ERROR, "UE %u: its tunnels are freed with %s, their release did not reach upcore", ueIdx, why);
  }
  if (ended.awaited != UPLANE_MSG_INVALID) publishFailure(op, ended.awaited, ueIdx);
  const GBL::CmnResult result = ended.releaseSent ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
  auto* dsc = DataSessionControl::DscPsRelayInterface::get().getBase();
  if (ended.tunnelReleaseAwaited &&
      dsc->sendTunnelReleaseComplete(GBL::ChannelId_stackUplane, {ueIdx, result}) != GBL::RESULT_SUCCESS) {
    UPLN_LOG_AS(op, LEVEL_ERROR, "sendTunnelReleaseComplete failed");
  }
  if (dsc->sendUeReleaseComplete(GBL::ChannelId_stackUplane, {ueIdx, result}) != GBL::RESULT_SUCCESS) {
    UPLN_LOG_AS(op, LEVEL_ERROR, "sendUeReleaseComplete failed");
  }
}
}  // namespace

bool psRelayTakeOwedAnswer(unsigned ueIdx, PsRelayAnswer kind) {
  OwedAnswers& owed = owedAnswers[ueIdx];
  std::uint8_t& count = kind == PsRelayAnswer::kSetup     ? owed.setup
                        : kind == PsRelayAnswer::kDataFwd ? owed.dataFwd
                                                          : owed.release;
  if (count == 0) return false;
  --count;
  return true;
}

void caviumPsRelayDropUe(std::uint8_t ueIdx, bool userPlaneLost) {
  if (ueIdx >= kPsRelayUes) return;
  droppedWithCore[ueIdx].store(true);
  if (!holdsTunnel(ueIdx)) return;
  if (!userPlaneLost) {
    EndedEntry ended;
    {
      std::lock_guard<std::mutex> hold(psRelayTableLock());
      ended = endEntry(ueIdx, psRelayUeTable[ueIdx]);
    }
    tellEnded(ueIdx, ended);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(psRelayTableLock());
    lostWithUserPlane[ueIdx] = psRelayUeTable[ueIdx];
    psRelayUeTable[ueIdx] = PsRelayUeEntry{};
    forgetLastSetup(ueIdx);
  }
  ENB_LOG_INFO(kLog, "UE %u: its tunnels went with the user plane", ueIdx);
}

void caviumPsRelayReleaseUe(std::uint8_t ueIdx, const char* why) {
  if (ueIdx >= kPsRelayUes || !holdsTunnel(ueIdx)) return;
  EndedEntry ended;
  {
    std::lock_guard<std::mutex> hold(psRelayTableLock());
    ended = endEntry(ueIdx, psRelayUeTable[ueIdx]);
  }
  tellEnded(ueIdx, ended, __func__, why);
}

void caviumPsRelayRenameUe(std::uint8_t ueIdx, std::uint16_t oldCrnti, std::uint16_t newCrnti) {
  if (ueIdx >= kPsRelayUes || oldCrnti == 0) return;  // 0 names no UE
  std::lock_guard<std::mutex> hold(psRelayTableLock());
  for (auto& slot : psRelayUeTable[ueIdx].bearer) {
    if (inUse(slot) && (slot.crnti == oldCrnti || slot.renamedCrnti == oldCrnti)) slot.renamedCrnti = newCrnti;
  }
}

bool caviumPsRelayHoldsTunnels(std::uint8_t ueIdx) { return ueIdx < kPsRelayUes && holdsTunnel(ueIdx); }

void caviumPsRelayUserPlaneBack(bool sameProcess) {
  for (unsigned i = 0; i < kPsRelayUes; ++i) {
    const auto ueIdx = static_cast<std::uint8_t>(i);
    bool release = false;
    EndedEntry ended;
    {
      std::lock_guard<std::mutex> hold(psRelayTableLock());
      PsRelayUeEntry& kept = lostWithUserPlane[ueIdx];
      bool heldAny = false;
      for (auto const& slot : kept.bearer) heldAny = heldAny || inUse(slot);
      // The index serves nobody until the stack is up again; one that does keeps its entry.
      bool indexFree = true;
      for (auto const& slot : psRelayUeTable[ueIdx].bearer) indexFree = indexFree && !inUse(slot);
      if (!sameProcess) {
        owedAnswers[ueIdx] = OwedAnswers{};  // a new upcore answers nothing of the old one's
        forgetLastSetup(ueIdx);              // nor holds the tunnels a repeat would be answered for
      }
      if (heldAny && indexFree) {
        if (sameProcess) {
          ENB_LOG_NOTICE(kLog, "UE %u: the user plane that was lost still holds its tunnels: released", ueIdx);
        } else {
          ENB_LOG_NOTICE(kLog, "UE %u: its tunnels are released in the new user plane, which took those set up "
                               "after its start", ueIdx);
        }
        ended = endEntry(ueIdx, kept);
        release = true;
      }
      kept = PsRelayUeEntry{};
    }
    if (release) tellEnded(ueIdx, ended);
  }
}

void caviumPsRelayRefuse(PsRelayMessageType_e kind, std::uint32_t ueIdx) {
  publishFailure(__func__, kind, static_cast<std::uint8_t>(ueIdx > 255 ? 255 : ueIdx));
}

// ---- the relay's platform side: these handlers, in the order of the kinds ------------------
void caviumPsRelayInstall() {
  static const PsRelayPlatform kCavium{caviumPsRelayStart, caviumPsRelayStop, caviumPsRelayRefuse,
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, handler, ...) handler,
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND
  };
  psRelayInstallPlatform(kCavium);
}

#undef UPLN_LOG_AS

}  // namespace StackUplaneUser
