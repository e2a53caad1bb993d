#pragma once
// The PDCP procedures of upcore: control requests from cellcore, the uplink and downlink data
// paths, status reports, RLC delivery confirms and the discard timer. Payloads are the
// big-endian records cellcore packs; every length and count in them is checked against the
// payload before use.

#include <cstddef>
#include <cstdint>

#include "upcore/pdcp/PdcpDb.h"

namespace upcore {

// ---- control (main task) ----
inline constexpr std::size_t kCnfBytes = 27;
void fn_pdcpSetupReqProc(const std::uint8_t* payload, std::size_t length);
void fn_pdcpReconfReqProc(const std::uint8_t* payload, std::size_t length);
void fn_pdcpReleaseReqProc(const std::uint8_t* payload, std::size_t length);
void fn_pdcpReEstablishmentReqProc(const std::uint8_t* payload, std::size_t length);

// Bearer steps (entry = the 12- or 31-byte request entry). 0 / -1 with the cause set.
int fn_SrbSetupConfProc(PdcpUeDbInfo& ue, const std::uint8_t* entry, std::uint32_t& cause);
int fn_SrbAddConfProc(PdcpUeDbInfo& ue, const std::uint8_t* entry, std::uint32_t& cause);
int fn_DrbAddConfProc(PdcpUeDbInfo& ue, const std::uint8_t* entry, std::uint32_t& cause);
int fn_SrbReconfProc(PdcpUeDbInfo& ue, const std::uint8_t* entry, std::uint32_t& cause);
int fn_DrbReconfProc(PdcpUeDbInfo& ue, const std::uint8_t* entry, std::uint32_t& cause);
// Gives back what a DRB set-up took before it failed (its downlink area, its ROHC
// instances) and clears the record, so the UE can get that QCI again.
void rollBackDrb(PdcpDrbDbInfo& drb);
// Appends one 6-byte failure entry (at most four are carried) and raises the count.
void fn_FillCpdcpResultCnf(std::uint8_t* entries, std::uint8_t& count, std::uint8_t type, std::uint8_t rbId,
                           std::uint32_t cause);
void fn_FillCpdcpStatusErrorInd(std::uint8_t* out9, std::uint16_t ueIndex, std::uint8_t reserved1, std::uint8_t rbId,
                                std::uint8_t reserved2, std::uint16_t lastSubmittedSn, std::uint16_t receivedSn);

// ---- uplink (uplink task, UE mutex held) ----
void fn_CulbAmSrbRlcDataInd(std::uint16_t ueIndex, std::uint8_t rbId, std::uint16_t length, const std::uint8_t* pdu);
void fn_CulbAmDrbRlcDataInd(std::uint16_t ueIndex, std::uint8_t rbId, std::uint16_t length, const std::uint8_t* pdu);
void fn_CulbUmRlcDataInd(std::uint16_t ueIndex, std::uint8_t rbId, std::uint16_t length, const std::uint8_t* pdu);
void fn_RlcIndQueSequenceSend(PdcpDrbDbInfo& drb);
// Takes a received status report. The storage queue and the downlink queue belong to the main
// task, so the report is applied there (applyReceivedStatusReport, from the main-task pass).
void fn_processStatusReport(PdcpDrbDbInfo& drb, std::uint16_t length, const std::uint8_t* pdu);
// Releases the stored SDUs below the report's FMS and sends the rest again. Main task.
void applyReceivedStatusReport(PdcpDrbDbInfo& drb);

// ---- downlink (main task) ----
void fn_pdcpDataReqProc(const std::uint8_t* payload, std::size_t length);
void gtp_send_dl_data_to_pdcp(std::uint64_t key, const std::uint8_t* sdu);
// Room the downlink keeps in front of an SDU read into a pool buffer: the longest DRB PDU
// header (12-bit SN).
inline constexpr std::size_t kDlSduHeadroom = 2;
// The same for an SDU that lies in `buffer`, a buffer taken from RLC_SDU_POOL, at
// kDlSduHeadroom: the PDU is built in the buffer itself (header in front, ciphered in place;
// with header compression it is built elsewhere) and queued without a copy. Returns true when
// the buffer went into the downlink queue (core 2 hands it back to the pool), false when it is
// still the caller's: the SDU was stored, forwarded, held, dropped or queued from a copy
// exactly as gtp_send_dl_data_to_pdcp does, and its bytes may have been overwritten.
bool gtp_send_dl_pool_buffer_to_pdcp(std::uint64_t key, unsigned char* buffer);
bool DLSRBbpool_info(const char* poolName);
int fn_SrbRlcDataPduProc(PdcpSrbDbInfo& srb, std::uint16_t sduLength, const std::uint8_t* sdu, std::uint16_t& pduLength,
                         std::uint8_t* pdu);
int fn_RlcDataPduProc(PdcpDrbDbInfo& drb, std::uint16_t sduLength, const std::uint8_t* sdu, std::uint16_t& pduLength,
                      std::uint8_t* pdu, std::uint16_t sn, std::uint32_t hfn);
int fn_sendPdcpDataReqPdu(PdcpDrbDbInfo& drb, std::uint32_t hfn, std::uint16_t sn, std::uint16_t sduLength,
                          const std::uint8_t* sdu);
void fn_StatusReportSend(PdcpDrbDbInfo& drb);
void fn_CulbRlcDataCnf(const std::uint8_t record[6]);
void fn_sendDataInPdcpDataQue(PdcpDrbDbInfo& drb);

// ---- discard timer (main task, UE mutex held) ----
void fn_checkPdcpDiscardTimer(std::uint16_t ueIndex);

// Makes PDCP the layer above the RLC receive side.
void installPdcpAsRlcUpper();

// Keys of the uplink and downlink hand-overs to GTP-U.
inline std::uint64_t pdcpDataIndKey(std::uint16_t ueIndex, std::uint8_t rbId, std::uint16_t length) {
  return (std::uint64_t{ueIndex} << 48) | (std::uint64_t{rbId} << 40) | (std::uint64_t{length} << 24);
}

}  // namespace upcore
