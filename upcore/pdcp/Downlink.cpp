// PDCP downlink data path: RRC messages from cellcore and user data from GTP-U become PDCP
// PDUs (SN, compression, MAC-I, ciphering) in the bearer's downlink SDU queue; AM DRBs keep
// their SDUs stored until core 2 confirms them; status reports.

#include <cstring>

#include "platform/crypto/Crypto3gpp.h"
#include "platform/crypto/CryptoAlgorithm.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/QciTable.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/main/Stats.h"
#include "upcore/pdcp/PdcpPaths.h"
#include "upcore/pdcp/Ports.h"
#include "upcore/pdcp/SduQueue.h"

namespace upcore {

namespace {

constexpr std::size_t kPduRoom = 2100;
// An SRB PDU is a 1-byte header, the SDU and a 4-byte MAC-I, within the PDU's room (the
// downlink queue's element takes no more).
constexpr std::uint16_t kMaxSrbSdu = kPduRoom - 1 - 4;
RateLimit gDlLines{10};
RateLimit gGtpSduLines{1};

void countFailedSdu(std::uint16_t length) {
  pdcpCount(kDlSduRecv);
  pdcpCount(kDlBytesRecv, length);
  pdcpCount(kDlFailed);
}

// The same for a PDU built in `buffer` (RLC_SDU_POOL): true when the queue took it.
bool putDrbBuffer(PdcpDrbDbInfo& d, std::uint16_t sn, std::uint16_t length, unsigned char* buffer) {
  return dlPutDrbBuffer(d.dlQueue, d.qci, d.rlcMode == 1, wantsDeliveryConfirm(d, sn), sn, length, buffer) == 0;
}

// One DRB builder for both RLC modes: header by SN length, optional compression, ciphering
// with the keys of `ue`, the UE of `d`.
int buildDrbPdu(const PdcpUeDbInfo& ue, PdcpDrbDbInfo& d, std::uint16_t sduLength, const std::uint8_t* sdu,
                std::uint16_t& pduLength, std::uint8_t* pdu, std::uint16_t sn, std::uint32_t hfn) {
  std::uint16_t header = 0;
  std::uint32_t count = 0;
  if (d.rlcMode == 0 || d.snLengthCode == 2) {
    fn_makeRlcSdu12BitSn(sn, pdu, header);
    count = (hfn << 12) | sn;
  } else if (d.snLengthCode == 1) {
    fn_makeRlcSdu7BitSn(sn, pdu, header);
    count = (hfn << 7) | sn;
  } else {
    // Once per SDU on a bearer whose SN length was refused: under the limit.
    printLimited(gDlLines, "Wrong Pdu Format = %d \n", static_cast<int>(d.snLengthCode));
    pdcpCount(kDlFailed);
    return -1;
  }
  std::uint8_t* body = pdu + header;
  std::size_t room = 2050u - header;
  std::size_t bodyLength = sduLength;
  if (d.headerCompression) {
    int n = d.compressor == nullptr ? 0
                                    : rohc_compress(d.compressor, const_cast<std::uint8_t*>(sdu), sduLength, body,
                                                    static_cast<int>(room));
    if (n <= 0) {
      // An SDU that cannot be compressed is dropped rather than sent as an empty PDU.
      print("Packet Compression Failure. Compressed Packet size : %d\n", n < 0 ? 0 : n);
      pdcpCount(kDlFailed);
      return -1;
    }
    bodyLength = static_cast<std::size_t>(n);
  } else {
    if (bodyLength > kPduRoom - header) return -1;
    // Built in place (the SDU already in the PDU's buffer, just behind the header) the bytes
    // stay where they are, or move one to the front for a 1-byte header.
    if (body != sdu) std::memmove(body, sdu, bodyLength);
  }
  Crypto3gpp::Cipher c = cipherOf(ue);
  if (c != Crypto3gpp::Cipher::Eea0) {
    Crypto3gpp::cipher(c, count, d.rbId - 1u, 1, ue.ciphering.upKey, static_cast<std::uint32_t>(8 * bodyLength), body, body);
    pdcpCount(static_cast<PdcpStat>(cipherRow(static_cast<unsigned>(c)) + 4));
  }
  pduLength = static_cast<std::uint16_t>(header + bodyLength);
  return 0;
}

}  // namespace

bool DLSRBbpool_info(const char* poolName) {
  unsigned char* desc = findBlock(poolName, pool::kDescriptorBytes);
  return desc == nullptr || poolFreeCount(desc) > 16;
}

int fn_SrbRlcDataPduProc(PdcpSrbDbInfo& s, std::uint16_t sduLength, const std::uint8_t* sdu, std::uint16_t& pduLength,
                         std::uint8_t* pdu) {
  if (sduLength > kMaxSrbSdu) {
    // The PDU (header, SDU, MAC-I) would not fit its buffer nor a downlink queue's element.
    printLimited(gDlLines, "SRB PDU of UE %u RB %u refused: SDU of %u bytes, at most %u fit a PDU\n",
                 static_cast<unsigned>(s.ueIndex), static_cast<unsigned>(s.rbId), static_cast<unsigned>(sduLength),
                 static_cast<unsigned>(kMaxSrbSdu));
    countFailedSdu(sduLength);
    return -1;
  }
  std::uint16_t sn = s.sn.Next_PDCP_TX_SN, header = 0;
  fn_makeRlcSdu5BitSn(sn, pdu, header);
  std::uint32_t count = (s.sn.TX_HFN << 5) | sn;
  PdcpUeDbInfo* ue = nullptr;
  std::uint32_t cause = 0;
  if (fn_GetPdcpUeDbInfo(ue, s.ueIndex, cause) != 0) {
    print("fn_SrbRlcDataPduProc : Can't get UE DB Info UE ID = %d", s.ueIndex);
    countFailedSdu(sduLength);
    return -1;
  }
  std::memcpy(pdu + 1, sdu, sduLength);
  std::uint32_t mac = 0;
  Crypto3gpp::Integrity i = integrityOf(*ue);
  if (i != Crypto3gpp::Integrity::Eia0) {
    Crypto3gpp::integrity(i, count, s.rbId - 1u, 1, ue->integrity.key, 8u * (sduLength + 1u), pdu, &mac);
  }
  pdcpCount(static_cast<PdcpStat>(integrityRow(static_cast<unsigned>(i)) + 4));
  Crypto3gpp::macToBytes(mac, pdu + 1 + sduLength);
  Crypto3gpp::Cipher c = cipherOf(*ue);
  if (c != Crypto3gpp::Cipher::Eea0) {
    Crypto3gpp::cipher(c, count, s.rbId - 1u, 1, ue->ciphering.rrcKey, 8u * (sduLength + 4u), pdu + 1, pdu + 1);
  }
  pdcpCount(static_cast<PdcpStat>(cipherRow(static_cast<unsigned>(c)) + 4));
  pduLength = static_cast<std::uint16_t>(1 + sduLength + 4);
  pdcpCount(kDlSduRecv);
  pdcpCount(kDlBytesRecv, sduLength);
  srb_put_data_to_dl_shm(s, sn, pduLength, pdu);
  fn_increaseDlSeqNo(s.sn);
  return 0;
}

void fn_pdcpDataReqProc(const std::uint8_t* p, std::size_t length) {
  if (!DLSRBbpool_info("RLC_SDU_POOL")) {
    // cellcore's message is lost here: said, so that its procedure's time-out has a cause.
    printLimited(gDlLines, "PdcpDataReq dropped: RLC_SDU_POOL has %u free buffers, more than 16 needed\n",
                 static_cast<unsigned>(poolFreeCount(findBlock("RLC_SDU_POOL", pool::kDescriptorBytes))));
    return;
  }
  if (length < 5) {
    printLimited(gDlLines, "PdcpDataReq of %zu bytes is too short: dropped\n", length);
    pdcpCount(kDlSduRecv);
    pdcpCount(kDlFailed);
    return;
  }
  std::uint16_t ueIndex = loadBe16(p);
  std::uint8_t rbId = p[2];
  std::uint16_t sduLength = loadBe16(p + 3);
  if (sduLength > length - 5) {
    // The SDU would run past the payload: refused before anything is built.
    printLimited(gDlLines, "PdcpDataReq SDU length %d exceeds its payload (%zu bytes): dropped\n", sduLength, length - 5);
    pdcpCount(kDlSduRecv);
    pdcpCount(kDlFailed);
    return;
  }
  PdcpUeDbInfo* ue = nullptr;
  PdcpSrbDbInfo* s = nullptr;
  std::uint32_t cause = 0;
  if (fn_GetPdcpUeDbInfo(ue, ueIndex, cause) != 0) {
    print("CPDCP UE DB Get Failure  UE ID = %d \n", ueIndex);
    countFailedSdu(sduLength);
    return;
  }
  if (fn_GetPdcpSrbDbInfo(s, *ue, rbId, cause) != 0) {
    print("Wrong Data Req cause = %d \n", cause);
    countFailedSdu(sduLength);
    return;
  }
  if (sduLength == 0) {
    print(" Data Length 0 ");
    pdcpCount(kDlSduRecv);
    pdcpCount(kDlFailed);
    return;
  }
  std::uint8_t pdu[kPduRoom + 8];
  std::uint16_t pduLength = 0;
  fn_SrbRlcDataPduProc(*s, sduLength, p + 5, pduLength, pdu);
}

namespace {

// A DRB of AM (0) or UM (1) RLC: the builder knows no other.
bool rlcModeBuildable(const PdcpDrbDbInfo& d) {
  if (d.rlcMode <= 1) return true;
  if (pdcpLevel2()) print("Invalid RLC Mode ");
  return false;
}

}  // namespace

namespace {

// A builder of its own UE lookup: `ueLine` names the builder when the UE is gone.
int buildWithUeLookup(const char* ueLine, PdcpDrbDbInfo& d, std::uint16_t sduLength, const std::uint8_t* sdu,
                      std::uint16_t& pduLength, std::uint8_t* pdu, std::uint16_t sn, std::uint32_t hfn) {
  PdcpUeDbInfo* ue = nullptr;
  std::uint32_t cause = 0;
  if (fn_GetPdcpUeDbInfo(ue, d.ueIndex, cause) != 0) {
    printLimited(gDlLines, ueLine, d.ueIndex);
    pdcpCount(kDlFailed);
    return -1;
  }
  return buildDrbPdu(*ue, d, sduLength, sdu, pduLength, pdu, sn, hfn);
}

}  // namespace

int fn_AmRlcDataPduProc(PdcpDrbDbInfo& d, std::uint16_t sduLength, const std::uint8_t* sdu, std::uint16_t& pduLength,
                        std::uint8_t* pdu, std::uint16_t sn, std::uint32_t hfn) {
  return buildWithUeLookup("fn_AmRlcDataPduProc : Can't get UE DB Info UE ID = %d \n", d, sduLength, sdu, pduLength, pdu,
                           sn, hfn);
}

int fn_UmRlcDataPduProc(PdcpDrbDbInfo& d, std::uint16_t sduLength, const std::uint8_t* sdu, std::uint16_t& pduLength,
                        std::uint8_t* pdu, std::uint16_t sn, std::uint32_t hfn) {
  return buildWithUeLookup("fn_UmRlcDataPduProc : Can't get UE DB Info UE ID = %d \n", d, sduLength, sdu, pduLength, pdu,
                           sn, hfn);
}

int fn_RlcDataPduProc(PdcpDrbDbInfo& d, std::uint16_t sduLength, const std::uint8_t* sdu, std::uint16_t& pduLength,
                      std::uint8_t* pdu, std::uint16_t sn, std::uint32_t hfn) {
  if (!rlcModeBuildable(d)) return -1;
  return d.rlcMode == 0 ? fn_AmRlcDataPduProc(d, sduLength, sdu, pduLength, pdu, sn, hfn)
                        : fn_UmRlcDataPduProc(d, sduLength, sdu, pduLength, pdu, sn, hfn);
}

namespace {

// Builds the PDU of an SDU (the UE's record found by the caller: one lookup per SDU) into
// `pdu` and counts it; false (counted, with the line) when it cannot be built.
bool buildDlPdu(const PdcpUeDbInfo& ue, PdcpDrbDbInfo& d, std::uint16_t n, const std::uint8_t* sdu, std::uint8_t* pdu,
                std::uint16_t& pduLength, std::uint16_t sn, std::uint32_t hfn, LimitedLines& lines) {
  if (!rlcModeBuildable(d) || buildDrbPdu(ue, d, n, sdu, pduLength, pdu, sn, hfn) != 0) {
    lines.print("RLCDataPduProc Failure!!");
    pdcpCount(kDlFailed);
    return false;
  }
  pdcpCount(kDlPduToQueue);
  pdcpCount(kDlPduBytesToQueue, pduLength);
  return true;
}

// The PDU built in `buffer` (RLC_SDU_POOL, the SDU at kDlSduHeadroom) and the buffer queued.
// True when the queue took it.
bool queueInPlace(const PdcpUeDbInfo& ue, PdcpDrbDbInfo& d, std::uint16_t n, unsigned char* buffer, std::uint16_t sn,
                  std::uint32_t hfn, LimitedLines& lines) {
  std::uint16_t pduLength = 0;
  return buildDlPdu(ue, d, n, buffer + kDlSduHeadroom, buffer, pduLength, sn, hfn, lines) &&
         putDrbBuffer(d, sn, pduLength, buffer);
}

// The PDU built in a buffer of its own and copied into the queue. Apart from queueInPlace, so
// that the in-place road's frame does not carry the 2 kB buffer (its first stores waited on
// it: about 2 % of the main task at 1,400 bytes). True when the queue took it.
__attribute__((noinline)) bool queueCopy(const PdcpUeDbInfo& ue, PdcpDrbDbInfo& d, std::uint16_t n, const std::uint8_t* sdu,
                                         std::uint16_t sn, std::uint32_t hfn, LimitedLines& lines) {
  std::uint8_t pdu[kPduRoom + 8];
  std::uint16_t pduLength = 0;
  return buildDlPdu(ue, d, n, sdu, pdu, pduLength, sn, hfn, lines) && drb_put_data_to_dl_shm(d, sn, pduLength, pdu) == 0;
}

// The downlink of one SDU from GTP-U. `pooled` (may be null) is the RLC_SDU_POOL buffer the SDU
// lies in at kDlSduHeadroom: the PDU is then built in it, unless the bearer compresses headers.
// True when `pooled` went into the downlink queue.
bool deliverDlSdu(SduKey key, const std::uint8_t* sdu, unsigned char* pooled) {
  const std::uint16_t ueIndex = key.ue, n = key.length;
  const std::uint8_t rbId = key.rbId;
  PdcpUeDbInfo* ue = nullptr;
  PdcpDrbDbInfo* d = nullptr;
  std::uint32_t cause = 0;
  // The SGW's datagrams decide how often these fail: one event per SDU under a limit.
  LimitedLines lines(&gGtpSduLines);
  if (fn_GetPdcpUeDbInfo(ue, ueIndex, cause, lines) != 0) {
    lines.print("CPDCP UE DB Getting Failure  UE ID = %d \n", ueIndex);
    countFailedSdu(n);
    return false;
  }
  if (fn_GetPdcpDrbDbInfo(d, *ue, rbId, cause, lines) != 0) {
    lines.print("Wrong Data Req cause = %d \n", cause);
    countFailedSdu(n);
    return false;
  }
  if (n == 0) {
    lines.print(" Data Length 0 ");
    pdcpCount(kDlSduRecv);
    pdcpCount(kDlFailed);
    return false;
  }
  switch (ue->eHoStatus) {
    case 1:
      if (fn_StorePdcpDataQue(*d, n, sdu, kNoSn, kNoHfn) != 0) lines.print("StorePdcpDataInQue Failure!!");
      return false;
    case 2:
      if (d->dlForwarding && d->dlForwardAwaitsTunnel) {
        // Behind the stored SDUs that wait for the bearer's forwarding tunnel, in order.
        pdcpCount(kDlSduRecv);
        pdcpCount(kDlBytesRecv, n);
        if (fn_StorePdcpDataQue(*d, n, sdu, kNoSn, kNoHfn) != 0) lines.print("StorePdcpDataInQue Failure!!");
      } else if (d->dlForwarding) {
        pdcpCount(kDlSduRecv);
        pdcpCount(kDlBytesRecv, n);
        if (GtpuPort* g = gtpuPort()) g->forwardDl(fwdDescriptor(ueIndex, rbId, false, kNoSn, n), sdu);
      }
      return false;
    default:
      break;
  }
  qciCount(10 + d->qci);
  qciCount(60 + d->qci, n);
  if (ue->eHoStatus == 3 || (ue->eHoStatus == 0 && d->endMarkerPending)) {
    if (handoverPort().holdNewSdu(*d, n, sdu) != 0) {
      lines.print("New Data Buffering Failure!!");
      countFailedSdu(n);
    }
    return false;
  }
  if (d->dlQueue == nullptr || !dlAdmits(d->dlQueue)) {
    rlcCount(kRlcDlAdmissionRefused);  // no exported counter has these
    return false;
  }
  pdcpCount(kDlSduRecv);
  pdcpCount(kDlBytesRecv, n);
  std::uint16_t sn = d->sn.Next_PDCP_TX_SN;
  std::uint32_t hfn = d->sn.TX_HFN;
  bool stored = false;
  if (d->rlcMode == 0) {
    std::uint32_t limit = storagePathLimit(d->qci);
    if (limit == 0 || d->storage.count >= limit) {
      if (limit == 0 && pdcpLevel2()) print("Invalid QCI ");
      if (dlIsEmpty(d->dlQueue)) releaseWholeQueue(d->storage);
      pdcpCount(kDlStorageDrop);
      return false;
    }
    if (n > sduq::kMaxSdu) return false;
    if (fn_StorePdcpDataQue(*d, n, sdu, sn, hfn) != 0) {
      if (pdcpLevel2()) print("StorePdcpDataInQue Failure!!");
      qciCount(d->qci);
      return false;
    }
    stored = true;
  }
  // A compressor writes into another buffer than it reads.
  const bool inPlace = pooled != nullptr && !d->headerCompression;
  // A copy stored for a PDU that is never queued would later be re-sent under an SN the next
  // SDU takes: it goes again with the failure.
  const bool queued = inPlace ? queueInPlace(*ue, *d, n, pooled, sn, hfn, lines) : queueCopy(*ue, *d, n, sdu, sn, hfn, lines);
  if (queued) {
    fn_increaseDlSeqNo(d->sn);
  } else if (stored) {
    removeTail(d->storage);
  }
  return inPlace && queued;
}

}  // namespace

void gtp_send_dl_data_to_pdcp(SduKey key, const std::uint8_t* sdu) { deliverDlSdu(key, sdu, nullptr); }

bool gtp_send_dl_pool_buffer_to_pdcp(SduKey key, unsigned char* buffer) {
  return deliverDlSdu(key, buffer + kDlSduHeadroom, buffer);
}


int fn_sendPdcpDataReqPdu(PdcpDrbDbInfo& d, std::uint32_t hfn, std::uint16_t sn, std::uint16_t sduLength,
                          const std::uint8_t* sdu) {
  std::uint8_t pdu[kPduRoom + 8];
  std::uint16_t pduLength = 0;
  if (fn_RlcDataPduProc(d, sduLength, sdu, pduLength, pdu, sn, hfn) != 0) {
    print("RLCDataPduProc Failure!!");
    return -1;
  }
  drb_put_data_to_dl_shm(d, sn, pduLength, pdu);
  return 0;
}

void fn_sendDataInPdcpDataQue(PdcpDrbDbInfo& d) {
  for (unsigned char* n = d.storage.head; n != nullptr; n = nodeNext(n)) {
    if (nodeSn(n) == kNoSn) {
      setNodeNumber(n, d.sn.TX_HFN, d.sn.Next_PDCP_TX_SN);
      fn_increaseDlSeqNo(d.sn);
    }
    stampNode(n);
    fn_sendPdcpDataReqPdu(d, nodeHfn(n), nodeSn(n), static_cast<std::uint16_t>(nodeLength(n)), nodeSdu(n));
  }
}

void applyReceivedStatusReport(PdcpDrbDbInfo& d) {
  if (d.receivedFms < 0) return;
  auto fms = static_cast<std::uint16_t>(d.receivedFms);
  d.receivedFms = -1;
  std::uint32_t hfn = d.sn.TX_HFN;
  if (d.sn.Next_PDCP_TX_SN < fms) {
    if (hfn == 0) {
      // FMS beyond everything sent in the first HFN: it acknowledges SDUs never sent.
      printLimited(gDlLines, "PDCP STATUS REPORT with FMS %d beyond the next SN %d ignored\n", fms, d.sn.Next_PDCP_TX_SN);
      return;
    }
    --hfn;
  }
  std::uint64_t fmsCount = (std::uint64_t{hfn} << 12) | fms;
  while (d.storage.head != nullptr) {
    std::uint32_t h = nodeHfn(d.storage.head);
    if (h == kNoHfn || ((std::uint64_t{h} << 12) | nodeSn(d.storage.head)) >= fmsCount) break;
    fn_FirstOutQue(d.storage);
  }
  fn_sendDataInPdcpDataQue(d);
}

void fn_StatusReportSend(PdcpDrbDbInfo& d) {
  fn_RlcIndQueSequenceSend(d);
  std::uint16_t fms = d.Last_Submitted_PDCP_RX_SN + 1u > d.sn.Maximum_PDCP_SN
                          ? 0
                          : static_cast<std::uint16_t>(d.Last_Submitted_PDCP_RX_SN + 1u);
  std::uint8_t report[2 + 256] = {};
  report[0] = static_cast<std::uint8_t>((fms >> 8) & 0x0f);
  report[1] = static_cast<std::uint8_t>(fms);
  std::size_t length = 2;
  for (unsigned char* n = d.stRlcRxQue.head; n != nullptr; n = nodeNext(n)) {
    std::uint32_t k = (nodeSn(n) + 4096u - fms) % 4096u;
    if (k == 0 || k > 2048) continue;
    report[2 + (k - 1) / 8] = static_cast<std::uint8_t>(report[2 + (k - 1) / 8] | (0x80u >> ((k - 1) % 8)));
    std::size_t used = 2 + (k - 1) / 8 + 1;
    if (used > length) length = used;
  }
  drb_put_data_to_dl_shm(d, kNoSn, static_cast<std::uint16_t>(length), report);
  if (pdcpLevelSet()) print("Status Report is sent.");
}

void fn_CulbRlcDataCnf(const std::uint8_t record[6]) {
  std::uint16_t ueIndex = loadBe16(record);
  std::uint8_t rbId = record[3];
  std::uint16_t mui = loadBe16(record + 4);
  PdcpUeDbInfo* ue = nullptr;
  PdcpDrbDbInfo* d = nullptr;
  std::uint32_t cause = 0;
  if (fn_GetPdcpUeDbInfo(ue, ueIndex, cause) != 0) {
    print("fn_CgpbRtRlcAmDataCnf : CPDCP UE DB Getting Failure UE ID = %d\n", ueIndex);
    return;
  }
  if (fn_GetPdcpDrbDbInfo(d, *ue, rbId, cause) != 0) {
    print("fn_CgpbRtRlcAmDataCnf: Wrong Data Req cause = %d\n", cause);
    return;
  }
  if (d->storage.head == nullptr) {
    if (pdcpLevel2()) print("The DATA Q is empty.");
    return;
  }
  if (mui > d->sn.Maximum_PDCP_SN) {
    print("Mui of Cfm is out of range. MUI=%d\n", mui);
    return;
  }
  std::uint32_t limit = storageLimit(d->qci);
  for (std::uint32_t released = 0; released < limit && d->storage.head != nullptr; ++released) {
    std::uint32_t h = nodeHfn(d->storage.head);
    std::uint16_t s = nodeSn(d->storage.head);
    if (h < d->sn.TX_HFN || (h == d->sn.TX_HFN && s <= mui)) {
      fn_FirstOutQue(d->storage);
    } else {
      if (pdcpLevel2()) print(" Confirm Que is not more extractable Packet mui = %d first Que SN = %d\n", mui, s);
      return;
    }
  }
}

}  // namespace upcore
