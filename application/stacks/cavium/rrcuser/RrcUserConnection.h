#pragma once
// The RRC connection procedures of the RRC user module: one UE at a time, as the
// controllers drive it, with no state kept between calls.
//
//   // broker delivery thread (the service hooks):
//   StackRrcUser::StackRrcUserLocalInterface::get().getBase()->rlcMacPhySetupReq(channel, request);
//   StackRrcUser::StackRrcUserLocalInterface::get().getBase()->pdcpSetupReq(channel, pdcp);
//   StackRrcUser::StackRrcUserConnectionInterface::get().getBase()->rrcConnectionSetup(channel, setup);
//   // reactor 3 (the dispatch of channel 14, and the generic RRC module's queue):
//   StackRrcUser::connectionRequest(indication, decodedRequest);
//   StackRrcUser::rrcConnectionRejectCavium(channel, reject);
//
// - A connection request (0x7001 with an RRCConnectionRequest) is reported to the data
//   session control; the reject answers it with an RRCConnectionReject (wait time 3 s) in a
//   MAC transparent-mode data request (0x300f) and reports its outcome.
// - The setup sends an RRCConnectionSetup (SRB1, the cell's MAC and PHY defaults) in 0x300f;
//   the lower-layer setup requests configure RLC/MAC/PHY (0x3006, 819 bytes) and SRB1's
//   PDCP (0x3015, 18 bytes). The UE's setup complete is reported to the stack configuration
//   control, and so is every lower-layer confirm.
// - Every ring message is checked against one ring slot (2048 bytes) before it is sent; a
//   request that cannot be built puts nothing on the ring.
// Operations return RESULT_SUCCESS or RESULT_FAILURE (logged under STCK_RRC); every ring
// send and report names ChannelId_stacksRrc, whatever channel the request came from.

#include <string.h>

#include <cstddef>
#include <cstdint>

#include "application/dataSessionControl/DscRrc.h"
#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/rrcuser/RrcUserBearers.h"
#include "application/stacks/cavium/rrcuser/RrcUserNasSecurity.h"
#include "application/stacks/cavium/rrcuser/RrcUserPeerRecords.h"
#include "application/stacks/cavium/stackconfigcontrol/StackConfigControlLower.h"
#include "framework/common/GblBase.h"

namespace asn1::rrc::read {
class RRCConnectionRequest;
class RRCConnectionSetupComplete;
class RRCConnectionReestablishmentRequest;
class RRCConnectionReestablishmentComplete;
class RRCConnectionReconfigurationComplete;
}  // namespace asn1::rrc::read

namespace GBL {

enum RrcReportModeAperiodic_e : std::int32_t {
  rrcReportModeAperiodic_none = 0,
  rrcReportModeAperiodic_rm12 = 1,
  rrcReportModeAperiodic_rm20 = 2,
  rrcReportModeAperiodic_rm22 = 3,
  rrcReportModeAperiodic_rm30 = 4,
  rrcReportModeAperiodic_rm31 = 5,
  rrcReportModeAperiodic_rm32 = 6,
};

// Per-UE dimensioning chosen by the controller.
struct RrcDimConfig {
  std::uint8_t srPucchResourceIndex;
  std::uint8_t srConfigIndex;
  std::uint8_t cqiPucchResourceIndex;
  std::uint8_t cqiPmiConfigIndex;
  std::uint16_t srsConfigIndex;
  std::uint8_t transmissionComb;
  std::uint8_t cyclicShift;
};

// Aperiodic CQI reporting.
struct RrcCqiReportInfo {
  std::uint8_t active;
  std::uint16_t maxTimeBetweenReport;
  RrcReportModeAperiodic_e reportModeAperiodic;
};

struct StackRrcUser_connSetup {
  std::uint16_t tempcrnti;
  std::uint8_t transactionId;
  std::uint8_t ueIdx;
  RrcDimConfig dimConfig;
  RrcCqiReportInfo cqiReportType;
  std::uint32_t ueConfig;
  std::uint32_t ueDef2;
  StackRrcMsg3 msg3;
};

struct StackRrcUser_rlcMacPhySetupReq {
  std::uint16_t crnti;
  std::uint8_t ueIdx;
  RrcDimConfig dimConfig;
  RrcCqiReportInfo cqiReportType;
};

struct StackRrcUser_pdcpSetupReq {
  std::uint16_t crnti;
  std::uint8_t ueIdx;
};

inline constexpr unsigned kMaxReleasedBearers = 8;
struct StackRrcUser_rlcMacPhyReleaseReq {
  std::uint16_t crnti;
  std::uint8_t ueIdx;
  std::uint8_t numConfigs;  // at most kMaxReleasedBearers
  struct {
    std::uint8_t bearerId;
    std::uint8_t logicalChIdentity;
  } configs[kMaxReleasedBearers];
};

struct StackRrcUser_rlcMacReEstReq {
  std::uint8_t ueIdx;
  std::uint16_t oldCrnti;
  std::uint16_t newCrnti;
};

// The requests that name the UE alone.
struct StackRrcUser_ueOnlyReq {
  std::uint8_t ueIdx;
};
using StackRrcUser_rlcReEstReq = StackRrcUser_ueOnlyReq;
using StackRrcUser_pdcpReEstReq = StackRrcUser_ueOnlyReq;
using StackRrcUser_pdcpReleaseReq = StackRrcUser_ueOnlyReq;

// What the cell's dimensioning gives one UE, with the measurements it is to make.
struct RrcDynamicConfig {
  RrcCqiReportInfo cqiReportType;
  RrcDimConfig dimConfig;
  RrcMeasInfoList measInfoList;
};

// The UE's security context travels with the order (the re-establishment itself does not
// use it); its KeNB is wiped when the record goes.
struct StackRrcUser_connReest {
  std::uint16_t oldCrnti;
  std::uint16_t newCrnti;
  std::uint8_t transactionId;
  std::uint8_t ueIdx;
  RrcDynamicConfig dynamicCellCfg;
  std::uint32_t ueConfig;
  std::uint32_t ueDef2;
  UeSecurityInfo ueSecurityInfo;
  StackRrcMsg3 msg3;
  ~StackRrcUser_connReest() { explicit_bzero(&ueSecurityInfo, sizeof ueSecurityInfo); }
};

struct StackRrcUser_connRelease {
  std::uint8_t ueIdx;
  std::uint8_t transactionId;
  std::uint8_t redirectedCarrierInfoPresent;
  std::uint32_t cause;  // 0 loadBalancingTAUrequired, otherwise other
};

// Deletion of a UE context in the stack: the C-RNTI of the UE.
struct StackRrcUser_deleteContext {
  std::uint16_t crnti;
};

// The bearer operation of a reconfiguration.
enum RrcDrbOperation_e : std::uint32_t {
  rrcDrbOperation_none = 0,
  rrcDrbOperation_add = 1,      // the bearers of drbList
  rrcDrbOperation_release = 2,  // the bearers of drbReleaseList
};

inline constexpr unsigned kMaxReconfNasMsgs = 3;
inline constexpr unsigned kMaxNasMsgBytes = 1024;
struct StackRrcUser_nasMsgList {
  std::uint8_t numNasMsgs;  // 0..kMaxReconfNasMsgs
  struct {
    std::uint16_t len;  // below kMaxNasMsgBytes
    std::uint8_t data[kMaxNasMsgBytes];
  } nasMsg[kMaxReconfNasMsgs];
};

struct StackRrcUser_connReconf {
  std::uint16_t crnti;
  std::uint8_t transactionId;
  std::uint8_t ueIdx;
  bool baseConfig;  // MAC main and physical configuration dedicated
  bool srb1Config;  // not used
  bool srb2Config;
  std::uint32_t drbConfig;  // RrcDrbOperation_e
  RrcSetupList drbList;
  BearerList drbReleaseList;
  RrcDynamicConfig dynamicCellCfg;
  std::uint32_t ueConfig;
  std::uint32_t ueDef2;
  StackRrcUser_nasMsgList nasMsgList;
};

// The scheduler's per-slice routing of a UE: only logged here.
inline constexpr unsigned kMaxSubProfiles = 10;
inline constexpr unsigned kMaxSubProfileCrntis = 34;
struct StackRrcVyreRoutingInfo {
  std::uint8_t used;
  std::uint32_t defaultDlSchedType;
  std::uint32_t defaultUlSchedType;
  std::uint8_t numSubProfile;  // 0..kMaxSubProfiles
  struct {
    std::uint32_t dlSchedType;
    std::uint8_t dlAllocRbRate;
    std::uint8_t dlUeAllocRbRate;
    std::uint32_t ulSchedType;
    std::uint8_t ulAllocRbRate;
    std::uint8_t subProfile;
    std::uint8_t numCrnti;  // 0..kMaxSubProfileCrntis
    std::uint16_t crnti[kMaxSubProfileCrntis];
  } subProfile[kMaxSubProfiles];
};

struct StackRrcUser_rlcMacPhyReconfReq {
  std::uint16_t crnti;
  std::uint8_t ueIdx;
  bool baseConfig;  // not read
  bool srb2Config;
  std::uint32_t drbConfig;  // RrcDrbOperation_e
  bool otherConfig;         // clear: the 19-byte header alone
  RrcSetupList drbList;
  BearerList drbReleaseList;
  UeEutraCapabilityDecoded ueRadCapInfo;
  RrcDynamicConfig dynamicCellCfg;
  std::uint32_t ueConfig;
  std::uint32_t ueDef2;
  StackRrcVyreRoutingInfo vyreRoutingInfo;
};

struct StackRrcUser_pdcpReconfReq {
  std::uint8_t ueIdx;
  std::uint8_t srb2Config;
  std::uint32_t drbConfig;  // RrcDrbOperation_e
  RrcSetupList drbList;
  BearerList drbReleaseList;
  std::uint32_t ueConfig;
  std::uint32_t ueDef2;
};

}  // namespace GBL

namespace GBL {
struct StackRrcUser_handoverReconf;  // RrcUserHandover.h
// RrcUserHandoverRecords.h
struct StackRrcUser_rlcMacPhyHoSetupReq;
struct StackRrcUser_pdcpHoSetupReq;
struct StackRrcUser_rlcMacPhyHoPrepareReq;
struct StackRrcUser_pdcpDataFwdSnReq;
struct StackRrcUser_pdcpDataFwdSnInd;
struct StackRrcUser_pdcpDataFwdInd;
struct StackRrcUser_pdcpDataFwdResumeInd;
}  // namespace GBL

namespace StackRrcUser {

// ---- requests of the controllers (broker delivery thread) ----
// Each operation list {operation, record} declares its facade's abstract base (every operation
// `virtual GBL::CmnResult operation(GBL::ChannelId_e fromChannelId, const GBL::record& request)
// = 0`) and the production implementation's overrides. The contract of each operation stands
// above its row.
#define RRCUSER_DECLARE_OPERATION(operation, Record) \
  virtual GBL::CmnResult operation(GBL::ChannelId_e fromChannelId, const GBL::Record& request) = 0;
#define RRCUSER_OVERRIDE_OPERATION(operation, Record) \
  GBL::CmnResult operation(GBL::ChannelId_e fromChannelId, const GBL::Record& request) override;

#define RRCUSER_CONNECTION_OPERATIONS(X)                                                        \
  /* RRCConnectionSetup in a MAC transparent-mode data request (0x300f) to the UE's              \
     temporary C-RNTI, carrying its message 3 as contention-resolution identity. RESULT_FAILURE, \
     nothing sent, when the UE index belongs to another C-RNTI. */                               \
  X(rrcConnectionSetup, StackRrcUser_connSetup)                                                  \
  /* SecurityModeCommand with the request's algorithms on SRB1 (0x3014). Refused, nothing        \
     sent, when the algorithms break the rule (RrcUserNasSecurity.h) or the encoding fails. */   \
  X(securityModeCommand, StackRrcUser_secModeCmd)                                                \
  /* RRCConnectionReconfiguration on SRB1 (0x3014): NAS messages, SRB2, bearers to add or        \
     release, the MAC and physical configuration, measurements. RESULT_FAILURE, nothing sent,    \
     when a configuration cannot be read, a bearer cannot be configured (QCI outside 1..9, no    \
     RLC or PDCP mode), a list holds more than its room, or the message exceeds one slot. */     \
  X(rrcConnectionReconfigure, StackRrcUser_connReconf)                                           \
  /* RRCConnectionReestablishment (MAC and PHY defaults, next-hop chaining count 0) in 0x300f    \
     to the new C-RNTI, carrying the message 3 as contention-resolution identity. */             \
  X(rrcConnectionReestablish, StackRrcUser_connReest)                                            \
  /* The RRCConnectionReconfiguration a target cell's HandoverCommand carries, on SRB1 (PDCP     \
     data request 0x3014) unchanged. RESULT_FAILURE, nothing sent, for a command above 500       \
     bytes, one that does not decode or carries no reconfiguration, or a failed send. */         \
  X(handoverReconfigure, StackRrcUser_handoverReconf)                                            \
  /* RRCConnectionRelease on SRB1 (PDCP data request 0x3014), redirected to UTRA when asked      \
     and the cell's CSFB parameters allow; the release complete is reported at once, with        \
     the outcome. */                                                                             \
  X(rrcConnectionRelease, StackRrcUser_connRelease)                                              \
  /* Deletion of a UE context: logged (notice "%s: crnti = %u"), nothing else; the stack keeps   \
     no context of its own to delete, so it answers RESULT_FAILURE for every request and sends   \
     nothing to the stack rings or the controllers. */                                           \
  X(rrcDeleteContext, StackRrcUser_deleteContext)

#define RRCUSER_LOCAL_OPERATIONS(X)                                                              \
  /* In the service's order: the seven RLC/MAC/PHY requests (set-up, handover set-up and         \
     preparation, reconfiguration, re-establishments, release), then PDCP's (set-up, handover    \
     set-up, reconfiguration and its security form, re-establishment, release, the data          \
     forwarding four). */                                                                        \
  /* RlcMacPhySetupReq (0x3006): SRB1's RLC, the scheduler's logical channel and UE              \
     configuration, the PHY UE and vendor-specific configuration; 819 bytes. Claims the UE       \
     index (RrcUserUeContexts.h): an index with a live context is refused, nothing sent, and     \
     the confirm reports the failure to the stack configuration control. */                      \
  X(rlcMacPhySetupReq, StackRrcUser_rlcMacPhySetupReq)                                           \
  /* Handover (stackrrcuserHandoverSetup.cpp), with pdcpHoSetupReq below. RlcMacPhyHOSetupReq    \
     (0x3030): SRB1, SRB2 and the bearers of a UE handed in, C-RNTI 0, the UE's capability:      \
     836 + 17 per AM bearer + 13 per UM bearer. PdcpHoSetupReq (0x3027): SRB1, SRB2 and the      \
     bearers' PDCP entities with the UE's algorithms and the keys derived from its KeNB: 143     \
     + 33 per bearer. Refused, nothing sent: more than 8 bearers, a QCI without defaults, a      \
     bearer without RLC (or PDCP) mode, an algorithm other than 0..2, a key that cannot be       \
     derived (RESULT_FAILURE). The first of the two holds the UE index for the UE handed in      \
     until its release; refused by the admission (RrcUserAdmission.h), with their failure        \
     confirm and RESULT_SUCCESS (the refusal is the answer): an index another UE holds, one      \
     beyond the user plane, a full cell. */                                                      \
  X(rlcMacPhyHoSetupReq, StackRrcUser_rlcMacPhyHoSetupReq)                                       \
  /* Handover (stackrrcuserHandoverRequests.cpp). RrcMacPrepareHoRequest (0x3036): {UE, 0,       \
     C-RNTI}; 5 bytes. */                                                                        \
  X(rlcMacPhyHoPrepareReq, StackRrcUser_rlcMacPhyHoPrepareReq)                                   \
  /* RlcMacPhyReconfReq (0x3008): SRB2 and the bearers to add (RLC, scheduler logical            \
     channels) or release, and the scheduler's UE reconfiguration; 19 to 908 bytes. Refused,     \
     nothing sent, when a configuration cannot be read or an entry cannot be packed. */          \
  X(rlcMacPhyReconfReq, StackRrcUser_rlcMacPhyReconfReq)                                         \
  /* RlcMacReEstablishmentReq (0x300c): UE index, old and new C-RNTI; 8 bytes. The index's       \
     context takes the new C-RNTI. */                                                            \
  X(rlcMacReEstReq, StackRrcUser_rlcMacReEstReq)                                                 \
  /* RlcReEstablishment (0x3026): the UE index; 2 bytes. */                                      \
  X(rlcReEstReq, StackRrcUser_rlcReEstReq)                                                       \
  /* RlcMacPhyReleaseReq (0x300a): SRB1, SRB2 and the listed bearers; 47 + 4n bytes. More        \
     than 8 bearers: refused, nothing sent. Once sent, the UE index is free again. */            \
  X(rlcMacPhyReleaseReq, StackRrcUser_rlcMacPhyReleaseReq)                                       \
  /* PdcpSetupReq (0x3015): SRB1's PDCP entity; 18 bytes. Refused like rlcMacPhySetupReq (its    \
     confirm a failure) when the index belongs to another C-RNTI. */                             \
  X(pdcpSetupReq, StackRrcUser_pdcpSetupReq)                                                     \
  /* The handover's PdcpHoSetupReq (0x3027): with rlcMacPhyHoSetupReq above. */                  \
  X(pdcpHoSetupReq, StackRrcUser_pdcpHoSetupReq)                                                 \
  /* PdcpReconfReq (0x3017): SRB2 and the bearers to add or release, with the MME address;       \
     71 to 350 bytes. Refused like rlcMacPhyReconfReq. */                                        \
  X(pdcpReconfReq, StackRrcUser_pdcpReconfReq)                                                   \
  /* PdcpReconfReq (0x3017) in its security form: the derived keys of the request's KeNB, the    \
     first MME's address; 71 bytes. Refused, nothing sent, when the algorithms break the rule,   \
     a key cannot be derived or the MME set "DEFAULT_MME_SET" cannot be read. */                 \
  X(pdcpReconfSecReq, StackRrcUser_pdcpReconfSecReq)                                             \
  /* PdcpReEstablishmentReq (0x301b, 8 bytes) and PdcpReleaseReq (0x3019, 2 bytes). */           \
  X(pdcpReEstReq, StackRrcUser_pdcpReEstReq)                                                     \
  X(pdcpReleaseReq, StackRrcUser_pdcpReleaseReq)                                                 \
  /* PDCP data forwarding to the user-plane core: SN enquiry (0x3029, 3 + 2n bytes), SN status   \
     (0x302c, 3 + 528n bytes: at most 3 bearers fit one ring slot), forwarding switches          \
     (0x302b, 12 + 11n bytes) and resume (0x302d, 2 bytes). More than 8 bearers, or a bitmap     \
     length above 4096 bits: refused, nothing sent. The SN status and resume for an index a      \
     connected UE holds: refused, nothing sent, RESULT_SUCCESS (the line is the answer). */      \
  X(pdcpDataFwdSnReq, StackRrcUser_pdcpDataFwdSnReq)                                             \
  X(pdcpDataFwdSnInd, StackRrcUser_pdcpDataFwdSnInd)                                             \
  X(pdcpDataFwdInd, StackRrcUser_pdcpDataFwdInd)                                                 \
  X(pdcpDataFwdResumeInd, StackRrcUser_pdcpDataFwdResumeInd)

class StackRrcUserConnectionBase : public GBL::Base {
 public:
  RRCUSER_CONNECTION_OPERATIONS(RRCUSER_DECLARE_OPERATION)
};
class StackRrcUserConnectionProd : public StackRrcUserConnectionBase {
 public:
  RRCUSER_CONNECTION_OPERATIONS(RRCUSER_OVERRIDE_OPERATION)
};
class StackRrcUserConnectionInterface final
    : public GBL::Facade<StackRrcUserConnectionInterface, StackRrcUserConnectionBase, StackRrcUserConnectionProd> {
 public:
  using Facade::Facade;
};

class StackRrcUserLocalBase : public GBL::Base {
 public:
  RRCUSER_LOCAL_OPERATIONS(RRCUSER_DECLARE_OPERATION)
};
class StackRrcUserLocalProd : public StackRrcUserLocalBase {
 public:
  RRCUSER_LOCAL_OPERATIONS(RRCUSER_OVERRIDE_OPERATION)
};
class StackRrcUserLocalInterface final
    : public GBL::Facade<StackRrcUserLocalInterface, StackRrcUserLocalBase, StackRrcUserLocalProd> {
 public:
  using Facade::Facade;
};

// ---- reactor 3 ----
// The UE's RRCConnectionRequest: `indication` is the 0x7001 payload (header and message 3,
// `length` bytes). Reported to the data session control; nothing when it is malformed.
void connectionRequest(const unsigned char* indication, std::uint16_t length,
                       const asn1::rrc::read::RRCConnectionRequest& rrcConnectionRequest);
// The controller's reject: RRCConnectionReject (wait time 3) to `connReject.crnti`, and its
// outcome to the data session control. RESULT_FAILURE when it could not be sent.
GBL::CmnResult rrcConnectionRejectCavium(GBL::ChannelId_e fromChannelId, const GBL::StackRrcUser_connReject& connReject);
// The UE's RRCConnectionSetupComplete: reported with its NAS message (at most 1024 bytes;
// a longer one is reported as a failure with no NAS bytes).
void connectionSetupComplete(std::uint16_t ueId, const asn1::rrc::read::RRCConnectionSetupComplete& rrcConnectionSetupComplete);

// The UE's RRCConnectionReestablishmentRequest (0x7001): reported to the data session
// control (cause reconfigurationFailure/handoverFailure/otherFailure as 1/2/3, spare as 3;
// the short MAC-I never counts as verified: cellcore holds no key to check it).
void connectionReestablishmentRequest(const unsigned char* indication, std::uint16_t length,
                                      const asn1::rrc::read::RRCConnectionReestablishmentRequest& reestablishmentRequest);
// The controller's re-establishment reject: RRCConnectionReestablishmentReject in 0x300f and
// its outcome (102) to the data session control.
GBL::CmnResult rrcConnectionReestablishRejectCavium(GBL::ChannelId_e fromChannelId,
                                                    const GBL::StackRrcUser_connReestReject& reject);
// The UE's RRCConnectionReestablishmentComplete / RRCConnectionReconfigurationComplete:
// reported with the transaction identifier. A UE index above 255 is dropped (logged).
void connectionReestablishmentComplete(std::uint16_t ueId, const asn1::rrc::read::RRCConnectionReestablishmentComplete& complete);
void connectionReconfigurationComplete(std::uint16_t ueId, const asn1::rrc::read::RRCConnectionReconfigurationComplete& complete);

// The lower layers' confirms and indications of one UE, by signal: reported to the stack
// configuration control. RESULT_FAILURE for a signal that is not one of them or a payload
// too short for its identifiers.
GBL::CmnResult lowerLayerSignal(std::uint16_t sigId, std::uint16_t length, const unsigned char* payload);

// The user-plane core's SN status (0x302a payload: {UE, count, 526-byte entries}; its slots
// joined by the link): reported to the stack configuration control with the HFNs whole.
// Dropped (logged, RESULT_FAILURE) when the payload is shorter than its count claims; a
// count above 8 reports the first 8 (logged).
GBL::CmnResult pdcpDataFwdSnRsp(std::uint16_t ueId, std::uint16_t len, const unsigned char* data);

// ---- ring message limits ----
inline constexpr std::size_t kRingSlotBytes = 2048;
inline constexpr std::size_t kMacTmDataHeaderBytes = 14;
inline constexpr std::size_t kPdcpDataHeaderBytes = 5;
// The largest RRC PDU each carrier holds in one slot.
inline constexpr std::size_t kMaxDlCcchPduBytes = kRingSlotBytes - kMacTmDataHeaderBytes;  // 2034
inline constexpr std::size_t kMaxDlDcchPduBytes = kRingSlotBytes - kPdcpDataHeaderBytes;   // 2043

}  // namespace StackRrcUser
