// The local lower-layer requests of one UE: one descriptor each on the skeleton of
// RrcUserLowerRequest.h {name, composition, send operation, error texts}.

#include <cstring>

#include "application/stacks/cavium/rrcuser/module/RrcUserLowerRequest.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserBearerRecords.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/BigEndian.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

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
const LowerRequest<GBL::StackRrcUser_rlcMacPhyReconfReq> kRlcMacPhyReconf{
    "rlcMacPhyReconfReq", packRlcMacPhyReconfReq, &Shm::sendRlcMacPhyReconfReq, "sendRlcMacPhyReconfReq failed",
    ":ShmMgrInterface::get().sendRlcMacPhyReconfReq failed"};
const LowerRequest<GBL::StackRrcUser_pdcpReconfReq> kPdcpReconf{
    "pdcpReconfReq", packPdcpReconfReq, &Shm::sendPdcpReconfReq, "packPdcpReconfReq failed",
    ":ShmMgrInterface::get().sendPdcpReconfReq failed"};

}  // namespace

// The operations, one per descriptor: {operation, record, descriptor}.
#define RRCUSER_LOWER_REQUESTS(X)                                             \
  X(rlcMacPhySetupReq, StackRrcUser_rlcMacPhySetupReq, kRlcMacPhySetup)       \
  X(pdcpSetupReq, StackRrcUser_pdcpSetupReq, kPdcpSetup)                      \
  X(rlcMacReEstReq, StackRrcUser_rlcMacReEstReq, kRlcMacReEst)                \
  X(rlcReEstReq, StackRrcUser_rlcReEstReq, kRlcReEst)                         \
  X(rlcMacPhyReleaseReq, StackRrcUser_rlcMacPhyReleaseReq, kRlcMacPhyRelease) \
  X(pdcpReEstReq, StackRrcUser_pdcpReEstReq, kPdcpReEst)                      \
  X(pdcpReleaseReq, StackRrcUser_pdcpReleaseReq, kPdcpRelease)                \
  X(rlcMacPhyReconfReq, StackRrcUser_rlcMacPhyReconfReq, kRlcMacPhyReconf)    \
  X(pdcpReconfReq, StackRrcUser_pdcpReconfReq, kPdcpReconf)
RRCUSER_LOWER_REQUESTS(RRCUSER_DEFINE_REQUEST)

}  // namespace StackRrcUser
