#pragma once
// PDCP's own procedures behind the entries its neighbours call (PdcpEntries.h): the bearer
// steps of the control requests, the PDU builders, status reports, the storage queue's
// re-sends. Payloads are the big-endian records cellcore packs; every length and count in them
// is checked against the payload before use.

#include <cstddef>
#include <cstdint>

#include "upcore/pdcp/PdcpDb.h"
#include "upcore/pdcp/PdcpEntries.h"

namespace upcore {

// ---- control (main task) ----
inline constexpr std::size_t kCnfBytes = 27;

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
void fn_RlcIndQueSequenceSend(PdcpDrbDbInfo& drb);
// Takes a received status report. The storage queue and the downlink queue belong to the main
// task, so the report is applied there (applyReceivedStatusReport, from the main-task pass).
void fn_processStatusReport(PdcpDrbDbInfo& drb, std::uint16_t length, const std::uint8_t* pdu);
// Releases the stored SDUs below the report's FMS and sends the rest again. Main task.
void applyReceivedStatusReport(PdcpDrbDbInfo& drb);

// ---- downlink (main task) ----
bool DLSRBbpool_info(const char* poolName);
int fn_SrbRlcDataPduProc(PdcpSrbDbInfo& srb, std::uint16_t sduLength, const std::uint8_t* sdu, std::uint16_t& pduLength,
                         std::uint8_t* pdu);
// The DRB builders: the AM one (12-bit SN) and the UM one (by the SN-length code), each with
// its own UE lookup; fn_RlcDataPduProc chooses by the RLC mode. 0 / -1.
int fn_AmRlcDataPduProc(PdcpDrbDbInfo& drb, std::uint16_t sduLength, const std::uint8_t* sdu, std::uint16_t& pduLength,
                        std::uint8_t* pdu, std::uint16_t sn, std::uint32_t hfn);
int fn_UmRlcDataPduProc(PdcpDrbDbInfo& drb, std::uint16_t sduLength, const std::uint8_t* sdu, std::uint16_t& pduLength,
                        std::uint8_t* pdu, std::uint16_t sn, std::uint32_t hfn);
int fn_RlcDataPduProc(PdcpDrbDbInfo& drb, std::uint16_t sduLength, const std::uint8_t* sdu, std::uint16_t& pduLength,
                      std::uint8_t* pdu, std::uint16_t sn, std::uint32_t hfn);
int fn_sendPdcpDataReqPdu(PdcpDrbDbInfo& drb, std::uint32_t hfn, std::uint16_t sn, std::uint16_t sduLength,
                          const std::uint8_t* sdu);
void fn_StatusReportSend(PdcpDrbDbInfo& drb);
void fn_sendDataInPdcpDataQue(PdcpDrbDbInfo& drb);

// ---- the bearer's downlink SDU queue towards core 2 (main task) ----
// Attaches the queue of the bearer's UE index (and QCI) to the record and resets it. 0 / -1.
int pdcp_get_srb_external_shm(PdcpSrbDbInfo& srb);
int pdcp_get_drb_external_shm(PdcpDrbDbInfo& drb);
// Whether core 2 is asked to confirm the delivery of the DRB PDU with `sn`: an AM bearer's
// numbered PDUs, which PDCP keeps stored until then.
bool wantsDeliveryConfirm(const PdcpDrbDbInfo& drb, std::uint16_t sn);
// Puts one PDU (SN 0xFFFF for a control PDU; an SRB's SN is not used). 0 queued, -1 refused.
int srb_put_data_to_dl_shm(PdcpSrbDbInfo& srb, std::uint16_t sn, std::uint16_t length, const std::uint8_t* pdu);
int drb_put_data_to_dl_shm(PdcpDrbDbInfo& drb, std::uint16_t sn, std::uint16_t length, const std::uint8_t* pdu);
// Marks the queued PDU with `sn` (the one nearest core 2's read index) for discard: 1 marked.
int fn_DiscardSdu_Shm(PdcpDrbDbInfo& drb, std::uint16_t sn);
// Empties the queue at release (unless core 2 is discarding) and frees a two-bearer QCI's
// area; a DRB's QCI is cleared.
void pdcp_rel_srb_external_shm(PdcpSrbDbInfo& srb);
void pdcp_rel_drb_external_shm(PdcpDrbDbInfo& drb);


}  // namespace upcore
