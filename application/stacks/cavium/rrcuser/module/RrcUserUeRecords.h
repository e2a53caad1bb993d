#pragma once
// Shared inside the RRC user module: the UE value converters (one engine over one table),
// the stack UE record packers (field tables on the big-endian writer) and the dedicated
// radio resource fillers of the RRC messages.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "application/datastoreApplication/DsPerUeConfigTypes.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "platform/asn1/Value.h"
#include "platform/asn1/generated/RrcViews.h"

namespace StackRrcUser {

// The reports to the controllers carry a UE index in 8 bits, so a larger index would name
// another UE (300 would report as 44). False, with the error line "<what> of UE index <n>
// above 255, dropped", for such an index; the caller then reports nothing. The line is one
// of `function`, the operation that drops the message; `what` names the message (null: the
// operation's name). Any thread.
bool reportableUeIndex(std::uint16_t ueId, const char* function, const char* what = nullptr);

// ---- UE value converters ----
// Each converter maps the accepted inputs of its table to a result and every other input
// to its one default, with one error line (the row's text, carrying the received value,
// written under the converter's name). Pure; any thread. Rows: X(name, first accepted
// input, default, error text, results of the inputs first, first+1, ...). encode* give
// ASN.1 positions, convert* the stack's codes, decode* the values of the procedures.
#define RRCUSER_UE_CONVERTERS(X)                                                                                      \
  X(encodePollPDU, 0, 0, "Invalid value = %u. Setting p4", 0, 1, 2, 3, 4, 5, 6, 7)                                    \
  X(convertPollPDU, 0, 0, "Invalid value = %u. Setting p4", 0, 1, 2, 3, 4, 5, 6, 7)                                   \
  X(encodePollByte, 0, 0, "Invalid value = %u. Setting kB25", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14)       \
  X(convertPollByte, 0, 0, "Invalid value = %u. Setting kB25", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14)      \
  X(encodeMaxRetxThreshold, 1, 0, "Invalid value = %u. Setting t1", 0, 1, 2, 3, 4, 5, 6, 7)                           \
  X(convertMaxRetxThreshold, 1, 0, "Invalid value = %u. Setting t1", 0, 1, 2, 3, 4, 5, 6, 7)                          \
  X(encodeSnFieldLength, 1, 0, "Invalid value = %u. Setting size5", 0, 1)                                             \
  X(convertSnFieldLength, 1, 0, "Invalid value = %u. Setting snSize5", 0, 1)                                          \
  X(convertRlcDirection, 0, 1, "Invalid value = %u. Setting both", 0, 2, 1)                                           \
  X(encodeDiscardTmr, 0, 0, "Invalid DiscardTimer = %u. Setting PDCP_Config::discardTimer_ms50", 0, 1, 2, 3, 4, 5, 6, \
    7)                                                                                                                \
  X(convertDiscardTimer, 0, 0, "Invalid Discard Timer = %u. Setting dtMs50", 0, 1, 2, 3, 4, 5, 6, 7)                  \
  X(encodePdcpSnSize, 1, 1, "Invalid value = %u. Setting len12bits", 0, 1)                                            \
  /* 12 bits, as the UE is told (encodePdcpSnSize): UE and user plane must agree */                                  \
  X(convertPdcpSnSize, 1, 1, "Invalid SnSize = %u. Setting snLen12bits", 0, 1)                                        \
  X(convertQosBearerType, 0, 0, "Invalid value = %u. Setting QBT_NON_GBR", 1, 0)                                      \
  X(encodeRetxBsrTimer, 1, 0, "Incalid value setting RetxBSR_Timer_r12_sf320 (%u)", 0, 1, 2, 3, 4, 5)                 \
  X(encodePeriodicBsrTimer, 0, 0, "Invalid value setting PeriodicBSR_Timer_r12_sf5 (%u)", 0, 1, 2, 3, 4, 5, 6, 7, 8,  \
    9, 10, 11, 12, 13, 14)                                                                                            \
  X(encodeMaxHarqTx, 1, 0, "Undefined value setting dsApplicationLocalMaxHARQTx_1 (%u)", 0, 1, 2, 3, 4, 5, 6, 7, 8,   \
    9, 10, 11, 12, 13)                                                                                                \
  X(convertMaxHarqTx, 1, 1, "Undefined value setting dsApplicationLocalMaxHARQTx_1 (%u)", 1, 2, 3, 4, 5, 6, 7, 8, 10, \
    12, 16, 20, 24, 28)                                                                                               \
  X(convertTimeAlignmentTimer, 0, 0, "Invalid value = %u. Setting TimeAlignmentTimer_sf500", 0, 1, 2, 3, 4, 5, 6, 7)  \
  X(encodeTimeAlignmentTimer, 0, 0, "Invalid value = %u. Setting TimeAlignmentTimer_sf500", 0, 1, 2, 3, 4, 5, 6, 7)   \
  X(encodeBucketSizeDuration, 0, 0,                                                                                   \
    "Invalid BucketSizeDuration = %u. Setting "                                                                       \
    "LogicalChannelConfig::ul_SpecificParametersStruct::bucketSizeDuration_ms50",                                     \
    0, 1, 2, 3, 4, 5)                                                                                                 \
  X(encodePrioritisedBitRate, 0, 0,                                                                                   \
    "Invalid PrioritizedBitRate = %u. Setting LogicalChannelConfig::ul_SpecificParametersStruct::kBps0", 0, 1, 2, 3,  \
    4, 5, 6, 7)                                                                                                       \
  X(encodeDsrTransMax, 1, 0, "Invalid value = %u. Setting dsApplicationLocalDsrTransMax_Dmax4", 0, 1, 2, 3, 4)        \
  X(convertDsrTransMax, 1, 4, "Invalid value = %u. Setting dsApplicationLocalDsrTransMax_Dmax4", 4, 8, 16, 32, 64)    \
  X(encodeDeltaMcsEnabled, 0, 0, "Invalid DeltaMcsEnabled = %u. setting en0", 0, 1)                                   \
  X(encodeFilterCoefficient, 1, 0, "Invalid FilterCoefficient = %u. Setting fc0", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,   \
    11, 12, 13, 14)                                                                                                   \
  X(encodeCyclicShift, 0, 0, "Invalid value = %u. Setting cs0", 0, 1, 2, 3, 4, 5, 6, 7)                               \
  /* p-a: -3 dB for the UE and the PHY alike (they must agree) */                                                    \
  X(encodeDedicatedp_a, 1, 2, "Invalid value = %u. Setting dB-3", 0, 1, 2, 3, 4, 5, 6, 7)                             \
  X(convertPa, 1, 2, "Invalid value = %u. Setting dsApplicationLocalPa_n300", 0, 1, 2, 3, 4, 5, 6, 7)                 \
  X(encodetTransmissionMode, 0, 0, "Invalid value = %u. Setting dsApplicationLocalAntennaTransmissionMode_tm1", 0, 1, \
    2, 3, 4, 5, 6, 7)                                                                                                 \
  X(convertTransmissionMode, 0, 1, "Invalid value = %u. Setting dsApplicationLocalAntennaTransmissionMode_tm1", 1, 2, \
    3, 4, 5, 6, 7, 8)                                                                                                 \
  X(encodeReportModeAperiodic, 0, 6, "Invalid value = %u. Setting cqi_ReportModeAperiodic_spare2", 6, 0, 1, 2, 3, 4,  \
    5)                                                                                                                \
  X(convertReportModeAperiodic1, 0, 5, "Invalid value = %u. Setting ffaRmNone", 5, 0, 1, 2, 3, 4)                     \
  X(convertReportModeAperiodic2, 0, 5, "Invalid value = %u. Setting cqiRmSpare3", 5, 0, 1, 2, 3, 4)                   \
  X(decodeEstablishmentCause, 0, 4, "Invalid cause setting mo_Signalling %u", 1, 2, 3, 4, 5, 6)                       \
  X(encodeReportPurpose, 0, 0,                                                                                        \
    "Invalid ReportPurpose = %u. Setting "                                                                            \
    "ReportConfigEUTRA::triggerType::u::_seq97::ReportConfigEUTRA_triggerType_periodical_purpose_reportStrongestCells", \
    0, 1)                                                                                                             \
  X(encodeTriggerQuantity, 0, 0, "Invalid TriggerQuantity = %u. Setting ReportConfigEUTRA::rsrp", 0, 1)               \
  X(encodeReportQuantity, 0, 0, "Invalid ReportQuantity = %u. Setting ReportConfigEUTRA::sameAsTriggerQuantity", 0,   \
    1)                                                                                                                \
  X(encodeTimeToTrigger, 1, 4, "Invalid TimeToTrigger = %u. Setting TimeToTrigger_ms100", 0, 1, 2, 3, 4, 5, 6, 7, 8,  \
    9, 10, 11, 12, 13, 14, 15)                                                                                        \
  X(encodeReportAmount, 0, 0, "Invalid ReportAmount = %u. Setting r1", 0, 1, 2, 3, 4, 5, 6, 7)                        \
  X(encodeReportInterval, 0, 0, "Invalid ReportInterval = %u. Setting ReportInterval_ms120", 0, 1, 2, 3, 4, 5, 6, 7,  \
    8, 9, 10, 11, 12)

// The security algorithm converters: the same engine, and a debug line on entry ("<traced> =
// %u") and on exit ("<traced>Result = %u"). X(name, first, default, traced, error text, results...).
#define RRCUSER_UE_SECURITY_CONVERTERS(X)                                                                             \
  X(encodeIntegrityProtAlgo, 0, 1, "integProtAlgo", "Invalid integProtAlgo Recvd: %u. Setting SecurityAlgorithmConfig::eia1", \
    0, 1, 2)                                                                                                          \
  X(convertIntegrityProtAlgo, 0, 1, "integProtAlgo", "Invalid integProtAlgo Recvd: %u. Setting integrity_eia1", 0, 1, \
    2)                                                                                                                \
  X(decodeIntegrityProtAlgo, 0, 1, "integProtAlgo",                                                                   \
    "Invalid integProtAlgo Recvd: %u. Setting GBL::ueIntegrityProtectionAlgorithm_128EIA1", 0, 1, 2)                  \
  X(encodeCipheringAlgo, 0, 0, "cipheringAlgo", "Invalid cipheringAlgo Recvd: %u. Setting eea0", 0, 1, 2)             \
  X(convertCipheringAlgo, 0, 0, "cipheringAlgo", "Invalid cipheringAlgo Recvd: %u. Setting cipher_eea0", 0, 1, 2)     \
  X(decodeCipheringAlgo, 0, 0, "cipheringAlgo",                                                                       \
    "Invalid cipheringAlgo Recvd: %u. Setting GBL::ueEncryptionAlgorithm_onlyEEA0", 0, 1, 2)

// The timer converters whose accepted inputs run k = 1..n and give k - 1 (default 0):
// X(name, n, error text).
#define RRCUSER_UE_SHIFT_CONVERTERS(X)                                  \
  X(encodePollRetransmit, 55, "Invalid value = %u. Setting ms5")        \
  X(convertPollRetransmit, 55, "Invalid value = %u. Setting ms5")       \
  X(encodeTStatusProhibit, 56, "Invalid value = %u. Setting ms0")       \
  X(convertTStatusProhibit, 56, "Invalid value = %u. Setting ms0")      \
  X(encodeTReordering, 31, "Invalid value = %u. Setting ms0")           \
  X(convertTReordering, 31, "Invalid value = %u. Setting ms0")

#define RRCUSER_DECLARE_UE_CONVERTER(name, ...) std::uint32_t name(std::int64_t value);
RRCUSER_UE_CONVERTERS(RRCUSER_DECLARE_UE_CONVERTER)
RRCUSER_UE_SECURITY_CONVERTERS(RRCUSER_DECLARE_UE_CONVERTER)
RRCUSER_UE_SHIFT_CONVERTERS(RRCUSER_DECLARE_UE_CONVERTER)
#undef RRCUSER_DECLARE_UE_CONVERTER

// The UE-dedicated MAC and PHY defaults of the default cell, as the packers and fillers
// use them (read through the UE-specific configuration access).
struct UeRadioDefaults {
  GBL::_DsOrvantaEnb_MacConfig_MacConfig mac;
  GBL::_DsOrvantaEnb_PhyConfig_PhyConfig phy;
};
// The error lines of a read of the default cell's MAC and PHY defaults: each procedure
// has its own texts (some name both records alike).
struct RadioReadTexts {
  const char* function;    // the operation the read serves: the function its lines name
  const char* noCell;      // the default cell identity cannot be had
  const char* macFailed;   // its MAC record cannot be read
  const char* phyFailed;   // its PHY record cannot be read (not tried after a failed MAC read)
};
// The default cell identity into `cellId`; false after the error line `noCellText`, written
// under the name of the operation the read serves (`function`).
bool readDefaultCellId(unsigned int& cellId, const char* function, const char* noCellText);
// Reads the MAC, then the PHY defaults of `cellId`; false after the text of the first that
// fails (the PHY record is not read after a failed MAC read), under `texts.function`.
bool readCellRadioDefaults(UeRadioDefaults& out, unsigned int cellId, const RadioReadTexts& texts);
// The default cell identity, then its MAC and PHY defaults; false after the text of the first
// step that fails.
bool readUeRadioDefaults(UeRadioDefaults& out, const RadioReadTexts& texts);

// ---- stack UE records (big-endian; each writes its whole record and returns its length) ----
inline constexpr std::size_t kRlcAmEntryBytes = 17;
inline constexpr std::size_t kLogchConfigBytes = 43;
inline constexpr std::size_t kLogchUlSpecificBytes = 4;
inline constexpr std::size_t kSchedUeConfigBytes = 231;
inline constexpr std::size_t kPhyUeConfigBytes = 34;
inline constexpr std::size_t kPhyUeVsConfigBytes = 17;
inline constexpr std::size_t kPdcpSetupConfBytes = 12;
inline constexpr std::size_t kRlcHeadBytes = 5;          // CRlcSetupReqS_ {UE, UE, count}
inline constexpr std::size_t kSchedLcConfigBytes = 498;  // CSchedLcConfigReqS_
inline constexpr std::size_t kSchedLcEntries = 10;       // room of its two entry arrays

unsigned packRlcConfigSrb1(unsigned char* at, const GBL::_DsOrvantaEnb_Srb1Config_Srb1Config& srb1);
unsigned packRlcConfigSrb2(unsigned char* at, const GBL::_DsOrvantaEnb_Srb2Config_Srb2Config& srb2);
void packSchedLcConfigSrb1(unsigned char* logch, unsigned char* ulSpecific,
                           const GBL::_DsOrvantaEnb_Srb1Config_Srb1Config& srb1);
void packSchedLcConfigSrb2(unsigned char* logch, unsigned char* ulSpecific,
                           const GBL::_DsOrvantaEnb_Srb2Config_Srb2Config& srb2);
unsigned packSchedUeConfig(unsigned char* at, std::uint8_t ueIdx, std::uint16_t crnti, std::uint8_t srConfigIndex,
                           const GBL::RrcCqiReportInfo& cqi, const UeRadioDefaults& radio);
unsigned packPhyUeConfig(unsigned char* at, std::uint16_t crnti, std::uint16_t ueIdx, const GBL::RrcDimConfig& dim);
unsigned packPhyUeVsConfig(unsigned char* at, const UeRadioDefaults& radio);
unsigned packPdcpSetupSrb1(unsigned char* at, const GBL::_DsOrvantaEnb_Srb1Config_Srb1Config& srb1);
// CSchedLcConfigReqS_ at `at`: cleared, the C-RNTI, no entries yet, one vendor-specific block
// {tag 3, length 55}; entry k of its two arrays (LogchConfigS_, LogChConfigUlSpecificS_).
void packSchedLcFrame(unsigned char* at, std::uint16_t crnti);
unsigned char* logchEntry(unsigned char* frame, unsigned k);
unsigned char* ulSpecificEntry(unsigned char* frame, unsigned k);
// The SR periodicity (ms) of an SR configuration index (TS 36.213); 10 with an alert line
// for an index above 157.
std::uint8_t calculateSheculingInterval(unsigned srConfigIndex);

// ---- composition of the lower-layer requests (each returns the length, 0 when it could
// not be built; the buffer holds kRequestBytes) ----
inline constexpr std::size_t kRequestBytes = 6000;
std::uint16_t packRlcMacPhySetupReq(unsigned char* buffer, const GBL::StackRrcUser_rlcMacPhySetupReq& request);
std::uint16_t packPdcpSetupReq(unsigned char* buffer, const GBL::StackRrcUser_pdcpSetupReq& request);
unsigned packRlcReleaseSrb(unsigned char* at, std::uint8_t srbId);
unsigned packRlcReleaseDrb(unsigned char* at, std::uint8_t bearerId);

// ---- downlink RRC messages ----
// True when the encoder succeeded with 1 to `room` bytes; else "Encode failed", logged as a
// line of `function`, the packing step the encoding serves.
bool encodedFits(const char* function, GBL::CmnResult encodeResult, const GBL::Asn1Buff& out, std::size_t room);
// Encodes `message`; false with "Encode failed" (a line of `function`) when it does not
// encode, is empty, or would not fit one ring slot behind the 5-byte header.
bool encodeDlDcch(const char* function, Cavium::DL_DCCH_Message& message, GBL::Asn1Buff& out);
bool encodeDlCcch(const char* function, Cavium::DL_CCCH_Message& message, GBL::Asn1Buff& out);
// MacTmDataReqS_: {0, C-RNTI, UE index (0xFFFF for none), contention-resolution identity
// (the 6 message-3 bytes), reject flag, length}.
inline constexpr std::uint16_t kNoUeIndex = 0xFFFF;
void fillMacTmDataReq(unsigned char (&header)[kMacTmDataHeaderBytes], std::uint16_t crnti, std::uint16_t ueIndex,
                      const GBL::StackRrcMsg3& msg3, bool reject, std::uint16_t pduLength);
GBL::CmnResult sendMacTmDataReq(unsigned char (&header)[kMacTmDataHeaderBytes], GBL::Asn1Buff& encoded);
// Packs one DL-CCCH message behind its MAC header (into a buffer the thread keeps) and sends it;
// failure, logged as "<packerName> failed" or "sendMessage failed" under the operation
// `function`, when either step fails.
using MacTmPacker = std::function<bool(unsigned char (&header)[kMacTmDataHeaderBytes], GBL::Asn1Buff& encoded)>;
GBL::CmnResult packAndSendMacTm(const char* function, const char* packerName, const MacTmPacker& pack);
// Message 3 of a MAC transparent-mode data indication {0, C-RNTI, length, bytes}; false
// (logged under `function`, the step it serves) for more than 6 bytes or a length beyond the
// payload.
bool unpackMsg3(GBL::StackRrcMsg3& msg3, const unsigned char* indication, std::uint16_t length, const char* function);
const char* channelName(GBL::ChannelId_e channel);
// Encodes a reject (`message`, DL-CCCH) to `crnti` into `encoded` and fills its header (no UE
// index, the contention-resolution identity of `msg3`, the reject flag); false after "Encode
// failed" when it does not encode. Its lines are those of the step `function`.
bool packReject(const char* function, Cavium::DL_CCCH_Message& message, std::uint16_t crnti,
                const GBL::StackRrcMsg3& msg3, unsigned char (&header)[kMacTmDataHeaderBytes], GBL::Asn1Buff& encoded);
// Sends a packed reject (nothing when `packed` is false) and reports its outcome as `kind`
// to the data session control; the outcome is returned either way ("sendFailed" logged when
// the ring refuses it). Its lines are those of the operation `function`.
GBL::CmnResult sendRejectAndReport(const char* function, bool packed, unsigned char (&header)[kMacTmDataHeaderBytes],
                                   GBL::Asn1Buff& encoded, std::uint16_t crnti, GBL::StackRrcMessages_e kind,
                                   const char* sendFailed);
// PdcpDataReqS_: {UE index, SRB, length}.
void fillPdcpDataReq(unsigned char (&header)[kPdcpDataHeaderBytes], std::uint8_t ueIdx, std::uint8_t srb,
                     std::uint16_t length);

// ---- dedicated radio resource fillers (TS 36.331 values on the typed views) ----
// An ENUMERATED item of the typed views from a converter's position.
template <class E>
E asEnum(std::uint32_t position) {
  return static_cast<E>(position);
}
// Each fills the value it is given; none fails (out-of-table settings take the converters'
// defaults; values outside an ASN.1 range are refused by the encoder).
void encodeUtilsPackSrb1(asn1::Value& srbToAddMod);
void encodeUtilsPackSrb2(asn1::Value& srbToAddMod, const GBL::_DsOrvantaEnb_Srb2Config_Srb2Config& srb2Config);
void encodeUtilsPackMacMainConfig(asn1::Value& macMainConfigChoice, const UeRadioDefaults& radio);
// The MAC main configuration and physical configuration of one UE into `dedicated` (a
// RadioResourceConfigDedicated).
void fillUeRadio(asn1::rrc::RadioResourceConfigDedicated dedicated, const UeRadioDefaults& radio, std::uint8_t ueIdx,
                 std::uint16_t crnti, const GBL::RrcCqiReportInfo& cqi, const GBL::RrcDimConfig& dim);
void encodeUtilsPackPhysicalConfig(asn1::Value& physicalConfigDedicated, std::uint8_t ueIdx, std::uint16_t crnti,
                                   const GBL::RrcCqiReportInfo& cqi, GBL::RrcDimConfig dim, const UeRadioDefaults& radio);

}  // namespace StackRrcUser
