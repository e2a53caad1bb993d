#pragma once
// The handover containers of the RRC user module (no state between calls):
//
//   // broker delivery thread, "RRCUSER_CONNECTION_HO_RECONFIG_REQ":
//   StackRrcUser::StackRrcUserConnectionInterface::get().getBase()->handoverReconfigure(channel, request);
//   // the peer-method service (no module calls it; peers in-process):
//   auto* peer = StackRrcUser::StackRrcUserPeerMethodInterface::get().getBase();
//   peer->decodeHandoverPreparationInfo(channel, decode);   // capability, algorithms, C-RNTI, KeNB*
//   peer->encodeHandoverPreparationInfo(channel, prepare);  // this UE for a target cell
//   peer->encodeHandoverCommand(channel, command);          // this cell as a target
//
// - The handover reconfiguration takes the RRCConnectionReconfiguration a target cell put in
//   its HandoverCommand and sends it to the UE on SRB1 unchanged (re-encoded bit for bit).
// - Containers are bounded and refused beyond their bound, never cut: a HandoverCommand
//   above 500 bytes, a HandoverPreparationInformation above 4096 bytes; a HandoverCommand is
//   never built around a reconfiguration that did not encode. Without bearers the containers
//   carry no DRB list (never an empty one).
// - Both builders read this cell's configuration through one reader (cell parameters, MIB,
//   SIB1, SIB2, SRB2, MAC, PHY, the bearers' per-QCI defaults); a failed read or a bearer
//   without defaults fails the request with nothing built.
// - The preparation information's capability goes through the one capability core
//   (RrcUserCapability.h): its first E-UTRA container, the band map of
//   u16EncodeFreqBanIndicator. No key byte is ever logged.

#include <cstdint>

#include "application/dataSessionControl/DscRrc.h"
#include "application/networkbuffer/NetworkbufferTypes.h"
#include "application/stacks/cavium/cavium/keys/UeSecurityKeys.h"
#include "application/stacks/cavium/rrcuser/RrcUserBearers.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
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

// A UE of this cell described for a target cell.
struct StackRrcUser_encodeHandoverPreparationInfo {
  std::uint16_t crnti;
  std::uint8_t ueIdx;
  UeRadioCapabilityInfoEncoded ueRadCapInfoEncoded;  // its UE-EUTRA-Capability
  UeEncryptionAlgorithm_e encryptionAlgorithm;
  UeIntegrityProtectionAlgorithm_e integrityAlgorithm;
  RrcSetupList drbList;
  RrcMeasInfoList measInfoList;
  RrcDimConfig dimConfig;
  HandoverPreparationInfoEncoded handoverPreparationInfoEncoded;  // out, at most 4096 bytes
};

// A UE entering this cell: the command its source cell sends it.
struct StackRrcUser_encodeHandoverCommand {
  std::uint16_t crnti;  // its C-RNTI in this cell
  std::uint8_t ueIdx;
  RrcSetupList drbList;
  UeEncryptionAlgorithm_e encryptionAlgorithm;  // outside 0..2: eea0 (logged)
  UeIntegrityProtectionAlgorithm_e integrityAlgorithm;  // outside 0..2: eia1 (logged)
  std::uint8_t nextHopChainingCount;  // 0..7 (beyond: refused by the encoder)
  HandoverCommandEncoded handoverCommandEncoded;  // out, at most 500 bytes
  RrcDynamicConfig dynamicCellCfg;
};

}  // namespace GBL
