#pragma once
// A connected UE's radio capability and measurement reports, as the RRC user module handles
// them (no state between calls; every report names ChannelId_stacksRrc):
//
//   // reactor 3, the generic RRC module's queue (channel 15):
//   StackRrcUser::ueCapabilityEnquiryCavium(channel, enquiry);   // 3C 00 00 for TI 2, or a report at once
//   // reactor 3, the router's UL-DCCH (channel 14):
//   StackRrcUser::ueCapabilityInformation(ueId, ueCapabilityInformation);
//   StackRrcUser::measurementReport(ueId, measurementReport);
//
// - One capability core turns a PER-encoded UE-EUTRA-Capability into the six values the
//   scheduler uses (category, half duplex in the serving cell's band, feature groups 1, 2,
//   21 and 28); the serving band is the one band map of u16EncodeFreqBanIndicator (band 48
//   included). Every road (UE answer, capability carried by the enquiry, handover
//   preparation) takes the FIRST E-UTRA container of a list; containers of other RATs are
//   skipped.
// - The UE's answer is reported whenever it carries an E-UTRA container of at most 8192
//   bytes: one that does not decode is reported with the container as sent and no decoded
//   value (category 0, every flag 0; never made-up values), so the controller hears of it. A
//   list without an E-UTRA container or a container over 8192 bytes is refused with an error
//   line and nothing is reported: this procedure has no failure report (the controller's
//   enquiry times out). The capability an enquiry carries is reported as carried; one that
//   does not decode (or holds no E-UTRA container) is reported without decoded values.
// - Feature group indicators absent: the four flags are 0 (nothing is assumed supported).

#include <cstddef>
#include <cstdint>

#include "application/dataSessionControl/DscRrc.h"
#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/rrcuser/RrcUserPeerRecords.h"
#include "framework/datastore/enums/ddGenOrvantaLteTypes_enumconvertors.h"
#include "platform/asn1/Typed.h"

namespace asn1::rrc::read {
class UECapabilityInformation;
class MeasurementReport;
class UE_CapabilityRAT_Container;
}  // namespace asn1::rrc::read

namespace StackRrcUser {

// ---- capability enquiry (reactor 3, channel 15) ----
// With a carried capability (length > 0): decodes it and reports it at once with the bytes
// as carried, decoded or not (no decoded value when it does not decode, carries no E-UTRA
// container or the serving cell cannot be read); RESULT_FAILURE when it is over 8192 bytes
// (nothing reported) or the report fails. Without: sends a
// UECapabilityEnquiry for eutra on SRB1 (PDCP data request); RESULT_FAILURE when it cannot be
// encoded or sent.
GBL::CmnResult ueCapabilityEnquiryCavium(GBL::ChannelId_e fromChannelId, const GBL::StackRrcUser_ueCapabEnquiry& enquiry);

// ---- UE answers (reactor 3, the router's UL-DCCH; `ueId` low 8 bits = UE index) ----
// The UE's UECapabilityInformation (the message body, only read): reports its first
// E-UTRA container, the six values and a UERadioAccessCapabilityInformation holding that one
// container. Nothing is reported for a refused capability (see above); one that does not
// decode is reported without decoded values.
void ueCapabilityInformation(std::uint16_t ueId, const asn1::rrc::read::UECapabilityInformation& ueCapabilityInformation);
// The UE's MeasurementReport: measId, the serving cell's RSRP/RSRQ and up to 8 E-UTRA
// neighbours (65535 / 255 for a value the UE left out). Nothing for a critical extension
// this build does not handle.
void measurementReport(std::uint16_t ueId, const asn1::rrc::read::MeasurementReport& measurementReport);

// ---- the capability core (any thread; the codec serialises itself) ----
// The E-UTRA band number of a configured band: 3, 5, 7, 14, 38, 40, 42, 43, 48 for the
// values 0..8; any other value 43 with the error "Unsupported band specified".
std::uint16_t u16EncodeFreqBanIndicator(GBL::DsOrvantaLteTypes_lte_frequency_band_e band);
// The serving (default) cell's band number; false after "Failed to get default cellId" or
// "DsApplicationCellConfigInterface::get().getCellParameters failed".
// Its lines are written under the decoding operation `op` that reads the band.
bool servingCellBand(const char* op, std::uint16_t& band);
// The six values of `encoded` (a UE-EUTRA-Capability); halfDuplex from the first entry of
// supportedBandListEUTRA whose band is `servingBand` (0: no band, halfDuplex 0). False
// ("rrcMessageDecodeUeRadioCapabilityEutraInformationPdu failed") with `out` untouched when
// it does not decode.
bool eutraCapabilityValues(GBL::Asn1BuffRef encoded, std::uint16_t servingBand, GBL::UeEutraCapabilityDecoded& out);
// The same for the serving cell's band, read after the capability decoded (a capability that
// does not decode reads no cell). The serving band unreadable (logged): false with `out`
// untouched when `bandRequired`, else halfDuplex 0 and the other five values the UE's.
// Its lines name the decoding operation `op` it serves.
bool servingCellCapabilityValues(const char* op, GBL::Asn1BuffRef encoded, bool bandRequired,
                                 GBL::UeEutraCapabilityDecoded& out);
// The container of the first eutra entry of a UE-CapabilityRAT-ContainerList, or an absent
// view. `skipped` (optional) is called with the rat-Type of every entry passed over.
asn1::typed::ReadOctets firstEutraContainer(const asn1::typed::ReadListOf<asn1::rrc::read::UE_CapabilityRAT_Container>& list,
                                            void (*skipped)(std::uint32_t ratType) = nullptr);

// The UE answer's container into `decoded`: the serving band unreadable leaves halfDuplex 0
// (logged) and still succeeds; RESULT_FAILURE (untouched) when it does not decode.
GBL::CmnResult decodeUeEutraCapabilityPdu(GBL::UeEutraCapabilityDecoded& decoded, const GBL::Asn1Buff& encoded);
GBL::CmnResult decodeUeEutraCapabilityPdu(GBL::UeEutraCapabilityDecoded& decoded, GBL::Asn1BuffRef encoded);
// `encoded` (at most 8192 bytes) decoded and copied into `info`; RESULT_FAILURE with `info`
// untouched when it is too long, does not decode or the serving cell cannot be read.
GBL::CmnResult decodeUeEutraCapability(GBL::UeRadioCapabilityInfo& info, GBL::Asn1BuffRef encoded);
// A UERadioAccessCapabilityInformation: its first E-UTRA container through
// decodeUeEutraCapability. RESULT_FAILURE (untouched) when it does not decode, takes another
// critical extension, or holds no E-UTRA container.
GBL::CmnResult decodeUeRadioAccessCapaInfoPdu(GBL::UeRadioCapabilityInfo& info, GBL::Asn1BuffRef encoded);

}  // namespace StackRrcUser
