#pragma once
// Uplink RRC messages of the simulated UE, built on the system's own codec (platform/asn1).
//
// Each builder returns a typed message ready for asn1::encodePdu; the numbers are the
// ASN.1 ones (transaction identifier 0..3, physical cell id 0..503...), and a value outside
// its range is refused by the encoder, not here.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/asn1/Pdus.h"

namespace simue {

using Bytes = std::vector<std::uint8_t>;

// establishmentCause names as in the ASN.1: "emergency", "highPriorityAccess", "mt-Access",
// "mo-Signalling", "mo-Data", "delayTolerantAccess-v1020", "mo-VoiceCall-v1280".
asn1::UL_CCCH_Message rrcConnectionRequestRandom(std::uint64_t randomValue40, const std::string& cause);
asn1::UL_CCCH_Message rrcConnectionRequestStmsi(std::uint8_t mmec, std::uint32_t mTmsi, const std::string& cause);
// reestablishmentCause: "reconfigurationFailure", "handoverFailure", "otherFailure".
asn1::UL_CCCH_Message rrcConnectionReestablishmentRequest(std::uint16_t cRnti, int physCellId, std::uint16_t shortMacI,
                                                         const std::string& cause);

asn1::UL_DCCH_Message rrcConnectionSetupComplete(int transactionId, int selectedPlmn, const Bytes& nas);
asn1::UL_DCCH_Message securityModeComplete(int transactionId);
asn1::UL_DCCH_Message securityModeFailure(int transactionId);
asn1::UL_DCCH_Message rrcConnectionReconfigurationComplete(int transactionId);
asn1::UL_DCCH_Message rrcConnectionReestablishmentComplete(int transactionId);
asn1::UL_DCCH_Message ulInformationTransfer(const Bytes& nas);
// One E-UTRA container holding an encoded UE-EUTRA-Capability.
asn1::UL_DCCH_Message ueCapabilityInformation(int transactionId, const Bytes& eutraCapability);

struct Neighbour {
  int physCellId;
  int rsrp;  // 0..97
  int rsrq;  // 0..34
};
asn1::UL_DCCH_Message measurementReport(int measId, int servingRsrp, int servingRsrq,
                                        const std::vector<Neighbour>& neighbours);

// A minimal UE-EUTRA-Capability: release, category and the supported bands (none half duplex).
asn1::UE_EUTRA_Capability eutraCapability(int category, const std::vector<int>& bands);

// Encodes any message; false with `err` on a refused value.
template <asn1::Pdu P>
bool encode(const asn1::Message<P>& msg, Bytes& out, std::string& err) {
  return asn1::encodePdu(P, msg, out, err);
}

}  // namespace simue
