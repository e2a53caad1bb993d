// The local lower-layer requests of one UE: one descriptor each on the skeleton of
// RrcUserLowerRequest.h {name, composition, send operation, error texts}.

#include <cstring>

#include "application/stacks/cavium/rrcuser/module/RrcUserLowerRequest.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserAdmission.h"
#include "application/stacks/cavium/rrcuser/RrcUserRelayTunnels.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserBearerRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"
#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/stackconfigcontrol/StackConfigControlLower.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/BigEndian.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

// ---- compositions (each between its debug lines "buffer = %p, <record> = %p" and "length = %u") ----
std::uint16_t packRlcMacReestReq(unsigned char* b, const GBL::StackRrcUser_rlcMacReEstReq& r) {
  ENB_LOG_ENTER(kLog, "buffer = %p, rlcMacReestReq = %p", static_cast<void*>(b), static_cast<const void*>(&r));
  octeon::storeBe16(b, r.ueIdx);
  octeon::storeBe16(b + 2, r.oldCrnti);
  octeon::storeBe16(b + 4, r.newCrnti);
  octeon::storeBe16(b + 6, r.ueIdx);
  ENB_LOG_EXIT(kLog, "length = %u", 8u);
  return 8;
}
// A request naming the UE alone: {UE index}, then zeros up to `length` bytes. Its lines are
// those of the composition step `function`; `record` names the record in the entry line.
std::uint16_t packUeOnlyRequest(const char* function, unsigned char* b, const GBL::StackRrcUser_ueOnlyReq& r,
                                const char* record, std::uint16_t length) {
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "buffer = %p, %s = %p",
             static_cast<void*>(b), record, static_cast<const void*>(&r));
  std::memset(b, 0, length);
  octeon::storeBe16(b, r.ueIdx);
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "length = %u",
             static_cast<unsigned>(length));
  return length;
}
std::uint16_t packRlcReestReq(unsigned char* b, const GBL::StackRrcUser_rlcReEstReq& r) {
  return packUeOnlyRequest(__func__, b, r, "rlcReestReq", 2);
}
std::uint16_t packPdcpReestReq(unsigned char* b, const GBL::StackRrcUser_pdcpReEstReq& r) {
  return packUeOnlyRequest(__func__, b, r, "pdcpReestReq", 8);  // bytes 2-7 reserved
}
std::uint16_t packPdcpReleaseReq(unsigned char* b, const GBL::StackRrcUser_pdcpReleaseReq& r) {
  return packUeOnlyRequest(__func__, b, r, "pdcpReleaseReq", 2);
}

// RlcMacPhyReleaseReq: 15-byte header {UE, 0, C-RNTI, four section lengths, UE}, the RLC
// release (head and SRB1, SRB2, the bearers), the scheduler logical-channel release (14),
// the scheduler UE release (3) and the PHY UE release (2).
std::uint16_t packRlcMacPhyReleaseReq(unsigned char* b, const GBL::StackRrcUser_rlcMacPhyReleaseReq& r) {
  ENB_TRACE_SCOPE(kLog, "buffer = %p, rlcMacPhyReleaseReq = %p", static_cast<void*>(b), static_cast<const void*>(&r));
  trace.exit("length = %u", 0u);  // a refusal traces its failure
  if (r.numConfigs > GBL::kMaxReleasedBearers) {
    // Releasing 8 of them would leave the others configured while the controller thinks them gone.
    ENB_LOG_ERROR(kLog, "Too many configs (%u)", r.numConfigs);
    return 0;
  }
  std::memset(b, 0, 15);
  octeon::storeBe16(b, r.ueIdx);
  octeon::storeBe16(b + 3, r.crnti);
  octeon::storeBe16(b + 13, r.ueIdx);
  unsigned char* rlc = b + 15;
  octeon::storeBe16(rlc, r.ueIdx);
  octeon::storeBe16(rlc + 2, r.ueIdx);
  unsigned at = 5;
  at += packRlcReleaseSrb(rlc + at, 1);
  at += packRlcReleaseSrb(rlc + at, 2);
  for (unsigned i = 0; i < r.numConfigs; ++i) at += packRlcReleaseDrb(rlc + at, r.configs[i].bearerId);
  rlc[4] = static_cast<unsigned char>(2 + r.numConfigs);
  octeon::storeBe16(b + 5, static_cast<std::uint16_t>(at));
  unsigned char* lc = rlc + at;
  std::memset(lc, 0, 14);
  octeon::storeBe16(lc, r.crnti);
  lc[2] = static_cast<unsigned char>(2 + r.numConfigs);
  lc[3] = 1;
  lc[4] = 2;
  for (unsigned i = 0; i < r.numConfigs; ++i) lc[5 + i] = r.configs[i].logicalChIdentity;
  octeon::storeBe16(b + 7, 14);
  unsigned char* ue = lc + 14;
  octeon::storeBe16(ue, r.crnti);
  ue[2] = 0;
  octeon::storeBe16(b + 9, 3);
  octeon::storeBe16(ue + 3, r.crnti);
  octeon::storeBe16(b + 11, 2);
  const auto length = static_cast<std::uint16_t>(ue + 5 - b);
  trace.exit("length = %u", length);
  return length;
}

using Shm = Cavium::ShmMgrBase;
const LowerRequest<GBL::StackRrcUser_rlcMacPhySetupReq> kRlcMacPhySetup{
    "rlcMacPhySetupReq", packRlcMacPhySetupReq, &Shm::sendRlcMacPhySetupReq, "packRlcMacPhySetupReq failed",
    ":ShmMgrInterface::get().sendRlcMacPhySetupReq failed", Notice::CrntiAndUe, false, false,
    &StackCfgLower::rrcRlcMacPhySetupCnf};
const LowerRequest<GBL::StackRrcUser_pdcpSetupReq> kPdcpSetup{
    "pdcpSetupReq", packPdcpSetupReq, &Shm::sendPdcpSetupReq, "packPdcpSetupReq failed",
    ":ShmMgrInterface::get().sendPdcpSetupReq failed", Notice::CrntiAndUe, false, false, nullptr,
    &StackCfgLower::rrcPdcpSetupCnf, ReconfKind::PdcpSetup};
const LowerRequest<GBL::StackRrcUser_rlcMacReEstReq> kRlcMacReEst{
    "rlcMacReEstReq", packRlcMacReestReq, &Shm::sendRlcMacReEstReq, "packRlcMacReestReq failed",
    ":ShmMgrInterface::get().sendRlcMacReEstReq failed", Notice::Ue, false, false, nullptr,
    &StackCfgLower::rrcRlcMacReEstCnf};
const LowerRequest<GBL::StackRrcUser_rlcReEstReq> kRlcReEst{
    "rlcReEstReq", packRlcReestReq, &Shm::sendRlcReEstReq, "packRlcReestReq failed",
    ":ShmMgrInterface::get().sendRlcReEstReq failed", Notice::Ue};
const LowerRequest<GBL::StackRrcUser_rlcMacPhyReleaseReq> kRlcMacPhyRelease{
    "rlcMacPhyReleaseReq", packRlcMacPhyReleaseReq, &Shm::sendRlcMacPhyReleaseReq, "packRlcMacPhyReleaseReq failed",
    ":ShmMgrInterface::get().sendRlcMacPhyReleaseReq failed", Notice::CrntiAndUe, false, false, nullptr,
    &StackCfgLower::rrcRlcMacPhyReleaseCnf};
const LowerRequest<GBL::StackRrcUser_pdcpReEstReq> kPdcpReEst{
    "pdcpReEstReq", packPdcpReestReq, &Shm::sendPdcpReEstReq, "packPdcpReestReq failed",
    ":ShmMgrInterface::get().sendPdcpReEstReq failed", Notice::Ue};
const LowerRequest<GBL::StackRrcUser_pdcpReleaseReq> kPdcpRelease{
    "pdcpReleaseReq", packPdcpReleaseReq, &Shm::sendPdcpReleaseReq, "packPdcpReleaseReq failed",
    ":ShmMgrInterface::get().sendPdcpReleaseReq failed", Notice::Ue, false, false, nullptr,
    &StackCfgLower::rrcPdcpReleaseCnf};
const LowerRequest<GBL::StackRrcUser_rlcMacPhyReconfReq> kRlcMacPhyReconf{
    "rlcMacPhyReconfReq", packRlcMacPhyReconfReq, &Shm::sendRlcMacPhyReconfReq, "sendRlcMacPhyReconfReq failed",
    ":ShmMgrInterface::get().sendRlcMacPhyReconfReq failed", Notice::CrntiAndUe, false, true,
    &StackCfgLower::rrcRlcMacPhyReconfCnf, nullptr, ReconfKind::RlcMacPhy};
const LowerRequest<GBL::StackRrcUser_pdcpReconfReq> kPdcpReconf{
    "pdcpReconfReq", packPdcpReconfReq, &Shm::sendPdcpReconfReq, "packPdcpReconfReq failed",
    ":ShmMgrInterface::get().sendPdcpReconfReq failed", Notice::Ue, false, false, nullptr,
    &StackCfgLower::rrcPdcpReconfCnf, ReconfKind::Pdcp};

}  // namespace

std::uint64_t requestFingerprint(const unsigned char* bytes, std::size_t length) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < length; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
  return h;
}

std::uint64_t requestFingerprint(const unsigned char* bytes, std::size_t length, std::uint16_t crnti) {
  std::uint64_t h = requestFingerprint(bytes, length);
  h = (h ^ (crnti >> 8)) * 0x100000001b3ull;
  return (h ^ (crnti & 0xFFu)) * 0x100000001b3ull;
}

namespace {

StackConfigControl::StackConfigControlLowerBase* lower() {
  return StackConfigControl::StackConfigControlLowerInterface::get().getBase();
}

}  // namespace

// The set-up is admitted by the index's state and the rule of a new UE (RrcUserUeStates.h,
// RrcUserAdmission.h) and claims its UE index first: a UE the cell does not take, an index with
// a live context, or the set-up of the UE whose release freed the index last come again, is
// refused through the procedure's confirm (failure), and nothing reaches the firmware. A
// refusal, too, is traced between the operation's entry and its exit.
GBL::CmnResult StackRrcUserLocalProd::rlcMacPhySetupReq(GBL::ChannelId_e from,
                                                        const GBL::StackRrcUser_rlcMacPhySetupReq& record) {
  traceRequestEntry(kRlcMacPhySetup, from, record);
  std::uint16_t owner = 0;
  // An index whose earlier UE's tunnels the relay still holds takes no new UE (RrcUserRelayTunnels.h).
  const bool admitted =
      indexFreeAtTheRelay("rlcMacPhySetupReq", record.ueIdx, record.crnti) &&
      admitUeRequest("rlcMacPhySetupReq", UeRequest::LowerSetup, record.ueIdx, record.crnti) == Verdict::CarriedOut;
  if (!admitted || !claimUeContext(record.ueIdx, record.crnti, owner)) {
    if (admitted) {
      refuseHeldIndex("rlcMacPhySetupReq", record.ueIdx, owner, record.crnti);  // claimed between the two
    }
    const GBL::RlcMacPhySetupCnf refused{record.crnti, record.ueIdx, GBL::RESULT_FAILURE};
    if (lower()->rrcRlcMacPhySetupCnf(GBL::ChannelId_stacksRrc, refused) == GBL::RESULT_FAILURE) {
      ENB_LOG_ERROR(kLog, "rlcMacPhySetupCnf failed");
    }
    return traceRequestExit(kRlcMacPhySetup, GBL::RESULT_FAILURE);
  }
  const GBL::CmnResult result = composeAndSend(kRlcMacPhySetup, record);
  if (result != GBL::RESULT_SUCCESS) {
    releaseUeContext(record.ueIdx);
  } else {
    guardUeSetUp(record.ueIdx, record.crnti);
  }
  return result;
}

// The PDCP set-up of another UE's index would replace that UE's PDCP entity; that of an index no
// set-up claimed (a released UE's, delivered again), or of a UE that went with a lost core before
// it came, would give upcore an entity nobody releases (and the next UE's set-up on the index
// would find it there); that of a UE past its security would have upcore release its live entity
// as a stale one. The same set-up delivered again with none between is answered as the first
// (ReconfKind::PdcpSetup).
GBL::CmnResult StackRrcUserLocalProd::pdcpSetupReq(GBL::ChannelId_e from, const GBL::StackRrcUser_pdcpSetupReq& record) {
  traceRequestEntry(kPdcpSetup, from, record);
  if (admitUeRequest("pdcpSetupReq", UeRequest::PdcpSetup, record.ueIdx, record.crnti) == Verdict::Refused) {
    const GBL::PdcpSetupCnf refused{record.ueIdx, GBL::RESULT_FAILURE};
    if (lower()->rrcPdcpSetupCnf(GBL::ChannelId_stacksRrc, refused) == GBL::RESULT_FAILURE) {
      ENB_LOG_ERROR(kLog, "pdcpSetupCnf failed");
    }
    return traceRequestExit(kPdcpSetup, GBL::RESULT_FAILURE);
  }
  return composeAndSend(kPdcpSetup, record);
}

// A re-establishment names the C-RNTI the UE had: one naming another than the index holder's
// (a late or repeated request, another UE's) would re-establish the live UE's lower layers and
// give its index a C-RNTI it does not have, so that its own release would then be refused and
// its index stay held. Refused through its confirm (failure); nothing reaches the firmware.
// A re-establishment of an index that holds no UE, or of a UE under release, is refused by the
// table; so is a new C-RNTI the set-up would refuse (no C-RNTI value, or one the live UE of
// another index holds: two indexes would hold it, and a release of one would release the
// other's at the firmware), before the table is asked.
GBL::CmnResult StackRrcUserLocalProd::rlcMacReEstReq(GBL::ChannelId_e from, const GBL::StackRrcUser_rlcMacReEstReq& record) {
  traceRequestEntry(kRlcMacReEst, from, record);
  std::uint16_t holder = 0;
  const bool otherHolder = ueStateAt(record.ueIdx, holder) != UeState::Free && holder != 0 && holder != record.oldCrnti;
  if ((!otherHolder && !crntiFreeFor("rlcMacReEstReq", "new C-RNTI", record.ueIdx, record.newCrnti)) ||
      admitUeRequest("rlcMacReEstReq", UeRequest::ReEstablishment, record.ueIdx, record.oldCrnti) == Verdict::Refused) {
    confirmFailure(kRlcMacReEst, record);
    return traceRequestExit(kRlcMacReEst, GBL::RESULT_FAILURE);
  }
  const GBL::CmnResult result = composeAndSend(kRlcMacReEst, record);
  if (result == GBL::RESULT_SUCCESS) {
    renameUeContext(record.ueIdx, record.newCrnti);
    guardUeReEstablishment(record.ueIdx, record.newCrnti);
    renameRelayTunnels(record.ueIdx, record.oldCrnti, record.newCrnti);
  }
  return result;
}

// The release frees the index once the firmware has it (the ring keeps the order, so a
// set-up sent after it finds the context gone). A release naming another C-RNTI than the
// index holder's is refused through its confirm (failure): it would end the live UE.
GBL::CmnResult StackRrcUserLocalProd::rlcMacPhyReleaseReq(GBL::ChannelId_e from,
                                                          const GBL::StackRrcUser_rlcMacPhyReleaseReq& record) {
  traceRequestEntry(kRlcMacPhyRelease, from, record);
  if (admitUeRequest("rlcMacPhyReleaseReq", UeRequest::LowerRelease, record.ueIdx, record.crnti) == Verdict::Refused) {
    const GBL::StackRrcUser_rlcMacPhyReleaseCnf refused{record.ueIdx, GBL::RESULT_FAILURE};
    if (lower()->rrcRlcMacPhyReleaseCnf(GBL::ChannelId_stacksRrc, refused) == GBL::RESULT_FAILURE) {
      ENB_LOG_ERROR(kLog, "rlcMacPhyReleaseCnf failed");
    }
    return traceRequestExit(kRlcMacPhyRelease, GBL::RESULT_FAILURE);
  }
  const GBL::CmnResult result = composeAndSend(kRlcMacPhyRelease, record);
  if (result == GBL::RESULT_SUCCESS) {
    releaseUeContext(record.ueIdx);
    endUeSetUpGuard(record.ueIdx);
  }
  return result;
}

// A lower-layer reconfiguration naming another C-RNTI than the index holder's would configure
// the live UE's lower layers with another UE's composition, and the controller would take it
// for that UE's: refused through its confirm (failure); nothing reaches the firmware.
GBL::CmnResult StackRrcUserLocalProd::rlcMacPhyReconfReq(GBL::ChannelId_e from,
                                                         const GBL::StackRrcUser_rlcMacPhyReconfReq& record) {
  return admitAndSendUe(kRlcMacPhyReconf, UeRequest::LowerReconfiguration, from, record, record.crnti);
}

// The PDCP release that follows a refused lower-layer release of the same UE (it names the
// index alone) would end the live UE's PDCP entity, and so would one for a UE none of whose
// releases has begun: refused through its confirm (failure).
GBL::CmnResult StackRrcUserLocalProd::pdcpReleaseReq(GBL::ChannelId_e from, const GBL::StackRrcUser_pdcpReleaseReq& record) {
  return admitAndSendUe(kPdcpRelease, UeRequest::PdcpRelease, from, record, 0);
}

// The PDCP re-establishment resets the UE's COUNTs: for a UE whose lower layers were not
// re-established (alone, after a refused one, or a late copy once the UE is whole) its UE
// would fail every integrity check after it. Refused with its line (it has no confirm).
GBL::CmnResult StackRrcUserLocalProd::pdcpReEstReq(GBL::ChannelId_e from, const GBL::StackRrcUser_pdcpReEstReq& record) {
  return admitAndSendUe(kPdcpReEst, UeRequest::PdcpReEstablishment, from, record, 0);
}

GBL::CmnResult StackRrcUserLocalProd::rlcReEstReq(GBL::ChannelId_e from, const GBL::StackRrcUser_rlcReEstReq& record) {
  return admitAndSendUe(kRlcReEst, UeRequest::RlcReEstablishment, from, record, 0);
}

GBL::CmnResult StackRrcUserLocalProd::pdcpReconfReq(GBL::ChannelId_e from, const GBL::StackRrcUser_pdcpReconfReq& record) {
  return admitAndSendUe(kPdcpReconf, UeRequest::PdcpReconfiguration, from, record, 0);
}

}  // namespace StackRrcUser
