// The UE's radio capability: the enquiry, the UE's answer and the one decoding core behind
// every road that reads a UE-EUTRA-Capability.

#include <cstring>
#include <string>

#include "application/common/CommonApplicationUtils.h"
#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/stacks/cavium/rrcuser/RrcUserCapability.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserHandoverFillers.h"
#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"
#include "framework/common/LoggingUtils.h"
#include "platform/asn1/generated/RrcReadViews.h"
#include "platform/asn1/generated/RrcViews.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
namespace rrc = asn1::rrc;
namespace read = asn1::rrc::read;

Cavium::Asn1UtilsInterface& codec() { return Cavium::Asn1UtilsInterface::get(); }

// Bit n (1..32, numbered from the leftmost as the feature group list numbers them) of the
// 32-bit feature group indicators.
bool featureGroup(std::uint64_t indicators, unsigned n) { return ((indicators >> (32u - n)) & 1u) != 0; }

// halfDuplex of the first supported band equal to `band`; false when none is.
bool halfDuplexIn(const read::UE_EUTRA_Capability& capability, std::uint16_t band) {
  const auto bands = capability.rf_Parameters().supportedBandListEUTRA();
  if (band == 0) return false;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const read::SupportedBandEUTRA entry = bands.at(i);
    if (entry.bandEUTRA().present() && entry.bandEUTRA().get() == band) return entry.halfDuplex().get();
  }
  return false;
}

// A UE-EUTRA-Capability decoded by the codec service (released when the pointer goes); null
// when it does not decode, logged under the decoding operation `op`.
Cavium::OwnedPdu<Cavium::UE_EUTRA_Capability> decodedCapability(const char* op, GBL::Asn1BuffRef encoded) {
  Cavium::OwnedPdu<Cavium::UE_EUTRA_Capability> capability;
  if (encoded.buff == nullptr ||
      codec().rrcMessageDecodeUeRadioCapabilityEutraInformationPdu(encoded, capability) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "rrcMessageDecodeUeRadioCapabilityEutraInformationPdu failed");
    capability.reset();
  }
  return capability;
}

void capabilityValues(const Cavium::UE_EUTRA_Capability& capability, std::uint16_t servingBand,
                      GBL::UeEutraCapabilityDecoded& out) {
  const read::UE_EUTRA_Capability decoded(capability);
  const std::uint64_t fgi = decoded.featureGroupIndicators().get();
  out.ueCategory = static_cast<std::uint8_t>(decoded.ue_Category().get());
  out.halfDuplex = halfDuplexIn(decoded, servingBand);
  out.sfHopping = featureGroup(fgi, 1);
  out.resAllocType1 = featureGroup(fgi, 2);
  out.type2Sb1 = featureGroup(fgi, 21);
  out.ttiBundling = featureGroup(fgi, 28);
}

// The UECapabilityInformation carrying `container` as its one eutra container, encoded.
GBL::CmnResult encodeUeCapabilityInformationPdu(GBL::Asn1Buff& out, GBL::Asn1BuffRef container,
                                                std::uint16_t transactionId) {
  ENB_LOG_ENTER(kLog, "encodedUeCapabilityInformationPdu = %p, length = %u, transactionId = %u",
                static_cast<void*>(&out), container.length, transactionId);
  Cavium::UECapabilityInformation message;
  rrc::UECapabilityInformation info(message);
  info.set_rrc_TransactionIdentifier(transactionId);
  auto entry = info.criticalExtensions().set_c1().set_ueCapabilityInformation_r8().ue_CapabilityRAT_ContainerList().add();
  entry.set_rat_Type(rrc::RAT_Type::eutra);
  entry.ueCapabilityRAT_Container().node().setBytes(container.buff, container.length);
  out.length = 0;
  const GBL::CmnResult result = codec().rrcMessageEncodeUeCapabilityInformationPdu(message, out);
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

// The UERadioAccessCapabilityInformation around an encoded UECapabilityInformation.
GBL::CmnResult encodeUeRadioAccessCapabilityInformationPdu(GBL::Asn1Buff& out, const GBL::Asn1Buff& capabilityInformation) {
  ENB_LOG_ENTER(kLog, "encodedUeRadioAccessCapabilityInformationPdu = %p, encodedUeCapabilityInformationPdu = %p",
                static_cast<void*>(&out), static_cast<const void*>(&capabilityInformation));
  Cavium::UERadioAccessCapabilityInformation message;
  rrc::UERadioAccessCapabilityInformation(message)
      .criticalExtensions()
      .set_c1()
      .set_ueRadioAccessCapabilityInformation_r8()
      .ue_RadioAccessCapabilityInfo()
      .node()
      .setBytes(capabilityInformation.buff, capabilityInformation.length);
  out.length = 0;
  const GBL::CmnResult result = codec().rrcMessageEncodeUeRadioAccessCapabilityInformationPdu(message, out);
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

// The report of the UE's answer: first eutra container, its values, the wrapped form.
// False (logged) when the capability is refused or cannot be wrapped. Its lines name
// localUnpackUeCapabilityInformation, which traces it.
constexpr const char* kUnpack = "localUnpackUeCapabilityInformation";

bool unpackUeCapabilityInformation(GBL::StackRrcUser_ueCapabInfo& report, std::uint16_t ueId,
                                   const read::UECapabilityInformation& message) {
  const auto r8 = message.criticalExtensions().c1().ueCapabilityInformation_r8();
  // Only ueCapabilityInformation-r8 carries the container list: another branch (a later
  // release's extension) has nothing to report, like a list without E-UTRA, and no line above debug.
  if (!r8.present()) {
    ENB_LOG_AS(kUnpack, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "UECapabilityInformation of UE %u: not ueCapabilityInformation-r8, dropped", ueId);
    return false;
  }
  const asn1::typed::ReadOctets container = firstEutraContainer(r8.ue_CapabilityRAT_ContainerList());
  // A UE without E-UTRA capability has nothing to report here: not an error, and no line.
  if (!container.present()) return false;
  if (container.size() > GBL::kMaxUeRadioCapabilityBytes) {
    ENB_LOG_AS(kUnpack, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Buffer too long (%zu)", container.size());
    return false;
  }
  GBL::UeRadioCapabilityInfoEncoded& eutra = report.ueRadCapInfo.encoded;
  eutra.length = static_cast<std::uint16_t>(container.size());
  std::memcpy(eutra.data, container.data(), eutra.length);
  // A container that does not decode (logged by the decoder) is still reported, so that the
  // controller hears of the answer: the container as the UE sent it, and no decoded value
  // (category 0, which no UE has, all flags 0: the report starts zeroed).
  // The serving band unreadable leaves halfDuplex 0 (logged); the rest is still the UE's.
  (void)decodeUeEutraCapabilityPdu(report.ueRadCapInfo.decoded, {eutra.length, eutra.data});
  GBL::Asn1Buff capabilityInformation;
  if (encodeUeCapabilityInformationPdu(capabilityInformation, {eutra.length, eutra.data},
                                       static_cast<std::uint16_t>(message.rrc_TransactionIdentifier().get())) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kUnpack, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "encodeUeCapabilityInformationPdu failed");
    return false;
  }
  GBL::Asn1Buff access;
  if (encodeUeRadioAccessCapabilityInformationPdu(access, capabilityInformation) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kUnpack, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "encodeUeRadioAccessCapabilityInformationPdu failed");
    return false;
  }
  report.ueRadioAccessCapabilityInformationEncoded.length = access.length;
  std::memcpy(report.ueRadioAccessCapabilityInformationEncoded.data, access.buff, access.length);
  report.ueId.idType = GBL::stackRrcMsgType_ueIdx;
  report.ueId.ueIdx = static_cast<std::uint8_t>(ueId);
  return true;
}

bool localUnpackUeCapabilityInformation(GBL::StackRrcUser_ueCapabInfo& report, std::uint16_t ueId,
                                        const read::UECapabilityInformation& message) {
  ENB_LOG_ENTER(kLog, "ueCapabInfo = %p, ueId = %u, cavUeCapabilityInformation = %p", static_cast<void*>(&report), ueId,
                static_cast<const void*>(message.node()));
  const bool ok = unpackUeCapabilityInformation(report, ueId, message);
  ENB_LOG_EXIT(kLog, "result = %u", ok ? 0u : 1u);
  return ok;
}

// The report to the data session control; its failure is a line of `function`, the procedure
// that reports.
GBL::CmnResult reportCapability(const char* function, const GBL::StackRrcUser_ueCapabInfo& report) {
  if (DataSessionControl::DscRrcInterface::get().getBase()->ueCapabilityInformation(GBL::ChannelId_stacksRrc, report) ==
      GBL::RESULT_FAILURE) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "DscRrcInterface::get().sendUeCapabilityInformation failed");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

// The UECapabilityEnquiry for eutra on SRB1 into `header` and `encoded`.
bool packUeCapabilityEnquiry(unsigned char (&header)[kPdcpDataHeaderBytes], GBL::Asn1Buff& encoded,
                             const GBL::StackRrcUser_ueCapabEnquiry& enquiry) {
  ENB_LOG_ENTER(kLog, "pdcpDataReq = %p, encodedMsg = %p, ueCapabEnquiry = %p", static_cast<void*>(header),
                static_cast<void*>(&encoded), static_cast<const void*>(&enquiry));
  Cavium::DL_DCCH_Message message;
  auto request = rrc::DL_DCCH_Message(message).message().set_c1().set_ueCapabilityEnquiry();
  request.set_rrc_TransactionIdentifier(enquiry.transactionId);
  request.criticalExtensions().set_c1().set_ueCapabilityEnquiry_r8().ue_CapabilityRequest().add().set(
      rrc::RAT_Type::eutra);
  const bool ok = encodeDlDcch(__func__, message, encoded);
  if (ok) fillPdcpDataReq(header, enquiry.ueIdx, 1, encoded.length);
  ENB_LOG_EXIT(kLog, "returnCode = %u", ok ? 0u : 1u);
  return ok;
}

}  // namespace

// ---- the capability core ----

std::uint16_t u16EncodeFreqBanIndicator(GBL::DsOrvantaLteTypes_lte_frequency_band_e band) {
  static constexpr std::uint16_t kBands[] = {3, 5, 7, 14, 38, 40, 42, 43, 48};
  const auto index = static_cast<std::uint32_t>(band);
  if (index < sizeof kBands / sizeof kBands[0]) return kBands[index];
  ENB_LOG_ERROR(kLog, "Unsupported band specified");
  return 43;
}

bool servingCellBand(const char* op, std::uint16_t& band) {
  unsigned int cellId = 0;
  if (GBL::cmnGetDefaultCellId(cellId) != 0) {
    ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Failed to get default cellId");
    return false;
  }
  GBL::_DsOrvantaEnb_CellParameters_CellParameters cell{};
  if (DatastoreGen::DDOrvantaEnbCellConfigInterface::get().getBase()->getCellParameters(cell, cellId, nullptr) != 0) {
    ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "DsApplicationCellConfigInterface::get().getCellParameters failed");
    return false;
  }
  band = u16EncodeFreqBanIndicator(cell.frequencyBandIndicator);
  return true;
}

bool eutraCapabilityValues(GBL::Asn1BuffRef encoded, std::uint16_t servingBand, GBL::UeEutraCapabilityDecoded& out) {
  const auto capability = decodedCapability(__func__, encoded);
  if (capability == nullptr) return false;
  capabilityValues(*capability, servingBand, out);
  return true;
}

bool servingCellCapabilityValues(const char* op, GBL::Asn1BuffRef encoded, bool bandRequired,
                                 GBL::UeEutraCapabilityDecoded& out) {
  // Decoded first: a capability that does not decode needs no cell.
  const auto capability = decodedCapability(op, encoded);
  if (capability == nullptr) return false;
  std::uint16_t band = 0;
  if (!servingCellBand(op, band) && bandRequired) return false;
  capabilityValues(*capability, band, out);
  return true;
}

asn1::typed::ReadOctets firstEutraContainer(const asn1::typed::ReadListOf<read::UE_CapabilityRAT_Container>& list,
                                            void (*skipped)(std::uint32_t ratType)) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const read::UE_CapabilityRAT_Container entry = list.at(i);
    const std::uint32_t ratType = entry.rat_Type().index(~0u);
    if (ratType == static_cast<std::uint32_t>(rrc::RAT_Type::eutra)) return entry.ueCapabilityRAT_Container();
    if (skipped != nullptr) skipped(ratType);
  }
  return asn1::typed::ReadOctets();
}

GBL::CmnResult decodeUeEutraCapabilityPdu(GBL::UeEutraCapabilityDecoded& decoded, const GBL::Asn1Buff& encoded) {
  return decodeUeEutraCapabilityPdu(decoded, GBL::Asn1BuffRef{encoded.length, encoded.buff});
}

GBL::CmnResult decodeUeEutraCapabilityPdu(GBL::UeEutraCapabilityDecoded& decoded, GBL::Asn1BuffRef encoded) {
  ENB_LOG_ENTER(kLog, "ueEutraCapabilityDecoded = %p, encodedUeEutraCapabilityPdu = %p", static_cast<void*>(&decoded),
                static_cast<const void*>(encoded.buff));
  const GBL::CmnResult result =
      servingCellCapabilityValues(__func__, encoded, false, decoded) ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult decodeUeEutraCapability(GBL::UeRadioCapabilityInfo& info, GBL::Asn1BuffRef encoded) {
  ENB_LOG_ENTER(kLog, "ueRadCapInfo = %p, length = %u", static_cast<void*>(&info), encoded.length);
  GBL::UeEutraCapabilityDecoded values{};
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (encoded.length > GBL::kMaxUeRadioCapabilityBytes) {
    ENB_LOG_ERROR(kLog, "Buffer too long (%u)", encoded.length);
  } else if (servingCellCapabilityValues(__func__, encoded, true, values)) {
    info.decoded = values;
    info.encoded.length = encoded.length;
    std::memcpy(info.encoded.data, encoded.buff, encoded.length);
    result = GBL::RESULT_SUCCESS;
  }
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

namespace {

// One E-UTRA container of a carried capability decoded into `info`; its failure is a line of
// decodeUeRadioAccessCapaInfoPdu, which walks the containers.
GBL::CmnResult decodeEutraContainer(GBL::UeRadioCapabilityInfo& info, const asn1::typed::ReadOctets& container) {
  constexpr const char* kWalker = "decodeUeRadioAccessCapaInfoPdu";
  if (container.size() > GBL::kMaxUeRadioCapabilityBytes) {
    ENB_LOG_AS(kWalker, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Buffer too long (%zu)",
               container.size());
    return GBL::RESULT_FAILURE;
  }
  if (decodeUeEutraCapability(info, {static_cast<std::uint16_t>(container.size()), container.data()}) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kWalker, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "decodeUeEutraCapability failed");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

}  // namespace

GBL::CmnResult decodeUeRadioAccessCapaInfoPdu(GBL::UeRadioCapabilityInfo& info, GBL::Asn1BuffRef encoded) {
  ENB_LOG_ENTER(kLog, "ueRadCapInfo = %p, length = %u", static_cast<void*>(&info), encoded.length);
  Cavium::OwnedPdu<Cavium::UERadioAccessCapabilityInformation> access;
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (codec().rrcMessageDecodeUeRadioAccessCapabilityInformationPdu(encoded, access) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "rrcMessageDecodeUeRadioAccessCapabilityInformationPdu failed");
  } else if (!read::UERadioAccessCapabilityInformation(*access).criticalExtensions().c1().present()) {
    ENB_LOG_ERROR(kLog, "NOT UERadioAccessCapabilityInformation_criticalExtensions_c1_chosen");
  } else if (const auto r8 = read::UERadioAccessCapabilityInformation(*access)
                                 .criticalExtensions()
                                 .c1()
                                 .ueRadioAccessCapabilityInformation_r8();
             !r8.present()) {
    ENB_LOG_ERROR(kLog, "NOT ueRadioAccessCapabilityInformation_r8_chosen");
  } else {
    const asn1::typed::ReadOctets container = firstEutraContainer(r8.ue_RadioAccessCapabilityInfo()
                                                                      .contained()
                                                                      .criticalExtensions()
                                                                      .c1()
                                                                      .ueCapabilityInformation_r8()
                                                                      .ue_CapabilityRAT_ContainerList());
    // Without an E-UTRA container there is nothing to decode, and no line: not an error (the
    // caller reports the bytes as carried).
    if (container.present()) result = decodeEutraContainer(info, container);
  }
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

// ---- the procedures ----

GBL::CmnResult ueCapabilityEnquiryCavium(GBL::ChannelId_e fromChannelId, const GBL::StackRrcUser_ueCapabEnquiry& enquiry) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, ueCapabEnquiry = %p", static_cast<unsigned>(fromChannelId),
                static_cast<const void*>(&enquiry));
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_SND_MSG, "%s: crnti = %u", channelName(fromChannelId),
          enquiry.crnti);
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  const auto& carried = enquiry.ueRadioAccessCapabilityInformationEncoded;
  if (carried.length > GBL::kMaxUeRadioCapabilityBytes) {
    ENB_LOG_ERROR(kLog, "UE capability of %u bytes above %u, refused", carried.length, GBL::kMaxUeRadioCapabilityBytes);
  } else if (carried.length != 0) {
    // Answered at once from the capability the controller already holds.
    static thread_local GBL::StackRrcUser_ueCapabInfo report;
    report = {};
    report.ueId.idType = GBL::stackRrcMsgType_ueIdx;
    report.ueId.ueIdx = enquiry.ueIdx;
    report.ueRadioAccessCapabilityInformationEncoded.length = carried.length;
    std::memcpy(report.ueRadioAccessCapabilityInformationEncoded.data, carried.data, carried.length);
    // A capability that does not decode is still reported, with the bytes as carried and no
    // decoded value (the decoder has logged why), so the controller is answered.
    (void)decodeUeRadioAccessCapaInfoPdu(report.ueRadCapInfo, {carried.length, carried.data});
    result = reportCapability(__func__, report);
  } else if (admitUeRequest(__func__, UeRequest::CapabilityEnquiry, enquiry.ueIdx, enquiry.crnti) == Verdict::CarriedOut) {
    // (An earlier holder's enquiry, another C-RNTI, is refused with the table's line.)
    unsigned char header[kPdcpDataHeaderBytes];
    GBL::Asn1Buff encoded;
    if (!packUeCapabilityEnquiry(header, encoded, enquiry)) {
      ENB_LOG_ERROR(kLog, "packUeCapabilityEnquiry failed");
    } else {
      result = sendPackedDlDcch(__func__, header, encoded);
      if (result == GBL::RESULT_SUCCESS) ueSetUpStep(enquiry.ueIdx, SetUpStep::CapabilityEnquired);
    }
  }
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

void ueCapabilityInformation(std::uint16_t ueId, const read::UECapabilityInformation& message) {
  ENB_TRACE_SCOPE(kLog, "ueId = %u, cavUeCapabilityInformation = %p", ueId, static_cast<const void*>(message.node()));
  // About 16 KB: kept off the reactor's stack, one per thread (the call does not nest).
  if (!reportableUeIndex(ueId, __func__)) return;
  ueSetUpStep(static_cast<std::uint8_t>(ueId), SetUpStep::CapabilityInformation);
  static thread_local GBL::StackRrcUser_ueCapabInfo report;
  report = {};
  if (localUnpackUeCapabilityInformation(report, ueId, message)) (void)reportCapability(__func__, report);
}

}  // namespace StackRrcUser
