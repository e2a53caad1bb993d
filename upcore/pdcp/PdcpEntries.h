#pragma once
// What PDCP's neighbours call, by neighbour; each entry with its contract. Payloads are the
// big-endian records cellcore packs, every length and count in them checked before use; bad
// input is counted and dropped with a (rate-limited) line, nothing is thrown. PDCP's own
// procedures behind these entries are in PdcpPaths.h, the handover entries in Handover.h, the
// neighbours PDCP calls in Ports.h.

#include <cstddef>
#include <cstdint>

#include "upcore/pdcp/SduKey.h"

namespace upcore {

// ---- the main task's dispatch: cellcore's requests on the ring (main task) ----
// Sets up a UE's SRBs; confirms with PdcpSetupCnf.
void fn_pdcpSetupReqProc(const std::uint8_t* payload, std::size_t length);
// Adds or changes bearers and security; confirms with PdcpReconfCnf.
void fn_pdcpReconfReqProc(const std::uint8_t* payload, std::size_t length);
// Releases the UE's records, bearers and queues; confirms with PdcpReleaseCnf.
void fn_pdcpReleaseReqProc(const std::uint8_t* payload, std::size_t length);
// Re-establishes the UE's bearers: SRB and UM numbering restarted, downlink queues emptied,
// AM bearers' stored SDUs sent again (with a status report where asked). No confirm.
void fn_pdcpReEstablishmentReqProc(const std::uint8_t* payload, std::size_t length);
// One SRB SDU from cellcore: protected, numbered and queued for core 2.
void fn_pdcpDataReqProc(const std::uint8_t* payload, std::size_t length);

// ---- GTP-U: downlink SDUs of the S1-U tunnels (main task) ----
// Room the downlink keeps in front of an SDU read into a pool buffer: the longest DRB PDU
// header (12-bit SN).
inline constexpr std::size_t kDlSduHeadroom = 2;
// One downlink SDU of `key.length` bytes at `sdu` (copied): built into a PDU of the bearer's
// queue, stored, held or forwarded as the UE's state says; an unknown UE or bearer is counted.
void gtp_send_dl_data_to_pdcp(SduKey key, const std::uint8_t* sdu);
// The same for an SDU in `buffer`, a buffer of RLC_SDU_POOL, at kDlSduHeadroom: its PDU is built
// in the buffer itself (header in front, ciphered in place; with header compression elsewhere)
// and queued without a copy. True when the buffer went into the downlink queue (core 2 hands it
// back to the pool), false when it is still the caller's (its bytes may have been overwritten).
bool gtp_send_dl_pool_buffer_to_pdcp(SduKey key, unsigned char* buffer);

// ---- RLC's receive side: uplink PDUs (uplink task, the UE's mutex held) ----
// One reassembled AM SRB PDU: integrity checked, deciphered, posted to cellcore.
void fn_CulbAmSrbRlcDataInd(std::uint16_t ueIndex, std::uint8_t rbId, std::uint16_t length, const std::uint8_t* pdu);
// One reassembled AM DRB PDU: deciphered, reordered, its SDUs sent up to GTP-U in sequence.
void fn_CulbAmDrbRlcDataInd(std::uint16_t ueIndex, std::uint8_t rbId, std::uint16_t length, const std::uint8_t* pdu);
// One reassembled UM DRB PDU: deciphered and sent up to GTP-U.
void fn_CulbUmRlcDataInd(std::uint16_t ueIndex, std::uint8_t rbId, std::uint16_t length, const std::uint8_t* pdu);

// ---- RLC's per-tick passes (main task, the UE's mutex held) ----
// One delivery confirm of core 2 (6-byte record: UE, RB, MUI): the stored SDUs up to it go.
void fn_CulbRlcDataCnf(const std::uint8_t record[6]);
// Drops the UE's stored downlink SDUs whose discard timer ran out.
void fn_checkPdcpDiscardTimer(std::uint16_t ueIndex);

// ---- start-up ----
// Makes PDCP the layer above the RLC receive side (the entries above, through RlcUpper).
void installPdcpAsRlcUpper();

}  // namespace upcore
