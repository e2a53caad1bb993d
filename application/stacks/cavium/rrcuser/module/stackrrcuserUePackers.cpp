// The stack's UE records: PHY, scheduler, RLC and PDCP entries, each a table of fields
// {offset, width, constant | value} written by one big-endian writer over a cleared record.

#include <cstring>

#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserBearerRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserInternal.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

// What one UE's records are made of; each packer fills the part it reads.
struct UeSource {
  std::uint8_t ueIdx = 0;
  std::uint16_t crnti = 0;
  std::uint8_t srConfigIndex = 0;
  const GBL::RrcCqiReportInfo* cqi = nullptr;
  const GBL::RrcDimConfig* dim = nullptr;
  const UeRadioDefaults* radio = nullptr;
  const GBL::_DsOrvantaEnb_SrbRlcAmConfig* srbRlc = nullptr;
  const GBL::_DsOrvantaEnb_LogicalChannelConfig* srbLc = nullptr;
  std::uint8_t srbId = 0;
  // Data bearers: the bearer to set up (or its identity, QCI and TEID) and its QCI defaults.
  const GBL::RrcSetupConfig* bearer = nullptr;
  const GBL::ApplicationDrbConfig* drb = nullptr;
  std::uint8_t bearerId = 0;
  std::uint8_t qci = 0;
  std::uint32_t teid = 0;
  // PDCP handover set-up: the forwarding asked for the bearer.
  bool dlForwarding = false;
  bool ulForwarding = false;
  // Scheduler reconfiguration: the UE's capability (null for a new UE) and inactivity time.
  const GBL::UeEutraCapabilityDecoded* capability = nullptr;
  std::uint32_t inactivitySeconds = 0;
};

struct FieldRow {
  std::uint16_t offset;
  std::uint8_t bytes;
  std::uint32_t constant;
  std::uint32_t (*value)(const UeSource&);
};

// Writes the rows over what `record` holds (bytes no row names are left as they are).
template <std::size_t N>
void writeRows(unsigned char* record, const FieldRow (&rows)[N], const UeSource& s) {
  for (const FieldRow& row : rows) {
    putBe(record + row.offset, row.bytes, row.value != nullptr ? row.value(s) : row.constant);
  }
}

// Clears `length` bytes at `record` and writes the rows; returns `length`.
template <std::size_t N>
unsigned writeRecord(unsigned char* record, unsigned length, const FieldRow (&rows)[N], const UeSource& s) {
  std::memset(record, 0, length);
  writeRows(record, rows, s);
  return length;
}

#define F(off, bytes, expr) {off, bytes, 0, [](const UeSource& s) -> std::uint32_t { return (expr); }}
#define K(off, bytes, value) {off, bytes, value, nullptr}

bool cqiActive(const UeSource& s) { return s.cqi->active != 0; }
// A reconfiguration record carries the UE's capability; a new UE's record does not.
bool reconfig(const UeSource& s) { return s.capability != nullptr; }
std::uint32_t high(std::uint64_t v) { return static_cast<std::uint32_t>(v >> 32); }
std::uint32_t low(std::uint64_t v) { return static_cast<std::uint32_t>(v); }

// CPhyUeVsConfigReqS_ (17 bytes).
const FieldRow kPhyUeVsRows[] = {
    F(0, 1, convertPa(s.radio->phy.pdschConfigDedicated.pA)),
    F(2, 1, s.radio->phy.pPuschConfigDedicated.betaOffsetCqiIndex),
    F(3, 1, s.radio->phy.pPuschConfigDedicated.betaOffsetRiIndex),
    F(4, 1, s.radio->phy.pPuschConfigDedicated.betaOffsetAckIndex),
    K(5, 4, 0),  // kind of the vendor-specific value
    K(9, 1, 3),  // its first byte; the other seven stay 0
};

// CPhyUeConfigReqS_ (34 bytes).
const FieldRow kPhyUeRows[] = {
    F(0, 2, s.crnti),
    F(2, 2, s.dim->cqiPucchResourceIndex),
    F(4, 2, s.dim->cqiPmiConfigIndex),
    K(6, 2, 483),  // RI configuration index
    K(8, 1, 1),    // simultaneous ACK/NACK and CQI
    K(16, 1, 1),   // SRS duration: indefinite
    F(17, 2, s.dim->srsConfigIndex),
    F(19, 1, s.dim->transmissionComb),
    F(20, 1, s.dim->cyclicShift),
    F(21, 2, s.dim->srPucchResourceIndex),
    F(23, 1, s.dim->srConfigIndex),
    K(24, 2, 20),
};

// CSchedUeConfigReqS_ of a new UE (231 bytes); unlisted bytes are 0.
const FieldRow kSchedUeRows[] = {
    F(0, 2, s.crnti),
    F(2, 1, reconfig(s) ? 1u : 0u),  // reconfigure flag
    K(17, 4, 2),   // measurement-gap pattern: off
    K(38, 1, 1),   // SR configuration present, action setup
    F(43, 1, calculateSheculingInterval(s.srConfigIndex)),
    F(44, 1, convertDsrTransMax(s.radio->phy.schedulingReqConfig.dsrTransMax)),
    K(45, 1, 1),   // CQI configuration present, action setup
    K(50, 2, 20),  // CQI scheduling interval
    K(52, 1, 8),   // RI scheduling interval
    F(53, 1, convertTransmissionMode(s.radio->phy.antennaInfo.transmissionMode)),
    F(58, 4, reconfig(s) ? 1228800u : 0u),  // UE aggregate maximum bit rate UL (high word 0)
    F(66, 4, reconfig(s) ? 1024000u : 0u),  // UE aggregate maximum bit rate DL (high word 0)
    F(71, 1, reconfig(s) ? s.capability->halfDuplex : 0u),
    F(72, 1, reconfig(s) ? s.capability->sfHopping : 0u),
    F(73, 1, reconfig(s) ? s.capability->type2Sb1 : 0u),
    F(74, 1, reconfig(s) ? s.capability->ueCategory : 5u),  // a new UE: category 5 without options
    F(75, 1, reconfig(s) ? s.capability->resAllocType1 : 0u),
    K(76, 4, 1),   // UE transmit antenna selection
    F(80, 1, s.radio->mac.macUlSchConfig.ttiBundling && (!reconfig(s) || s.capability->ttiBundling) ? 1u : 0u),
    F(81, 1, convertMaxHarqTx(s.radio->mac.macUlSchConfig.maxHarqTx)),
    F(82, 1, s.radio->phy.pPuschConfigDedicated.betaOffsetAckIndex),
    F(83, 1, s.radio->phy.pPuschConfigDedicated.betaOffsetRiIndex),
    F(84, 1, s.radio->phy.pPuschConfigDedicated.betaOffsetCqiIndex),
    K(85, 1, 1),
    K(86, 1, 1),
    F(87, 4, cqiActive(s) ? convertReportModeAperiodic1(s.cqi->reportModeAperiodic) : 5u),
    K(96, 1, 1),
    K(97, 1, 1),
    K(98, 4, 3),
    K(102, 4, 125),
    F(110, 2, 1023u + s.ueIdx / 14u),
    F(116, 1, s.ueIdx % 14u + 1u),
    K(117, 4, 1),
    F(121, 2, 506u + s.ueIdx / 14u),
    F(127, 1, s.ueIdx % 14u + 1u),
    F(128, 1, cqiActive(s) ? 1u : 0u),
    K(129, 1, 1),
    F(130, 4, cqiActive(s) ? convertReportModeAperiodic2(s.cqi->reportModeAperiodic) : reconfig(s) ? 0u : 5u),
    K(135, 4, 1),
    K(139, 1, 1),
    K(144, 1, 1),
    K(145, 1, 1),
    F(219, 1, static_cast<std::uint8_t>(s.radio->phy.uplinkPowerControlDedicated.p0UePusch)),
    F(224, 1, s.radio->phy.uplinkPowerControlDedicated.accumulationEnabled ? 1u : 0u),
    F(225, 1, static_cast<std::uint8_t>(s.radio->phy.uplinkPowerControlDedicated.p0UePucch)),
    F(226, 1, s.radio->phy.uplinkPowerControlDedicated.pSrsOffset),
    F(227, 4, reconfig(s) ? s.inactivitySeconds : 2592000u),  // UE inactivity time
};

// RLC AM entry of a signalling bearer (17 bytes).
const FieldRow kSrbRlcRows[] = {
    K(0, 1, 0),  // AM
    K(1, 1, 0),  // signalling bearer
    F(2, 1, s.srbId),
    F(3, 1, s.srbId),
    K(4, 1, 1),  // both directions
    F(9, 1, convertPollRetransmit(s.srbRlc->tPollRetransmit)),
    F(10, 1, convertPollPDU(s.srbRlc->pollPdu)),
    F(11, 1, convertPollByte(s.srbRlc->pollByte)),
    F(12, 1, convertMaxRetxThreshold(s.srbRlc->maxRetxThreshold)),
    F(13, 1, convertTReordering(s.srbRlc->tReordering)),
    F(14, 1, convertTStatusProhibit(s.srbRlc->tStatusProhibit)),
    K(15, 2, 0xFFFF),  // no QCI
};

// LogchConfigS_ (43 bytes) and LogChConfigUlSpecificS_ (4 bytes) of a signalling bearer.
const FieldRow kSrbLogchRows[] = {
    F(0, 1, s.srbId),
    F(1, 1, s.srbLc->logicalChannelGroup),
    K(2, 4, 1),  // both directions
};
const FieldRow kSrbUlSpecificRows[] = {
    F(0, 1, s.srbId),
    F(1, 1, s.srbLc->priority),
    F(2, 1, static_cast<std::uint8_t>(s.srbLc->prioritisedBitRate)),
    K(3, 1, 7),  // bucket size duration of the signalling bearers
};

// PdcpSetupConfS_ of SRB1 (12 bytes): fixed.
const FieldRow kPdcpSetupSrb1Rows[] = {
    K(0, 1, 0), K(1, 1, 1), K(2, 1, 0), K(3, 4, 1), K(7, 4, 7), K(11, 1, 0),
};


// RLC entries of a data bearer: AM (17 bytes) and UM (13 bytes).
const FieldRow kDrbRlcAmRows[] = {
    K(0, 1, 0),  // AM
    K(1, 1, 1),  // data bearer
    F(2, 1, s.bearer->bearerId),
    F(3, 1, s.bearer->logicalChIdentity),
    F(4, 1, convertRlcDirection(s.drb->rlcAm.direction)),
    F(5, 4, s.bearer->qciInfo.mbr),
    F(9, 1, convertPollRetransmit(s.drb->rlcAm.tPollRetransmit)),
    F(10, 1, convertPollPDU(s.drb->rlcAm.pollPdu)),
    F(11, 1, convertPollByte(s.drb->rlcAm.pollByte)),
    F(12, 1, convertMaxRetxThreshold(s.drb->rlcAm.maxRetxThreshold)),
    F(13, 1, convertTReordering(s.drb->rlcAm.tReordering)),
    F(14, 1, convertTStatusProhibit(s.drb->rlcAm.tStatusProhibit)),
    F(15, 2, s.bearer->qciInfo.qciInfo.qci),
};
const FieldRow kDrbRlcUmRows[] = {
    K(0, 1, 1),  // UM (no bearer-type byte)
    F(1, 1, s.bearer->bearerId),
    F(2, 1, s.bearer->logicalChIdentity),
    F(3, 1, convertRlcDirection(s.drb->rlcUm.direction)),
    K(4, 4, 3000),  // maximum bit rate of a UM bearer
    F(8, 1, convertSnFieldLength(s.drb->rlcUm.dlSnFieldLength)),
    F(9, 1, convertSnFieldLength(s.drb->rlcUm.ulSnFieldLength)),
    F(10, 1, convertTReordering(s.drb->rlcUm.tReordering)),
    F(11, 2, s.bearer->qciInfo.qciInfo.qci),
};

// LogchConfigS_ and LogChConfigUlSpecificS_ of a data bearer.
const FieldRow kDrbLogchRows[] = {
    F(0, 1, s.bearer->logicalChIdentity),
    F(1, 1, s.drb->logicalChannelGroup),
    K(2, 4, 1),  // both directions
    F(6, 4, convertQosBearerType(s.drb->qosBearerType)),
    F(10, 1, s.bearer->qciInfo.qciInfo.qci),
    F(11, 4, high(s.bearer->qciInfo.qciInfo.maximumBitrateUl)),
    F(15, 4, low(s.bearer->qciInfo.qciInfo.maximumBitrateUl)),
    F(19, 4, high(s.bearer->qciInfo.qciInfo.maximumBitrateDl)),
    F(23, 4, low(s.bearer->qciInfo.qciInfo.maximumBitrateDl)),
    F(27, 4, high(s.bearer->qciInfo.qciInfo.guaranteedBitrateUl)),
    F(31, 4, low(s.bearer->qciInfo.qciInfo.guaranteedBitrateUl)),
    F(35, 4, high(s.bearer->qciInfo.qciInfo.guaranteedBitrateDl)),
    F(39, 4, low(s.bearer->qciInfo.qciInfo.guaranteedBitrateDl)),
};
// The datastore's own enumeration numbers, low byte (no converter).
const FieldRow kDrbUlSpecificRows[] = {
    F(0, 1, s.bearer->logicalChIdentity),
    F(1, 1, s.drb->priority),
    F(2, 1, static_cast<std::uint8_t>(s.drb->prioritisedBitRate)),
    F(3, 1, static_cast<std::uint8_t>(s.drb->bucketSizeDuration)),
};

// PDCP entity entries: bytes 0-12 are shared by the reconfiguration and handover-setup
// entries {RB type, identity, RLC mode, SN size code, discard timer code, status report, 0}.
const FieldRow kPdcpSrbHeadRows[] = {
    K(0, 1, 0), F(1, 1, s.srbId), K(2, 1, 0), K(3, 4, 1), K(7, 4, 7), K(11, 1, 0), K(12, 1, 0),
};
// A data bearer's: the AM part when present, else the UM part (the caller checked one is).
bool pdcpAm(const UeSource& s) { return s.drb->pdcpAmPresent; }
const FieldRow kPdcpDrbHeadRows[] = {
    K(0, 1, 1),
    F(1, 1, s.bearerId),
    F(2, 1, pdcpAm(s) ? 0u : 1u),
    F(3, 4, pdcpAm(s) ? 1u : convertPdcpSnSize(s.drb->pdcpUm.pdcpSnSize)),
    F(7, 4, convertDiscardTimer(pdcpAm(s) ? s.drb->pdcpAm.discardTimer : s.drb->pdcpUm.discardTimer)),
    F(11, 1, pdcpAm(s) && s.drb->pdcpAm.statusReportRequired ? 1u : 0u),
    K(12, 1, 0),
};
// PdcpReconfConfS_ tail (bytes 24-30): QCI (-1 for a signalling bearer), stack-specific, TEID.
const FieldRow kPdcpReconfSrbTailRows[] = {K(24, 2, 0xFFFF), K(26, 1, 0), K(27, 4, 0)};
const FieldRow kPdcpReconfDrbTailRows[] = {
    F(24, 2, s.qci),
    F(26, 1, pdcpAm(s) ? 14u : 1u),
    F(27, 4, s.teid),
};
// PdcpHoSetupConfS_ tail (bytes 24-32): DL and UL forwarding, QCI (-1 for a signalling
// bearer), stack-specific, TEID.
const FieldRow kPdcpHoSetupSrbTailRows[] = {K(24, 1, 0), K(25, 1, 0), K(26, 2, 0xFFFF), K(28, 1, 0), K(29, 4, 0)};
const FieldRow kPdcpHoSetupDrbTailRows[] = {
    F(24, 1, s.dlForwarding ? 1u : 0u),
    F(25, 1, s.ulForwarding ? 1u : 0u),
    F(26, 2, s.qci),
    F(28, 1, pdcpAm(s) ? 14u : 1u),
    F(29, 4, s.teid),
};

#undef F
#undef K

UeSource srbSource(std::uint8_t id, const GBL::_DsOrvantaEnb_SrbRlcAmConfig& rlc,
                   const GBL::_DsOrvantaEnb_LogicalChannelConfig& lc) {
  UeSource s;
  s.srbId = id;
  s.srbRlc = &rlc;
  s.srbLc = &lc;
  return s;
}

// A packer's exit line: "offset = %u" with the record's length for a packer that returns one
// (under the packer `op`), "void" for the others.
unsigned packedExit(const char* op, unsigned length) {
  ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "offset = %u", length);
  return length;
}
void voidExit(const char* op) { ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "void"); }

void packSrbLogch(unsigned char* logch, unsigned char* ulSpecific, const UeSource& s) {
  writeRecord(logch, kLogchConfigBytes, kSrbLogchRows, s);
  writeRecord(ulSpecific, kLogchUlSpecificBytes, kSrbUlSpecificRows, s);
}

}  // namespace

std::uint8_t calculateSheculingInterval(unsigned srConfigIndex) {
  struct Band {
    unsigned last;
    std::uint8_t periodMs;
  };
  static const Band kBands[] = {{4, 5}, {14, 10}, {34, 20}, {74, 40}, {154, 80}, {156, 2}, {157, 1}};
  for (const Band& band : kBands) {
    if (srConfigIndex <= band.last) return band.periodMs;
  }
  ENB_LOG_ALERT(kLog, "Invalid srConfigIndex");
  return 10;
}

unsigned packPhyUeVsConfig(unsigned char* at, const UeRadioDefaults& radio) {
  ENB_LOG_ENTER(kLog, "buffer = %p, dbPhyConfig = %p", static_cast<void*>(at), static_cast<const void*>(&radio.phy));
  UeSource s;
  s.radio = &radio;
  return packedExit(__func__, writeRecord(at, kPhyUeVsConfigBytes, kPhyUeVsRows, s));
}

unsigned packPhyUeConfig(unsigned char* at, std::uint16_t crnti, std::uint16_t ueIdx, const GBL::RrcDimConfig& dim) {
  ENB_LOG_ENTER(kLog, "buffer = %p, crnti = %u, ueIdx = %u", static_cast<void*>(at), crnti, ueIdx);
  UeSource s;
  s.crnti = crnti;
  s.dim = &dim;
  return packedExit(__func__, writeRecord(at, kPhyUeConfigBytes, kPhyUeRows, s));
}

namespace {
// The source of a scheduler UE record, new or reconfigured: the time alignment timer is
// only checked (reported when invalid), the record does not carry it.
UeSource schedUeSource(std::uint8_t ueIdx, std::uint16_t crnti, std::uint8_t srConfigIndex,
                       const GBL::RrcCqiReportInfo& cqi, const UeRadioDefaults& radio) {
  (void)convertTimeAlignmentTimer(radio.mac.timeAlignmentTimerDedicated);
  UeSource s;
  s.ueIdx = ueIdx;
  s.crnti = crnti;
  s.srConfigIndex = srConfigIndex;
  s.cqi = &cqi;
  s.radio = &radio;
  return s;
}
}  // namespace

unsigned packSchedUeConfig(unsigned char* at, std::uint8_t ueIdx, std::uint16_t crnti, std::uint8_t srConfigIndex,
                           const GBL::RrcCqiReportInfo& cqi, const UeRadioDefaults& radio) {
  ENB_LOG_ENTER(kLog, "buffer = %p, ueIdx = %u, crnti = %u", static_cast<void*>(at), ueIdx, crnti);
  return packedExit(__func__,
                    writeRecord(at, kSchedUeConfigBytes, kSchedUeRows, schedUeSource(ueIdx, crnti, srConfigIndex, cqi, radio)));
}

unsigned packRlcConfigSrb1(unsigned char* at, const GBL::_DsOrvantaEnb_Srb1Config_Srb1Config& srb1) {
  ENB_LOG_ENTER(kLog, "buffer = %p, dbSrb1Config = %p", static_cast<void*>(at), static_cast<const void*>(&srb1));
  return packedExit(__func__, writeRecord(at, kRlcAmEntryBytes, kSrbRlcRows,
                                          srbSource(1, srb1.srb1RlcAmConfig, srb1.srb1LogicalChannelConfig)));
}
unsigned packRlcConfigSrb2(unsigned char* at, const GBL::_DsOrvantaEnb_Srb2Config_Srb2Config& srb2) {
  ENB_LOG_ENTER(kLog, "buffer = %p, dbSrb2Config = %p", static_cast<void*>(at), static_cast<const void*>(&srb2));
  return packedExit(__func__, writeRecord(at, kRlcAmEntryBytes, kSrbRlcRows,
                                          srbSource(2, srb2.srb2RlcAmConfig, srb2.srb2LogicalChannelConfig)));
}
void packSchedLcConfigSrb1(unsigned char* logch, unsigned char* ulSpecific,
                           const GBL::_DsOrvantaEnb_Srb1Config_Srb1Config& srb1) {
  ENB_LOG_ENTER(kLog, "logchConfig = %p, logChConfigUlSpecific = %p, dbSrb1Config = %p", static_cast<void*>(logch),
                static_cast<void*>(ulSpecific), static_cast<const void*>(&srb1));
  packSrbLogch(logch, ulSpecific, srbSource(1, srb1.srb1RlcAmConfig, srb1.srb1LogicalChannelConfig));
  voidExit(__func__);
}
void packSchedLcConfigSrb2(unsigned char* logch, unsigned char* ulSpecific,
                           const GBL::_DsOrvantaEnb_Srb2Config_Srb2Config& srb2) {
  ENB_LOG_ENTER(kLog, "logchConfig = %p, logChConfigUlSpecific = %p, dbSrb2Config = %p", static_cast<void*>(logch),
                static_cast<void*>(ulSpecific), static_cast<const void*>(&srb2));
  packSrbLogch(logch, ulSpecific, srbSource(2, srb2.srb2RlcAmConfig, srb2.srb2LogicalChannelConfig));
  voidExit(__func__);
}

unsigned packPdcpSetupSrb1(unsigned char* at, const GBL::_DsOrvantaEnb_Srb1Config_Srb1Config& srb1) {
  ENB_LOG_ENTER(kLog, "buffer = %p, dbSrb1Config = %p", static_cast<void*>(at), static_cast<const void*>(&srb1));
  return packedExit(__func__, writeRecord(at, kPdcpSetupConfBytes, kPdcpSetupSrb1Rows, UeSource{}));
}

unsigned packSchedUeReconfig(unsigned char* at, std::uint8_t ueIdx, std::uint16_t crnti,
                             const GBL::UeEutraCapabilityDecoded& capability, const GBL::RrcCqiReportInfo& cqi,
                             std::uint8_t srConfigIndex, const UeRadioDefaults& radio) {
  ENB_LOG_ENTER(kLog, "buffer = %p, ueIdx = %u, crnti = %u", static_cast<void*>(at), ueIdx, crnti);
  UeSource s = schedUeSource(ueIdx, crnti, srConfigIndex, cqi, radio);
  GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig general{};
  general.ueInactivityTime = 0;
  // An unreadable configuration leaves 0, which gives the 30 seconds below.
  (void)DatastoreGen::DDOrvantaEnbGeneralConfigInterface::get().getBase()->getGeneralConfig(general, nullptr);
  s.capability = &capability;
  s.inactivitySeconds = general.ueInactivityTime != 0 ? general.ueInactivityTime : 30u;
  return packedExit(__func__, writeRecord(at, kSchedUeConfigBytes, kSchedUeRows, s));
}

unsigned packRlcConfigDrb(unsigned char* at, const GBL::RrcSetupConfig& bearer, const GBL::ApplicationDrbConfig& drb) {
  ENB_LOG_ENTER(kLog, "buffer = %p, bearerId = %u, qci = %u", static_cast<void*>(at), bearer.bearerId,
                bearer.qciInfo.qciInfo.qci);
  UeSource s;
  s.bearer = &bearer;
  s.drb = &drb;
  if (drb.rlcAmPresent) return packedExit(__func__, writeRecord(at, kRlcAmEntryBytes, kDrbRlcAmRows, s));
  if (drb.rlcUmPresent) return packedExit(__func__, writeRecord(at, kRlcUmEntryBytes, kDrbRlcUmRows, s));
  ENB_LOG_ERROR(kLog, "Invalid RLC mode");
  return packedExit(__func__, 0);
}

void packSchedLcConfigDrb(unsigned char* logch, unsigned char* ulSpecific, const GBL::RrcSetupConfig& bearer,
                          const GBL::ApplicationDrbConfig& drb) {
  ENB_LOG_ENTER(kLog, "logchConfig = %p, logChConfigUlSpecific = %p, bearerId = %u, qci = %u", static_cast<void*>(logch),
                static_cast<void*>(ulSpecific), bearer.bearerId, bearer.qciInfo.qciInfo.qci);
  UeSource s;
  s.bearer = &bearer;
  s.drb = &drb;
  writeRecord(logch, kLogchConfigBytes, kDrbLogchRows, s);
  writeRecord(ulSpecific, kLogchUlSpecificBytes, kDrbUlSpecificRows, s);
  voidExit(__func__);
}

void packSchedLcReleaseDrb(unsigned char& logicalChannel, std::uint8_t bearerId) {
  ENB_LOG_ENTER(kLog, "logicalChannel = %p, bearerId = %u", static_cast<void*>(&logicalChannel), bearerId);
  logicalChannel = static_cast<unsigned char>(bearerId - 2);
  voidExit(__func__);
}

unsigned packPdcpReconfSrb2(unsigned char* at, const GBL::_DsOrvantaEnb_Srb2Config_Srb2Config& srb2) {
  ENB_LOG_ENTER(kLog, "buffer = %p, dbSrb2Config = %p", static_cast<void*>(at), static_cast<const void*>(&srb2));
  UeSource s;
  s.srbId = 2;
  writeRows(at, kPdcpSrbHeadRows, s);
  writeRows(at, kPdcpReconfSrbTailRows, s);
  return packedExit(__func__, kPdcpReconfConfBytes);
}

namespace {
// The SRB entry of the packer `op` (its lines carry that name).
unsigned packPdcpHoSetupSrb(const char* op, unsigned char* at, std::uint8_t srbId) {
  ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "buffer = %p, srbId = %u",
             static_cast<void*>(at), srbId);
  UeSource s;
  s.srbId = srbId;
  writeRows(at, kPdcpSrbHeadRows, s);
  writeRows(at, kPdcpHoSetupSrbTailRows, s);
  return packedExit(op, kPdcpHoSetupConfBytes);
}
}  // namespace
unsigned packPdcpHoSetupSrb1(unsigned char* at, const GBL::_DsOrvantaEnb_Srb1Config_Srb1Config&) {
  return packPdcpHoSetupSrb(__func__, at, 1);
}
unsigned packPdcpHoSetupSrb2(unsigned char* at, const GBL::_DsOrvantaEnb_Srb2Config_Srb2Config&) {
  return packPdcpHoSetupSrb(__func__, at, 2);
}

namespace {
// A data bearer's PDCP entry: the head both requests share and the request's own tail. 0,
// nothing written, when its defaults hold no PDCP part (an entity without SN size and
// discard timer would be set up on guesses: refused).
// The DRB entry of the packer `op`, whose name its lines carry.
template <std::size_t N>
unsigned packPdcpDrbEntry(const char* op, unsigned char* at, const UeSource& s, const FieldRow (&tail)[N],
                          unsigned length) {
  ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "buffer = %p, bearerId = %u, qci = %u",
             static_cast<void*>(at), s.bearerId, s.qci);
  if (!s.drb->pdcpAmPresent && !s.drb->pdcpUmPresent) {
    ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Invalid PDCP mode");
    return packedExit(op, 0);
  }
  writeRows(at, kPdcpDrbHeadRows, s);
  writeRows(at, tail, s);
  return packedExit(op, length);
}
UeSource pdcpDrbSource(std::uint8_t bearerId, std::uint8_t qci, std::uint32_t sgwTeId, const GBL::ApplicationDrbConfig& drb) {
  UeSource s;
  s.drb = &drb;
  s.bearerId = bearerId;
  s.qci = qci;
  s.teid = sgwTeId;
  return s;
}
}  // namespace

unsigned packPdcpHoSetupDrb(unsigned char* at, std::uint8_t bearerId, std::uint8_t qci, std::uint32_t sgwTeId,
                            bool ulForwarding, bool dlForwarding, const GBL::ApplicationDrbConfig& drb) {
  UeSource s = pdcpDrbSource(bearerId, qci, sgwTeId, drb);
  s.ulForwarding = ulForwarding;
  s.dlForwarding = dlForwarding;
  return packPdcpDrbEntry(__func__, at, s, kPdcpHoSetupDrbTailRows, kPdcpHoSetupConfBytes);
}

unsigned packPdcpReconfDrb(unsigned char* at, std::uint8_t bearerId, std::uint8_t qci, std::uint32_t sgwTeId,
                           const GBL::ApplicationDrbConfig& drb) {
  return packPdcpDrbEntry(__func__, at, pdcpDrbSource(bearerId, qci, sgwTeId, drb), kPdcpReconfDrbTailRows,
                          kPdcpReconfConfBytes);
}

}  // namespace StackRrcUser

namespace StackRrcUser {

// RelRbS_: {0, radio bearer kind (0 signalling, 1 data), identity, logical channel identity}.
unsigned packRlcReleaseSrb(unsigned char* at, std::uint8_t srbId) {
  ENB_LOG_ENTER(kLog, "buffer = %p, srbId = %u", static_cast<void*>(at), srbId);
  const unsigned char entry[4] = {0, 0, srbId, srbId};
  std::memcpy(at, entry, sizeof entry);
  return packedExit(__func__, sizeof entry);
}
unsigned packRlcReleaseDrb(unsigned char* at, std::uint8_t bearerId) {
  ENB_LOG_ENTER(kLog, "buffer = %p, bearerId = %u", static_cast<void*>(at), bearerId);
  const unsigned char entry[4] = {0, 1, bearerId, static_cast<unsigned char>(bearerId - 2)};
  std::memcpy(at, entry, sizeof entry);
  return packedExit(__func__, sizeof entry);
}

}  // namespace StackRrcUser
