#pragma once
// The simulated UE's side of access-stratum security: from the KeNB its script gives and the
// algorithms a SecurityModeCommand names, K_RRCint and K_RRCenc are derived with the system's
// own key derivation (FC 0x15, distinguishers 0x04 / 0x03), the command's MAC-I is checked,
// and the keys are installed in the UE's PDCP (ciphering from the next downlink PDU and from
// the uplink PDU after the answer).
//
//   std::string algorithms;
//   bool ok = simue::acceptSecurityModeCommand(pdcp, kenb, command, algorithms);
//   // ok: answer SecurityModeComplete; otherwise SecurityModeFailure, security left off.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/asn1/generated/RrcReadViews.h"
#include "sim/pdcp/SrbPdcp.h"

namespace simue {

// `command` is the SecurityModeCommand body just received on SRB1 through `pdcp`. True when the
// algorithms are 0..2, the keys can be derived from the 32-byte `kenb` and the command's MAC-I
// verifies: the keys are then installed. Otherwise false with security off; `why` says why.
// `algorithms` receives e.g. "eea2/eia2".
bool acceptSecurityModeCommand(simpdcp::SrbPdcp& pdcp, const std::vector<std::uint8_t>& kenb,
                               const asn1::rrc::read::SecurityModeCommand& command, std::string& algorithms,
                               std::string& why);

// The keys of a UE that goes on in the cell (`pci`, `downlinkEarfcn`) under the same next-hop
// chaining count (a handover without key change, a re-establishment; TS 33.401 7.2.8.4): KeNB*
// from its 32-byte `kenb` (A.5) into `keyStar`, and K_RRCint / K_RRCenc of KeNB* for the
// algorithm words `cipherWord` and `integrityWord` (0..2) into `keys`. False with `why` when
// the words name no supported algorithm, the key is not 32 bytes or the cell is out of range.
bool keysForCell(const std::vector<std::uint8_t>& kenb, std::uint16_t pci, std::uint32_t downlinkEarfcn,
                 std::uint32_t cipherWord, std::uint32_t integrityWord, simpdcp::Keys& keys,
                 std::vector<std::uint8_t>& keyStar, std::string& why);

}  // namespace simue
