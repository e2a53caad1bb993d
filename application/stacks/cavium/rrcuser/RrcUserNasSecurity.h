#pragma once
// NAS transfer and access-stratum security of one connected UE, as the controllers drive them.
// No procedure keeps state between calls.
//
//   // reactor 3, the generic RRC module's queue (channel 15):
//   StackRrcUser::dlInformationTransferCavium(channel, dlInfoTx);         // DLInformationTransfer on SRB1/2
//   // reactor 3, the router (UL-DCCH of a PDCP data indication):
//   StackRrcUser::ulInformationTransfer(ueId, ulInformationTransfer);      // -> DSC_RRC_UL_INFORMATION_TRANSFER
//   StackRrcUser::securityModeComplete(ueId, complete);                    // -> STCK_CFG_CTRL_SECURITY_MODE_COMPLETE
//   StackRrcUser::securityModeFailure(ueId, failure);                      // -> STCK_CFG_CTRL_SECURITY_MODE_FAILURE
//   // broker delivery thread (service hooks):
//   StackRrcUserConnectionInterface::get().getBase()->securityModeCommand(channel, secModeCmd);
//   StackRrcUserLocalInterface::get().getBase()->pdcpReconfSecReq(channel, pdcpReconfSecReq);
//
// - NAS messages are carried whole or not at all: a DL request or an UL message of more than
//   1024 NAS bytes is refused (logged, nothing sent / nothing reported), never cut.
// - One algorithm rule (RrcUserSecurityRule.h) for the command and the PDCP record: 3 (not
//   configured) or any value outside 0..2 refuses the request, EIA0 passes with a warning.
// - The PDCP security record (0x3017, 71 bytes) carries K_RRCint, K_RRCenc and K_UPenc derived
//   from the request's KeNB; a failed derivation fails the request (nothing sent). No key is
//   logged; key buffers are wiped once the record is on the ring.
// Results RESULT_SUCCESS / RESULT_FAILURE; every ring send and report names ChannelId_stacksRrc.

#include <cstdint>

#include "application/stacks/cavium/cavium/keys/UeSecurityKeys.h"
#include "application/stacks/cavium/rrcuser/RrcUserPeerRecords.h"
#include "framework/common/GblBase.h"
#include "platform/asn1/Value.h"

namespace asn1::rrc::read {
class ULInformationTransfer;
class SecurityModeComplete;
class SecurityModeFailure;
}  // namespace asn1::rrc::read

namespace GBL {

// The UE's security context with its KeNB; the key is wiped when the record goes.
struct StackRrcUser_secModeCmd {
  std::uint8_t ueIdx;
  std::uint8_t transactionId;
  UeSecurityInfo ueSecurityInfo;
  ~StackRrcUser_secModeCmd();
};

struct StackRrcUser_pdcpReconfSecReq {
  std::uint8_t ueIdx;
  UeSecurityInfo securityInfo;
  ~StackRrcUser_pdcpReconfSecReq();
};

}  // namespace GBL

namespace StackRrcUser {

// The length of the PDCP security reconfiguration record (0x3017).
inline constexpr std::uint16_t kPdcpReconfSecBytes = 71;

// DLInformationTransfer with the request's NAS bytes in a PDCP data request (0x3014) on SRB1
// (srb 0) or SRB2 (any other value). RESULT_FAILURE, nothing sent, for NAS over 1024 bytes, an
// encoding that fails or a ring that refuses it.
GBL::CmnResult dlInformationTransferCavium(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_dlInfoTx const& dlInfoTx);

// The UE's ULInformationTransfer (the body of the UL-DCCH message), from UE ID `ueId` (low 8
// bits: the UE index): its NAS message reported to the data session control. Nothing is
// reported for a message that is not NAS in ulInformationTransfer-r8, or one over 1024 bytes.
void ulInformationTransfer(unsigned short ueId, asn1::rrc::read::ULInformationTransfer const& ulInformationTransfer);

// The UE's SecurityModeComplete / SecurityModeFailure: reported to the stack configuration
// control with the UE index and the transaction identifier. Can't fail (a lost report is logged).
void securityModeComplete(unsigned short ueId, asn1::rrc::read::SecurityModeComplete const& securityModeComplete);
void securityModeFailure(unsigned short ueId, asn1::rrc::read::SecurityModeFailure const& securityModeFailure);

// Writes the 71-byte PDCP security reconfiguration record for `request` into `buff`, with the
// first MME's IPv4 address `mmeAddress` (network order bytes). Returns 71, or 0 when the
// algorithms break the rule or a key cannot be derived (then `buff` holds no key bytes).
std::uint16_t packPdcpReconfSecurityFields(unsigned char (&buff)[kPdcpReconfSecBytes],
                                           GBL::StackRrcUser_pdcpReconfSecReq const& request,
                                           const unsigned char (&mmeAddress)[4]);

}  // namespace StackRrcUser
