#pragma once
// Types the stack core link shares with its neighbours: the platform record it reads, the
// stack signal identifiers and the link's drop counters. Channels are GBL::ChannelId_e: the
// routers name ChannelId_stacksCommon as the sender of every signal they deliver.

#include <atomic>
#include <cstdint>

#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace Cavium {

// Platform type whose datastore literal is "nerith-73xx" (Q500): polling mode, allocator pools.
inline constexpr std::uint32_t kPlatformTypeNerith73xx = 4;

// What the link reads of the datastore container "/enb-internal/platform".
struct PlatformConfig {
  std::uint32_t platformType = 0;     // "platform-type"
  std::uint8_t numberOfSectors = 0;   // "number-of-sectors"
};

// The platform record read. The production implementation reads "/enb-internal/platform"
// of the process's own namespace through the general configuration facade, on the caller's
// thread at every call (nothing cached); tests replace it (facade setCurrent).
class PlatformConfigBase : public GBL::Base {
 public:
  // Fills `config`; RESULT_SUCCESS, or RESULT_FAILURE when the record cannot be read (then
  // `config` is unspecified).
  virtual GBL::CmnResult getPlatformConfig(PlatformConfig& config) = 0;
};

class PlatformConfigProd : public PlatformConfigBase {
 public:
  GBL::CmnResult getPlatformConfig(PlatformConfig& config) override;
};

class PlatformConfigInterface final : public GBL::Facade<PlatformConfigInterface, PlatformConfigBase, PlatformConfigProd> {
 public:
  using Facade::Facade;
};

// Stack signal identifiers that cross the rings.
enum StackSignal : std::uint16_t {
  // cellcore -> layer-2/PHY firmware (core 2)
  SIG_StatusReq = 0x2001,
  SIG_SnifferRequest = 0x7020,
  SIG_FapiConfigReq = 0x3078,
  SIG_RrcCellSetupReq = 0x3000,
  SIG_RrcCellDeletionReq = 0x3004,
  SIG_MacTmDataReq = 0x300f,
  SIG_RlcMacPhySetupReq = 0x3006,
  SIG_RlcMacPhyHOSetupReq = 0x3030,
  SIG_RrcMacPrepareHoRequest = 0x3036,
  SIG_RlcMacPhyReconfReq = 0x3008,
  SIG_RlcMacReEstablishmentReq = 0x300c,
  SIG_RlcReEstablishment = 0x3026,
  SIG_RlcMacPhyReleaseReq = 0x300a,
  SIG_PagingDataReq = 0x3010,
  // cellcore -> upcore (core 1)
  SIG_PdcpDataReq = 0x3014,
  SIG_PdcpSetupReq = 0x3015,
  SIG_PdcpHoSetupReq = 0x3027,
  SIG_PdcpReconfReq = 0x3017,
  SIG_PdcpReEstablishmentReq = 0x301b,
  SIG_PdcpReleaseReq = 0x3019,
  SIG_PdcpDataFwdSNEnquiry = 0x3029,
  SIG_PdcpDataFwdSNInd = 0x302c,
  SIG_PdcpDataFwdInd = 0x302b,
  SIG_PdcpFwdResumeInd = 0x302d,
  SIG_GtpSetupReq = 0x301c,
  SIG_GtpDataFwdConfigReq = 0x302e,
  SIG_GtpReleaseReq = 0x3020,
  // layer-2/PHY firmware -> cellcore
  SIG_StatusCnf = 0x2002,
  SIG_RrcCellSetupCnf = 0x3001,
  SIG_RrcCellDeletionCnf = 0x3005,
  SIG_RlcMacPhySetupCnf = 0x3007,
  SIG_RlcMacPhyReconfCnf = 0x3009,
  SIG_RlcMacPhyReleaseCnf = 0x300b,
  SIG_RlcMacPhyHOSetupCnf = 0x3031,
  SIG_RlcMacReEstablishmentCnf = 0x3058,
  SIG_MacSRInd = 0x306d,
  SIG_RLFailureInd = 0x7000,
  SIG_MacTMDataInd = 0x7001,
  SIG_RlcStatusInd = 0x7002,
  SIG_DrvInitCompleteInd = 0x7014,
  SIG_MacLongDrxExpireInd = 0x7017,
  SIG_SnifferResponse = 0x7021,
  SIG_FapiTtiStart = 0x7030,
  SIG_FapiTtiEnd = 0x7031,
  SIG_FapiScheduler = 0x7032,
  SIG_Ignored7600 = 0x7600,
  // upcore -> cellcore
  SIG_PdcpSetupCnf = 0x3016,
  SIG_PdcpReconfCnf = 0x3018,
  SIG_PdcpReleaseCnf = 0x301a,
  SIG_GtpSetupCnf = 0x301d,
  SIG_GtpReconfCnf = 0x301f,
  SIG_GtpReleaseCnf = 0x3021,
  SIG_PdcpHoSetupCnf = 0x3028,
  SIG_PdcpDataFwdSNResponse = 0x302a,
  SIG_GtpDataFwdConfigCnf = 0x302f,
  SIG_PdcpDataInd = 0x4000,
  SIG_PdcpStatusErrorInd = 0x4001,
  SIG_GtpErrorInd = 0x4002,
  SIG_GtpPathFailureInd = 0x5000,
};

// FAPI logger event kinds.
enum FapiEvent : std::uint32_t { FAPI_TTI_START = 0, FAPI_TTI_END = 1, FAPI_SCHEDULER = 2 };

// What the link refused or dropped because shared memory or a caller handed it something
// unusable. Process-wide; counts only grow.
struct ShmLinkCounters {
  std::atomic<std::uint64_t> badSlotLength{0};     // slot payload length above the slot's capacity
  std::atomic<std::uint64_t> badRingHeader{0};     // ring header with indices or geometry out of range
  std::atomic<std::uint64_t> ringHeaderRepairs{0}; // corrupt receive-ring headers rewritten by the receiver
  std::atomic<std::uint64_t> reassemblyDropped{0}; // user-plane messages dropped in reassembly
  std::atomic<std::uint64_t> sendTooLong{0};       // sends whose pieces do not fit a slot
  std::atomic<std::uint64_t> sendNoRing{0};        // sends to a ring not set up, bad entry or sector
  std::atomic<std::uint64_t> sendRingFull{0};      // sends refused because the ring was full
  std::atomic<std::uint64_t> unknownSignal{0};     // signals no consumer takes
  std::atomic<std::uint64_t> mailboxReadErrors{0}; // failed mailbox reads
};
ShmLinkCounters& shmLinkCounters();

}  // namespace Cavium
