// A UE handed in: its RLC, MAC and PHY on the layer-2/PHY core (RlcMacPhyHOSetupReq 0x3030:
// SRB1, SRB2 and its data bearers, with the UE's capability) and every PDCP entity with the
// UE's security on the user-plane core (PdcpHoSetupReq 0x3027), as descriptors on the request
// skeleton. A UE handed in is admitted as a new UE is and then holds its index like one
// (RrcUserAdmission.h); each set-up that cannot be carried out is answered with its failure
// confirm.

#include <cstring>

#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "application/stacks/cavium/rrcuser/RrcUserBearers.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverRecords.h"
#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserAdmission.h"
#include "application/stacks/cavium/rrcuser/RrcUserRelayTunnels.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserBearerRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserLowerRequest.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserSecurityRule.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/BigEndian.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
using DrbDefaults = GBL::ApplicationDrbConfig[GBL::kMaxRrcSetupConfigs];
// The packing steps, which the lines of their helpers name.
constexpr const char* kHoSetupPacker = "packRlcMacPhyHoSetupReq";
constexpr const char* kPdcpHoSetupPacker = "packPdcpHoSetupReq";

DatastoreGen::DDOrvantaEnbUeSpecificConfigBase* ueConfig() {
  return DatastoreGen::DDOrvantaEnbUeSpecificConfigInterface::get().getBase();
}

// The defaults of each bearer, entry i into drb[i], read even after a failure (each has its
// line, under `function`, the packing step served); false when one failed or the list is over
// its room ("Too many ERBs %u", the room).
template <class List>
bool readBearerDefaults(DrbDefaults& drb, const List& list, const char* function, const char* failedText) {
  bool ok = true;
  for (unsigned i = 0; i < list.numConfigs && i < GBL::kMaxRrcSetupConfigs; ++i) {
    if (getDrbConfiguration(drb[i], list.config[i].qciInfo.qciInfo.qci) != GBL::RESULT_SUCCESS) {
      ENB_LOG_ERROR_AS(function, kLog, "%s", failedText);
      ok = false;
    }
  }
  if (list.numConfigs > GBL::kMaxRrcSetupConfigs) {
    ENB_LOG_ERROR_AS(function, kLog, "Too many ERBs %u", GBL::kMaxRrcSetupConfigs);
    ok = false;
  }
  return ok;
}

// ---- RlcMacPhyHOSetupReq (0x3030) ----
constexpr std::size_t kUeSetupHeaderBytes = 17;

struct HoSetupSources {
  GBL::_DsOrvantaEnb_Srb1Config_Srb1Config srb1{};
  GBL::_DsOrvantaEnb_Srb2Config_Srb2Config srb2{};
  UeRadioDefaults radio{};
  DrbDefaults drb{};
};

// SRB1, then SRB2; false after the line of the first that cannot be read.
bool readHoSetupSrbs(HoSetupSources& src) {
  if (ueConfig()->getSrb1Config(src.srb1, nullptr) != 0) {
    ENB_LOG_ERROR_AS(kHoSetupPacker, kLog, "getDsApplicationUeSpecificConfigInterface().getRadioResource failed");
    return false;
  }
  if (ueConfig()->getSrb2Config(src.srb2, nullptr) != 0) {
    ENB_LOG_ERROR_AS(kHoSetupPacker, kLog, "getDsApplicationUeSpecificConfigInterface().getSrb2Config failed");
    return false;
  }
  return true;
}

// The default cell, SRB1, SRB2, then the cell's MAC and PHY (stopping at the first
// failure), then every bearer's defaults whatever happened before.
bool readHoSetupSources(HoSetupSources& src, const GBL::RrcSetupList& drbList) {
  static constexpr RadioReadTexts kTexts{kHoSetupPacker, nullptr,
                                         "getDsApplicationUeSpecificConfigInterface().getMacConfig failed",
                                         "getDsApplicationUeSpecificConfigInterface().getPhyConfig failed"};
  unsigned int cellId = 0;
  const bool ok = readDefaultCellId(cellId, kHoSetupPacker, "Could not get default cell id") && readHoSetupSrbs(src) &&
                  readCellRadioDefaults(src.radio, cellId, kTexts);
  const bool bearers =
      readBearerDefaults(src.drb, drbList, kHoSetupPacker, "getDsApplicationUeSpecificConfigInterface().getDrbConfig failed");
  return ok && bearers;
}

// CRlcSetupReqS_: {UE, UE, count}, SRB1, SRB2, the bearers in list order. 0 when an entry
// cannot be packed (the count would announce an entry that is not there).
unsigned packHoSetupRlc(unsigned char* rlc, const GBL::StackRrcUser_rlcMacPhyHoSetupReq& r, const HoSetupSources& src) {
  octeon::storeBe16(rlc, r.ueIdx);
  octeon::storeBe16(rlc + 2, r.ueIdx);
  rlc[4] = static_cast<unsigned char>(2 + r.drbList.numConfigs);
  unsigned at = kRlcHeadBytes;
  at += packRlcConfigSrb1(rlc + at, src.srb1);
  at += packRlcConfigSrb2(rlc + at, src.srb2);
  for (unsigned i = 0; i < r.drbList.numConfigs; ++i) {
    const unsigned entry = packRlcConfigDrb(rlc + at, r.drbList.config[i], src.drb[i]);
    if (entry == 0) {
      ENB_LOG_ERROR_AS(kHoSetupPacker, kLog, "packRlcConfigDrb failure");
      return 0;
    }
    at += entry;
  }
  return at;
}

// CSchedLcConfigReqS_ with C-RNTI 0: SRB1, SRB2, the bearers; both counts 2 + N.
void packHoSetupSchedLc(unsigned char* lc, const GBL::StackRrcUser_rlcMacPhyHoSetupReq& r, const HoSetupSources& src) {
  packSchedLcFrame(lc, 0);
  packSchedLcConfigSrb1(logchEntry(lc, 0), ulSpecificEntry(lc, 0), src.srb1);
  packSchedLcConfigSrb2(logchEntry(lc, 1), ulSpecificEntry(lc, 1), src.srb2);
  for (unsigned i = 0; i < r.drbList.numConfigs; ++i) {
    packSchedLcConfigDrb(logchEntry(lc, 2 + i), ulSpecificEntry(lc, 2 + i), r.drbList.config[i], src.drb[i]);
  }
  lc[3] = static_cast<unsigned char>(2 + r.drbList.numConfigs);
  lc[457] = lc[3];
}

std::uint16_t packRlcMacPhyHoSetupReq(unsigned char* buffer, const GBL::StackRrcUser_rlcMacPhyHoSetupReq& r) {
  ENB_LOG_ENTER(kLog, "buffer = %p, rlcMacPhyHoSetupReq = %p", static_cast<void*>(buffer), static_cast<const void*>(&r));
  std::memset(buffer, 0, kRequestBytes);
  HoSetupSources src;
  if (!readHoSetupSources(src, r.drbList)) {
    ENB_LOG_EXIT(kLog, "length = %u", 0u);
    return 0;
  }
  unsigned char* const header = buffer;
  octeon::storeBe16(header, r.ueIdx);
  octeon::storeBe16(header + 15, r.ueIdx);
  unsigned at = kUeSetupHeaderBytes;
  const unsigned rlcLength = packHoSetupRlc(buffer + at, r, src);
  if (rlcLength == 0) {
    ENB_LOG_EXIT(kLog, "length = %u", 0u);
    return 0;
  }
  octeon::storeBe16(header + 5, static_cast<std::uint16_t>(rlcLength));
  at += rlcLength;
  packHoSetupSchedLc(buffer + at, r, src);
  octeon::storeBe16(header + 7, kSchedLcConfigBytes);
  at += kSchedLcConfigBytes;
  const GBL::RrcDynamicConfig& dyn = r.dynamicCellCfg;
  unsigned char* const schedUe = buffer + at;
  const unsigned schedUeLength = packSchedUeReconfig(schedUe, r.ueIdx, 0, r.ueRadCapInfo, dyn.cqiReportType,
                                                     dyn.dimConfig.srConfigIndex, src.radio);
  schedUe[2] = 0;  // a UE handed in is new to the scheduler
  octeon::storeBe16(header + 9, static_cast<std::uint16_t>(schedUeLength));
  at += schedUeLength;
  const unsigned phyUe = packPhyUeConfig(buffer + at, 0, r.ueIdx, dyn.dimConfig);
  octeon::storeBe16(header + 11, static_cast<std::uint16_t>(phyUe));
  at += phyUe;
  const unsigned phyVs = packPhyUeVsConfig(buffer + at, src.radio);
  octeon::storeBe16(header + 13, static_cast<std::uint16_t>(phyVs));
  at += phyVs;
  ENB_LOG_EXIT(kLog, "length = %u", at);
  return static_cast<std::uint16_t>(at);
}

// ---- PdcpHoSetupReq (0x3027) ----
constexpr std::size_t kPdcpHoSetupHeaderBytes = 77;
constexpr std::size_t kSecurityFieldsAt = 5;
constexpr std::size_t kCipheringFlagAt = kSecurityFieldsAt + 1 + sizeof(IntegrityInfoS_);  // 26

// The security fields {flag, IntegrityInfoS_, flag, CipheringInfoS_} at bytes 5-62: the
// derived keys of the UE's algorithms; a null algorithm (EIA0 / EEA0) is sent as absent,
// without key. False when a key cannot be derived (nothing of a key is left in `header`).
bool packHoSecurity(unsigned char* header, const GBL::UeSecurityInfo& security) {
  unsigned char fields[kPdcpSecurityFieldsBytes];
  const bool derived = writePdcpSecurityFields(fields, security);
  if (derived) {
    std::memcpy(header + kSecurityFieldsAt, fields, sizeof fields);
    if (security.integrityAlgorithm == GBL::ueIntegrityProtectionAlgorithm_onlyEIA0) {
      wipeSecret(header + kSecurityFieldsAt, 1 + sizeof(IntegrityInfoS_));
    }
    if (security.encryptionAlgorithm == GBL::ueEncryptionAlgorithm_onlyEEA0) {
      wipeSecret(header + kCipheringFlagAt, 1 + sizeof(CipheringInfoS_));
    }
  } else {
    ENB_LOG_ERROR_AS(kPdcpHoSetupPacker, kLog, "pdcpHoSetupReq: the UE's keys could not be derived");
  }
  wipeSecret(fields, sizeof fields);
  return derived;
}

// The payload without its debug lines; 0 when it cannot be built.
std::uint16_t composePdcpHoSetupReq(unsigned char* buffer, const GBL::StackRrcUser_pdcpHoSetupReq& r) {
  std::memset(buffer, 0, kRequestBytes);
  GBL::_DsOrvantaEnb_Srb1Config_Srb1Config srb1{};
  GBL::_DsOrvantaEnb_Srb2Config_Srb2Config srb2{};
  DrbDefaults drb{};
  bool ok = true;
  if (ueConfig()->getSrb1Config(srb1, nullptr) != 0) {
    ENB_LOG_ERROR_AS(kPdcpHoSetupPacker, kLog, "Failed to get srb1 config");
    ok = false;
  } else if (ueConfig()->getSrb2Config(srb2, nullptr) != 0) {
    ENB_LOG_ERROR_AS(kPdcpHoSetupPacker, kLog, "Failed to get srb2 config");
    ok = false;
  }
  ok = readBearerDefaults(drb, r.drbList, kPdcpHoSetupPacker,
                          "getDsApplicationUeSpecificConfigInterface().getDrbConfig() failed") &&
       ok;
  std::uint32_t mmeAddress = 0;
  if (ok && !readDefaultMmeIpv4(mmeAddress)) {
    ENB_LOG_ERROR_AS(kPdcpHoSetupPacker, kLog, "DDOrvantaEnbS1ConfigInterface().getMMESet() failed");
    ok = false;
  }
  if (!ok || !securityAlgorithmsAllowed("pdcpHoSetupReq", r.securityInfo)) return 0;
  octeon::storeBe16(buffer, r.ueIdx);
  octeon::storeBe16(buffer + 2, r.ueIdx);
  if (!packHoSecurity(buffer, r.securityInfo)) return 0;
  octeon::storeBe32(buffer + 68, mmeAddress);
  octeon::storeBe32(buffer + 73, 3);
  unsigned at = kPdcpHoSetupHeaderBytes;
  at += packPdcpHoSetupSrb1(buffer + at, srb1);
  at += packPdcpHoSetupSrb2(buffer + at, srb2);
  for (unsigned i = 0; i < r.drbList.numConfigs; ++i) {
    const GBL::RrcHoSetupItem& item = r.drbList.config[i];
    const unsigned entry = packPdcpHoSetupDrb(buffer + at, item.bearerId, item.qciInfo.qciInfo.qci, item.sgwTeId,
                                              item.ulForwarding != 0, item.dlForwarding != 0, drb[i]);
    if (entry == 0) return 0;  // no PDCP mode: an entity would be set up on guesses
    at += entry;
  }
  buffer[63] = static_cast<unsigned char>(2 + r.drbList.numConfigs);
  return static_cast<std::uint16_t>(at);
}

// The handover PDCP setup; its last line "offset = %u" on every way out.
std::uint16_t packPdcpHoSetupReq(unsigned char* buffer, const GBL::StackRrcUser_pdcpHoSetupReq& r) {
  ENB_LOG_ENTER(kLog, "buffer = %p, pdcpHoSetupReq = %p", static_cast<void*>(buffer), static_cast<const void*>(&r));
  const std::uint16_t length = composePdcpHoSetupReq(buffer, r);
  ENB_LOG_EXIT(kLog, "offset = %u", static_cast<unsigned>(length));
  return length;
}

using Shm = Cavium::ShmMgrBase;
const LowerRequest<GBL::StackRrcUser_rlcMacPhyHoSetupReq> kRlcMacPhyHoSetup{
    "rlcMacPhyHoSetupReq", packRlcMacPhyHoSetupReq, &Shm::sendRlcMacPhyHoSetupReq, "packRlcMacPhyHoSetupReq failed",
    ":ShmMgrInterface::get().sendRlcMacPhyHoSetupReq failed", Notice::Ue, false, false,
    &StackCfgLower::rrcRlcMacPhyHoSetupCnf, nullptr, ReconfKind::HandInLowerLayers};
const LowerRequest<GBL::StackRrcUser_pdcpHoSetupReq> kPdcpHoSetup{
    "pdcpHoSetupReq", packPdcpHoSetupReq, &Shm::sendPdcpHoSetupReq, "packPdcpHoSetupReq failed",
    ":ShmMgrInterface::get().sendPdcpHoSetupReq failed", Notice::CrntiAndUe, true, false, nullptr,
    &StackCfgLower::rrcPdcpHoSetupCnf, ReconfKind::HandInPdcp};

// A UE the cell does not take, or an index another UE holds (a connected UE, or a UE handed
// in that has this set-up already), is refused before anything is composed: the firmware
// would hold its lower layers, or upcore refuse its PDCP entities, with the UE half set up on
// the other. An admitted part holds the index for the UE handed in until its release; one that
// cannot be sent gives it back. A refusal is the request's answer (its line and its failure
// confirm): RESULT_SUCCESS, so that the broker frame adds no warning of its own; a set-up that
// cannot be composed or sent is RESULT_FAILURE. The RLC/MAC/PHY set-up names no C-RNTI (the UE
// gets one from the firmware).
// The set-up the UE handed in took for this part, composed the same and come again (a broker
// that delivered it twice), is no other request: it is answered as the first was, with the
// first's confirm, and not carried out twice (refused, it would report a hand-in that worked
// as failed). Composed again only for an index whose hand-in has this part already.
// What a hand-in's PDCP set-up installs is the security its UE holds from then on: a later
// security reconfiguration is judged against it (stackrrcuserSecModeCmd.cpp).
template <class Record>
void tookHandInSecurity(const Record& record) {
  if constexpr (std::is_same_v<Record, GBL::StackRrcUser_pdcpHoSetupReq>) {
    securityTaken(record.ueIdx, securityChoiceOf(record.securityInfo));
  }
}

template <class Record>
GBL::CmnResult admitAndSend(const LowerRequest<Record>& request, HandInPart part, GBL::ChannelId_e from,
                            const Record& record) {
  traceRequestEntry(request, from, record);
  if (handInHasPart(record.ueIdx, part) && answeredAsTheFirst(request, record)) {
    return traceRequestExit(request, GBL::RESULT_SUCCESS);
  }
  std::uint16_t holder = 0;
  const UeState before = ueStateAt(record.ueIdx, holder);
  if (!indexFreeAtTheRelay(request.name, record.ueIdx, crntiOf(record)) ||
      !handInAdmitted(request.name, record.ueIdx, crntiOf(record), part)) {
    confirmFailure(request, record);
    return traceRequestExit(request, GBL::RESULT_SUCCESS);
  }
  const GBL::CmnResult result = composeAndSend(request, record);
  if (result != GBL::RESULT_SUCCESS) {
    dropHandInPart(record.ueIdx, part);
    return result;
  }
  // The hand-in's first set-up starts its guard (a UE that never comes, or a command never
  // sent, would hold the index for good); its RRCConnectionReconfigurationComplete ends it.
  if (before != UeState::HandedIn) {
    guardUeHandIn(record.ueIdx, crntiOf(record));
  } else if (crntiOf(record) != 0) {
    renameUeSetUpGuard(record.ueIdx, crntiOf(record));
  }
  tookHandInSecurity(record);
  return result;
}

}  // namespace

GBL::CmnResult StackRrcUserLocalProd::rlcMacPhyHoSetupReq(GBL::ChannelId_e from,
                                                          const GBL::StackRrcUser_rlcMacPhyHoSetupReq& record) {
  return admitAndSend(kRlcMacPhyHoSetup, HandInPart::LowerLayers, from, record);
}

GBL::CmnResult StackRrcUserLocalProd::pdcpHoSetupReq(GBL::ChannelId_e from, const GBL::StackRrcUser_pdcpHoSetupReq& record) {
  return admitAndSend(kPdcpHoSetup, HandInPart::Pdcp, from, record);
}

}  // namespace StackRrcUser
