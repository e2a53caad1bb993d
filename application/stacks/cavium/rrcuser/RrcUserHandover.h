#pragma once
// The handover containers of the RRC user module (no state between calls):
//
//   // broker delivery thread, "RRCUSER_CONNECTION_HO_RECONFIG_REQ":
//   StackRrcUser::StackRrcUserConnectionInterface::get().getBase()->handoverReconfigure(channel, request);
//   // the peer-method service (no module calls it; peers in-process):
//   auto* peer = StackRrcUser::StackRrcUserPeerMethodInterface::get().getBase();
//   peer->decodeHandoverPreparationInfo(channel, decode);   // capability, algorithms, C-RNTI, KeNB*
//
// - The handover reconfiguration takes the RRCConnectionReconfiguration a target cell put in
//   its HandoverCommand and sends it to the UE on SRB1 unchanged (re-encoded bit for bit).
// - Containers are bounded and refused beyond their bound, never cut: a HandoverCommand
//   above 500 bytes, a HandoverPreparationInformation above 4096 bytes.
// - The preparation information's capability goes through the one capability core
//   (RrcUserCapability.h): its first E-UTRA container, the band map of
//   u16EncodeFreqBanIndicator. No key byte is ever logged.

#include <cstdint>

#include "application/dataSessionControl/DscRrc.h"
#include "application/networkbuffer/NetworkbufferTypes.h"
#include "application/stacks/cavium/cavium/keys/UeSecurityKeys.h"
#include "framework/common/GblBase.h"

namespace GBL {

// The bounds of the two handover containers (their records hold more bytes than that).
inline constexpr std::uint16_t kMaxHandoverCommandBytes = 500;
inline constexpr std::uint16_t kMaxHandoverPreparationInfoBytes = 4096;

struct StackRrcUser_handoverReconf {
  std::uint8_t ueIdx;
  HandoverType_e type;  // carried, not used
  HandoverCommandEncoded hocEncoded;  // length at most kMaxHandoverCommandBytes
};

struct StackRrcUser_decodeHandoverPreparationInfo {
  UeRadioCapabilityInfo ueRadCapInfo;                             // out
  HandoverPreparationInfoEncoded handoverPreparationInfoEncoded;  // in, at most 4096 bytes
  UeSecurityInfo securityInfo;  // in: the key to derive from; out: algorithms and KeNB*
  std::uint16_t crnti;          // out: the C-RNTI in the source cell
};

}  // namespace GBL

namespace StackRrcUser {

// The algorithms of a SecurityAlgorithmConfig (ASN.1 positions) as the stack's values:
// eea0/eea1/eea2 and eia0/eia1/eia2 stay, any other ciphering value gives EEA0 and any other
// integrity value 128-EIA1, each with an error line.
GBL::UeEncryptionAlgorithm_e handoverCipheringAlgo(std::uint32_t position);
GBL::UeIntegrityProtectionAlgorithm_e handoverIntegrityProtAlgo(std::uint32_t position);

}  // namespace StackRrcUser
