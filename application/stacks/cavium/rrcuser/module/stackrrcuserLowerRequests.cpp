// The local lower-layer requests of one UE: one skeleton (log, compose, check against one
// ring slot, send, log) and one descriptor per request {name, composition, send operation,
// error texts}.

#include <cstring>
#include <type_traits>

#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/BigEndian.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
using Send = GBL::CmnResult (Cavium::ShmMgrBase::*)(GBL::ChannelId_e, unsigned short, void*);

template <class Record>
struct LowerRequest {
  const char* name;        // the operation, in the notice line
  std::uint16_t (*pack)(unsigned char* buffer, const Record& record);
  Send send;
  const char* packFailed;  // error line when nothing could be composed
  const char* sendFailed;  // error line when the ring refused it
};

template <class Record>
std::uint16_t crntiOf(const Record& r) {
  if constexpr (std::is_same_v<Record, GBL::StackRrcUser_rlcMacReEstReq>) {
    return r.newCrnti;
  } else if constexpr (std::is_same_v<Record, GBL::StackRrcUser_ueOnlyReq>) {
    return 0;
  } else {
    return r.crnti;
  }
}

// Composes and sends one request. A composition of 0 bytes or beyond one ring slot is
// refused: nothing is sent.
template <class Record>
GBL::CmnResult packAndSend(const LowerRequest<Record>& request, GBL::ChannelId_e from, const Record& record) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, %s = %p", static_cast<unsigned>(from), request.name,
                static_cast<const void*>(&record));
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_HLD_MSG, "%s: crnti = %u, ueIdx = %u",
          LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(from), crntiOf(record), record.ueIdx);
  unsigned char buffer[kRequestBytes];
  const std::uint16_t length = request.pack(buffer, record);
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (length == 0 || length > kRingSlotBytes) {
    ENB_LOG_ERROR(kLog, "%s (length %u)", request.packFailed, length);
  } else if ((Cavium::ShmMgrInterface::get().getBase()->*request.send)(GBL::ChannelId_stacksRrc, length, buffer) !=
             GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "%s", request.sendFailed);
  } else {
    result = GBL::RESULT_SUCCESS;
  }
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

// ---- compositions ----
std::uint16_t packRlcMacReestReq(unsigned char* b, const GBL::StackRrcUser_rlcMacReEstReq& r) {
  octeon::storeBe16(b, r.ueIdx);
  octeon::storeBe16(b + 2, r.oldCrnti);
  octeon::storeBe16(b + 4, r.newCrnti);
  octeon::storeBe16(b + 6, r.ueIdx);
  return 8;
}
std::uint16_t packUeIndex(unsigned char* b, const GBL::StackRrcUser_ueOnlyReq& r) {
  octeon::storeBe16(b, r.ueIdx);
  return 2;
}
std::uint16_t packPdcpReestReq(unsigned char* b, const GBL::StackRrcUser_pdcpReEstReq& r) {
  std::memset(b, 0, 8);
  return static_cast<std::uint16_t>(packUeIndex(b, r) + 6);
}

// RlcMacPhyReleaseReq: 15-byte header {UE, 0, C-RNTI, four section lengths, UE}, the RLC
// release (head and SRB1, SRB2, the bearers), the scheduler logical-channel release (14),
// the scheduler UE release (3) and the PHY UE release (2).
std::uint16_t packRlcMacPhyReleaseReq(unsigned char* b, const GBL::StackRrcUser_rlcMacPhyReleaseReq& r) {
  ENB_LOG_ENTER(kLog, "buffer = %p, rlcMacPhyReleaseReq = %p", static_cast<void*>(b), static_cast<const void*>(&r));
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
  ENB_LOG_EXIT(kLog, "length = %u", length);
  return length;
}

using Shm = Cavium::ShmMgrBase;
const LowerRequest<GBL::StackRrcUser_rlcMacPhySetupReq> kRlcMacPhySetup{
    "rlcMacPhySetupReq", packRlcMacPhySetupReq, &Shm::sendRlcMacPhySetupReq, "packRlcMacPhySetupReq failed",
    ":ShmMgrInterface::get().sendRlcMacPhySetupReq failed"};
const LowerRequest<GBL::StackRrcUser_pdcpSetupReq> kPdcpSetup{
    "pdcpSetupReq", packPdcpSetupReq, &Shm::sendPdcpSetupReq, "packPdcpSetupReq failed",
    ":ShmMgrInterface::get().sendPdcpSetupReq failed"};
const LowerRequest<GBL::StackRrcUser_rlcMacReEstReq> kRlcMacReEst{
    "rlcMacReEstReq", packRlcMacReestReq, &Shm::sendRlcMacReEstReq, "packRlcMacReestReq failed",
    ":ShmMgrInterface::get().sendRlcMacReEstReq failed"};
const LowerRequest<GBL::StackRrcUser_rlcReEstReq> kRlcReEst{
    "rlcReEstReq", packUeIndex, &Shm::sendRlcReEstReq, "packRlcReestReq failed",
    ":ShmMgrInterface::get().sendRlcReEstReq failed"};
const LowerRequest<GBL::StackRrcUser_rlcMacPhyReleaseReq> kRlcMacPhyRelease{
    "rlcMacPhyReleaseReq", packRlcMacPhyReleaseReq, &Shm::sendRlcMacPhyReleaseReq, "packRlcMacPhyReleaseReq failed",
    ":ShmMgrInterface::get().sendRlcMacPhyReleaseReq failed"};
const LowerRequest<GBL::StackRrcUser_pdcpReEstReq> kPdcpReEst{
    "pdcpReEstReq", packPdcpReestReq, &Shm::sendPdcpReEstReq, "packPdcpReestReq failed",
    ":ShmMgrInterface::get().sendPdcpReEstReq failed"};
const LowerRequest<GBL::StackRrcUser_pdcpReleaseReq> kPdcpRelease{
    "pdcpReleaseReq", packUeIndex, &Shm::sendPdcpReleaseReq, "packPdcpReleaseReq failed",
    ":ShmMgrInterface::get().sendPdcpReleaseReq failed"};

}  // namespace

GBL::CmnResult StackRrcUserLocalProd::rlcMacPhySetupReq(GBL::ChannelId_e from, const GBL::StackRrcUser_rlcMacPhySetupReq& r) {
  return packAndSend(kRlcMacPhySetup, from, r);
}
GBL::CmnResult StackRrcUserLocalProd::pdcpSetupReq(GBL::ChannelId_e from, const GBL::StackRrcUser_pdcpSetupReq& r) {
  return packAndSend(kPdcpSetup, from, r);
}
GBL::CmnResult StackRrcUserLocalProd::rlcMacReEstReq(GBL::ChannelId_e from, const GBL::StackRrcUser_rlcMacReEstReq& r) {
  return packAndSend(kRlcMacReEst, from, r);
}
GBL::CmnResult StackRrcUserLocalProd::rlcReEstReq(GBL::ChannelId_e from, const GBL::StackRrcUser_rlcReEstReq& r) {
  return packAndSend(kRlcReEst, from, r);
}
GBL::CmnResult StackRrcUserLocalProd::rlcMacPhyReleaseReq(GBL::ChannelId_e from,
                                                          const GBL::StackRrcUser_rlcMacPhyReleaseReq& r) {
  return packAndSend(kRlcMacPhyRelease, from, r);
}
GBL::CmnResult StackRrcUserLocalProd::pdcpReEstReq(GBL::ChannelId_e from, const GBL::StackRrcUser_pdcpReEstReq& r) {
  return packAndSend(kPdcpReEst, from, r);
}
GBL::CmnResult StackRrcUserLocalProd::pdcpReleaseReq(GBL::ChannelId_e from, const GBL::StackRrcUser_pdcpReleaseReq& r) {
  return packAndSend(kPdcpRelease, from, r);
}

}  // namespace StackRrcUser
