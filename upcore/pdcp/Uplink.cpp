// PDCP uplink data path: SRB PDUs are deciphered, their MAC-I verified and sent to cellcore;
// DRB PDUs are deciphered, decompressed and sent to GTP-U; status reports release stored SDUs.

#include <cstring>
#include <vector>

#include "platform/crypto/Crypto3gpp.h"
#include "platform/crypto/CryptoAlgorithm.h"
#include "upcore/main/Log.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/main/Stats.h"
#include "upcore/pdcp/PdcpPaths.h"
#include "upcore/pdcp/Ports.h"
#include "upcore/pdcp/SduQueue.h"

namespace upcore {

namespace {

constexpr std::uint32_t kWindow = 2048;
RateLimit gIntegrityLines{10};
// The refusals of uplink PDUs: a UE's PDUs decide how often they happen, so each PDU's lines
// are one event under this limit.
RateLimit gUlLines{1};

void countFailedPdu(std::uint16_t length, bool withBytes) {
  pdcpCount(kUlPduRecv);
  if (withBytes) pdcpCount(kUlPduBytesRecv, length);
  pdcpCount(kUlFailed);
}

void deliverToGtpu(const PdcpDrbDbInfo& d, std::uint16_t length, const std::uint8_t* sdu) {
  if (GtpuPort* g = gtpuPort()) g->ulSend(pdcpDataIndKey(d.ueIndex, d.rbId, length), sdu);
  pdcpCount(kUlSduBytesToGtp, length);
  pdcpCount(kUlSduToGtp);
}

// Deciphers `n` bytes in place with the bearer's key and direction 0, counting in the row.
void decipher(const PdcpUeDbInfo& ue, bool srb, std::uint32_t count, std::uint8_t rbId, std::uint8_t* bytes, std::size_t n) {
  Crypto3gpp::Cipher c = cipherOf(ue);
  if (c != Crypto3gpp::Cipher::Eea0) {
    Crypto3gpp::cipher(c, count, rbId - 1u, 0, srb ? ue.ciphering.rrcKey : ue.ciphering.upKey,
                       static_cast<std::uint32_t>(8 * n), bytes, bytes);
  }
  gstpdcpglobalstats().add(cipherRow(static_cast<unsigned>(c)) + 12, 1);
}

bool inSequence(std::uint32_t hfn, std::uint16_t sn, std::uint32_t lastHfn, std::uint16_t lastSn, std::uint32_t maxHfn) {
  return (hfn == lastHfn && sn == static_cast<std::uint16_t>(lastSn + 1)) || (sn == 0 && hfn == lastHfn + 1) ||
         (sn == 0 && hfn == 0 && lastHfn == maxHfn);
}

// Sequence gap between the last submitted SN and `sn` (12-bit space): the SDUs missing.
std::uint32_t amGap(std::uint16_t lastSn, std::uint16_t sn, std::uint16_t maxSn) {
  return (std::uint32_t{sn} + maxSn + 1u - lastSn - 1u) % (maxSn + 1u);
}

// True when the SDU of an SRB PDU as received (`sdu`, `n` bytes, neither deciphered nor
// verified) is a UL-DCCH-Message carrying a SecurityModeFailure: in unaligned PER its first
// bits are the c1 choice (0) and the alternative's 4-bit index, 6. A UE that refuses the
// security mode command answers so with the configuration it had before the command, that is
// without integrity protection and ciphering. The whole message takes 9 bits (the head, the
// transaction identifier, the critical-extensions choice and the extension's presence bit), so
// an SDU of one byte is cut short: it is no answer and gets no exception from the check.
bool isUnprotectedSecurityModeFailure(const std::uint8_t* sdu, std::size_t n) {
  constexpr std::uint8_t kC1AndIndexMask = 0xF8;             // 1 bit c1 choice + 4 bits index
  constexpr std::uint8_t kSecurityModeFailure = 0x06 << 3;  // c1 (0), alternative 6
  constexpr std::size_t kSecurityModeFailureBytes = 2;
  return n >= kSecurityModeFailureBytes && (sdu[0] & kC1AndIndexMask) == kSecurityModeFailure;
}

}  // namespace

// ---- SRB ----

namespace {

// One SRB PDU of at least five bytes: the message for cellcore (UE index, RB id, SDU length,
// SDU), deciphered and its MAC-I verified. 0, or -1 (its lines in `failed`) when the PDU is
// to be dropped; the sequence state moves only for a PDU taken.
int fn_SrbRlcDataIndPduProc(PdcpSrbDbInfo& s, std::uint16_t length, const std::uint8_t* pdu, std::uint16_t& messageLength,
                            std::vector<std::uint8_t>& message, LimitedLines& failed) {
  const std::uint16_t ueIndex = s.ueIndex;
  const std::uint8_t rbId = s.rbId;
  message.assign(length + 10u, 0);
  storeBe16(message.data(), ueIndex);
  message[2] = rbId;
  storeBe16(message.data() + 3, static_cast<std::uint16_t>(length - 5));
  PdcpUeDbInfo* ue = nullptr;
  std::uint32_t cause = 0;
  if (fn_GetPdcpUeDbInfo(ue, ueIndex, cause, failed) != 0) {
    failed.print("fn_SrbRlcDataIndPduProc : Can't get UE DB Info UE ID = %d \n", ueIndex);
    return -1;
  }
  std::uint16_t sn = pdu[0] % 32;
  std::uint32_t hfn = s.sn.RX_HFN + (sn < s.sn.Next_PDCP_RX_SN ? 1u : 0u);
  std::uint32_t count = (hfn << 5) | sn;
  std::vector<std::uint8_t> plain(pdu, pdu + length);
  decipher(*ue, true, count, rbId, plain.data() + 1, length - 1u);
  Crypto3gpp::Integrity integrity = integrityOf(*ue);
  if (integrity != Crypto3gpp::Integrity::Eia0) {
    std::uint32_t macI = Crypto3gpp::macFromBytes(plain.data() + length - 4);
    std::uint32_t xmac = 0;
    Crypto3gpp::integrity(integrity, count, rbId - 1u, 0, ue->integrity.key, 8u * (length - 4u), plain.data(), &xmac);
    if (pdcpLevel2()) {
      std::uint32_t fresh = integrity == Crypto3gpp::Integrity::Eia1 ? (rbId - 1u) << 27 : rbId - 1u;
      print("COUNT:0x%x, FRESH:0x%x, MAC-I:0x%x\n", count, fresh, macI);
    }
    if (macI == xmac) {
      if (pdcpLevel2()) print("Integrity Verification Success. MAC-I:0x%x, X-MAC:0x%x\n", macI, xmac);
      if (integrity == Crypto3gpp::Integrity::Eia1) gstpdcpglobalstats().add(integrityRow(1) + 12, 1);
      ue->ulIntegrityStarted = true;
    } else if (!ue->ulIntegrityStarted && isUnprotectedSecurityModeFailure(pdu + 1, length - 5u)) {
      // The UE refused the security mode command: its answer goes up as it came, so that the
      // controller hears of it.
      printLimited(gIntegrityLines, "SRB PDU of UE %d is an unprotected SecurityModeFailure: delivered unverified\n", ueIndex);
      std::copy(pdu, pdu + length, plain.begin());
    } else {
      pdcpCount(static_cast<PdcpStat>(kIntegrityFailures));
      failed.print("Integrity Verification Failure. COUNT:0x%x, MAC-I:0x%x, X-MAC:0x%x\n", count, macI, xmac);
      failed.print("Integrity Verification Failure. UEID:%d, RBID:%d\n", ueIndex, rbId);
      return -1;
    }
  }
  if (sn < s.sn.Next_PDCP_RX_SN && ++s.sn.RX_HFN > s.sn.maxHfn) s.sn.RX_HFN = 0;
  fn_increaseUlSeqNo(s.sn, sn);
  std::memcpy(message.data() + 5, plain.data() + 1, length - 5u);
  messageLength = length;
  return 0;
}

}  // namespace

void fn_CulbAmSrbRlcDataInd(std::uint16_t ueIndex, std::uint8_t rbId, std::uint16_t length, const std::uint8_t* pdu) {
  PdcpUeDbInfo* ue = nullptr;
  PdcpSrbDbInfo* s = nullptr;
  std::uint32_t cause = 0;
  LimitedLines refused(&gUlLines);
  if (fn_GetPdcpUeDbInfo(ue, ueIndex, cause, refused) != 0) {
    refused.print("Wrong Ue Data Req cause = %d \n", cause);
    countFailedPdu(length, true);
    return;
  }
  if (fn_GetPdcpSrbDbInfo(s, *ue, rbId, cause, refused) != 0) {
    refused.print("Wrong Data Req cause = %d \n", cause);
    countFailedPdu(length, true);
    return;
  }
  if (length < 5) {
    // A header and a MAC-I are at least five bytes: anything shorter is no PDCP PDU.
    refused.print(length == 0 ? " Data Length 0 " : "SRB PDU of %d bytes is shorter than header and MAC-I\n", length);
    countFailedPdu(length, length != 0);
    return;
  }
  pdcpCount(kUlPduRecv);
  pdcpCount(kUlPduBytesRecv, length);
  std::vector<std::uint8_t> message;
  std::uint16_t messageLength = 0;
  LimitedLines failed(&gIntegrityLines);
  if (fn_SrbRlcDataIndPduProc(*s, length, pdu, messageLength, message, failed) != 0) {
    failed.print("PDCP PDU is discarded");
    pdcpCount(kUlFailed);
    return;
  }
  postToCellcore(PdcpDataInd, message.data(), messageLength);
}

// ---- DRB ----

namespace {

int fn_AmRlcDataIndProc(PdcpDrbDbInfo& d, std::uint16_t length, const std::uint8_t* pdu, LimitedLines& refused);
int fn_UmRlcDataIndProc(PdcpDrbDbInfo& d, std::uint16_t length, const std::uint8_t* pdu, LimitedLines& refused);

void fn_DrbRlcDataIndPduProc(PdcpDrbDbInfo& d, std::uint16_t length, const std::uint8_t* pdu, LimitedLines& refused) {
  int r = 0;
  if (d.rlcMode == 1) {
    r = fn_UmRlcDataIndProc(d, length, pdu, refused);
  } else if (d.rlcMode == 0) {
    r = fn_AmRlcDataIndProc(d, length, pdu, refused);
    if (r != 0) refused.print("AM RLC Data Ind Proc Error ");
  }
  if (r != 0) pdcpCount(kUlFailed);
}

// Decompresses when the bearer compresses; the SDU is in `out` afterwards. False on failure.
bool decompress(PdcpDrbDbInfo& d, std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out, std::size_t room,
                const char* failureLine, LimitedLines& refused) {
  if (!d.headerCompression) {
    out.assign(in, in + n);
    return true;
  }
  out.resize(room);
  int got = d.decompressor == nullptr ? 0
                                      : rohc_decompress_both(d.decompressor, in, static_cast<int>(n), out.data(),
                                                             static_cast<int>(room), d.rohcMaxCid >= 16 ? 1 : 0);
  if (got <= 0) {
    refused.print(failureLine, 0);
    return false;
  }
  out.resize(static_cast<std::size_t>(got));
  return true;
}

int fn_AmRlcDataIndProc(PdcpDrbDbInfo& d, std::uint16_t length, const std::uint8_t* pdu, LimitedLines& refused) {
  PdcpUeDbInfo* ue = nullptr;
  std::uint32_t cause = 0;
  if (fn_GetPdcpUeDbInfo(ue, d.ueIndex, cause, refused) != 0) {
    refused.print("fn_AmRlcDataIndProc: CPDCP Reconf UE DB Assigning Failure UE ID = %d \n", d.ueIndex);
    return -1;
  }
  if ((pdu[0] & 0x80) == 0) {
    unsigned type = (pdu[0] >> 4) & 7;
    if (type == 0) {
      fn_processStatusReport(d, length, pdu);
      return 0;
    }
    if (type == 1) {
      if (pdcpLevel2()) print("Process Interparsed ROHC feedback packet CONTROL DATA is currently not supported");
      return 0;
    }
    return -1;
  }
  if (length < 3) {
    refused.print("Data Length Error u16RxPduLen = %d, u32RxOffset = %d !!\n", length, 2);
    return -1;
  }
  auto sn = static_cast<std::uint16_t>(((pdu[0] & 0x0fu) << 8) | pdu[1]);
  int L = d.Last_Submitted_PDCP_RX_SN, N = d.sn.Next_PDCP_RX_SN, s = sn;
  if (s - L > static_cast<int>(kWindow) || (L - s >= 0 && L - s < static_cast<int>(kWindow))) {
    if (d.headerCompression) {
      refused.print("Header Compression is Not Supported in this Version");
      return -1;
    }
    if (pdcpLevel2()) print("Discard PDU due to out of the window range");
    std::uint8_t ind[9];
    fn_FillCpdcpStatusErrorInd(ind, d.ueIndex, 0, d.rbId, 0, d.Last_Submitted_PDCP_RX_SN, sn);
    postToCellcore(PdcpStatusErrorInd, ind, sizeof ind);
    return 0;
  }
  std::uint32_t hfn;
  if (N - s > static_cast<int>(kWindow)) {
    if (++d.sn.RX_HFN > d.sn.maxHfn) d.sn.RX_HFN = 0;
    hfn = d.sn.RX_HFN;
    fn_increaseUlSeqNo(d.sn, sn);
    d.sn.RX_HFN = hfn;  // the carry above is the wrap already counted
  } else if (s - N >= static_cast<int>(kWindow)) {
    hfn = d.sn.RX_HFN - 1;
  } else {
    hfn = d.sn.RX_HFN;
    if (s >= N) fn_increaseUlSeqNo(d.sn, sn);
  }
  std::vector<std::uint8_t> body(pdu + 2, pdu + length);
  decipher(*ue, false, (hfn << 12) | sn, d.rbId, body.data(), body.size());
  std::vector<std::uint8_t> sdu;
  if (!decompress(d, body.data(), body.size(), sdu, 2048, "Packet Decompression Failure. Decompressed Packet size : %d\n",
                  refused)) {
    return -1;
  }
  if (inSequence(hfn, sn, d.lastSubmittedHfn, d.Last_Submitted_PDCP_RX_SN, d.sn.maxHfn)) {
    qciCount(40 + d.qci);
    deliverToGtpu(d, static_cast<std::uint16_t>(sdu.size()), sdu.data());
  } else {
    // The SN that follows the last submitted one in another HFN is no gap: nothing is counted.
    if (sn != d.Last_Submitted_PDCP_RX_SN + 1) {
      std::uint32_t missing = amGap(d.Last_Submitted_PDCP_RX_SN, sn, d.sn.Maximum_PDCP_SN);
      qciCount(30 + d.qci, missing);
      qciCount(40 + d.qci, missing + 1);
    }
    if (GtpuPort* g = gtpuPort()) g->ulSend(pdcpDataIndKey(d.ueIndex, d.rbId, static_cast<std::uint16_t>(sdu.size())), sdu.data());
  }
  d.Last_Submitted_PDCP_RX_SN = sn;
  d.lastSubmittedHfn = hfn;
  return 0;
}

int fn_UmRlcDataIndProc(PdcpDrbDbInfo& d, std::uint16_t length, const std::uint8_t* pdu, LimitedLines& refused) {
  if ((pdu[0] & 0x80) == 0) {
    if (((pdu[0] >> 4) & 7) == 1) {
      if (pdcpLevel2()) print("Process Interparsed ROHC feedback packet CONTROL DATA is currently not supported");
      return 0;
    }
    return -1;
  }
  PdcpUeDbInfo* ue = nullptr;
  std::uint32_t cause = 0;
  if (fn_GetPdcpUeDbInfo(ue, d.ueIndex, cause, refused) != 0) {
    refused.print("fn_UmRlcDataIndProc: CPDCP Reconf UE DB Assigning Failure UE ID = %d \n", d.ueIndex);
    return -1;
  }
  std::uint16_t sn, header;
  if (d.snLengthCode == 1) {
    sn = pdu[0] & 0x7f;
    header = 1;
  } else if (d.snLengthCode == 2) {
    sn = static_cast<std::uint16_t>(((pdu[0] & 0x0fu) << 8) | pdu[1]);
    header = 2;
  } else {
    refused.print("Wrong UM PDU Format");
    return -1;
  }
  if (length <= header) {
    refused.print("Data Length is not appropriate u16RxPduLen = %d u32RxOffset = %d \n", length, header);
    return -1;
  }
  std::uint16_t N = d.sn.Next_PDCP_RX_SN;
  if (sn == N) {
    qciCount(40 + d.qci);
  } else {
    std::uint32_t space = d.sn.Maximum_PDCP_SN + 1u;
    std::uint32_t missing = (sn + space - N) % space;
    pdcpCount(kUlGapSum, missing);
    if (missing > gstpdcpglobalstats().get(kUlGapMax)) gstpdcpglobalstats().set(kUlGapMax, missing);
    qciCount(30 + d.qci, missing);
    qciCount(40 + d.qci, missing + 1);
    if (sn < N && ++d.sn.RX_HFN > d.sn.maxHfn) d.sn.RX_HFN = 0;
  }
  std::uint32_t count = (d.sn.RX_HFN << (d.snLengthCode == 1 ? 7 : 12)) | sn;
  std::vector<std::uint8_t> body(pdu + header, pdu + length);
  decipher(*ue, false, count, d.rbId, body.data(), body.size());
  fn_increaseUlSeqNo(d.sn, sn);
  std::vector<std::uint8_t> sdu;
  if (!decompress(d, body.data(), body.size(), sdu, 2050u - header, "Packet Compression Failure. Decompressed Packet size : %d\n",
                  refused)) {
    return 0;  // the SDU is dropped
  }
  deliverToGtpu(d, static_cast<std::uint16_t>(sdu.size()), sdu.data());
  return 0;
}

bool lookUpDrb(std::uint16_t ueIndex, std::uint8_t rbId, std::uint16_t length, PdcpUeDbInfo*& ue, PdcpDrbDbInfo*& d,
               const char* ueLine, LimitedLines& refused) {
  std::uint32_t cause = 0;
  if (fn_GetPdcpUeDbInfo(ue, ueIndex, cause, refused) != 0) {
    refused.print(ueLine, cause);
    countFailedPdu(length, true);
    return false;
  }
  if (fn_GetPdcpDrbDbInfo(d, *ue, rbId, cause, refused) != 0) {
    refused.print("Wrong Data Req cause = %d \n", cause);
    countFailedPdu(length, true);
    return false;
  }
  return true;
}

}  // namespace

void fn_CulbAmDrbRlcDataInd(std::uint16_t ueIndex, std::uint8_t rbId, std::uint16_t length, const std::uint8_t* pdu) {
  PdcpUeDbInfo* ue = nullptr;
  PdcpDrbDbInfo* d = nullptr;
  LimitedLines refused(&gUlLines);
  if (!lookUpDrb(ueIndex, rbId, length, ue, d, "Wrong Ue Data Req cause = %d \n", refused)) return;
  if (length == 0) {
    refused.print(" Data Length 0 ");
    countFailedPdu(0, false);
    return;
  }
  if (d->rlcMode != 0) {
    refused.print("RLC Type is Not AM ");
    countFailedPdu(length, true);
    return;
  }
  pdcpCount(kUlPduRecv);
  pdcpCount(kUlPduBytesRecv, length);
  if (ue->eHoStatus == 3) {
    handoverPort().fn_HfnNumberingForwardedULData(*d);
    return;
  }
  fn_DrbRlcDataIndPduProc(*d, length, pdu, refused);
}

void fn_CulbUmRlcDataInd(std::uint16_t ueIndex, std::uint8_t rbId, std::uint16_t length, const std::uint8_t* pdu) {
  PdcpUeDbInfo* ue = nullptr;
  PdcpDrbDbInfo* d = nullptr;
  LimitedLines refused(&gUlLines);
  if (!lookUpDrb(ueIndex, rbId, length, ue, d, "Wrong UE ID Data Ind cause =%d \n", refused)) return;
  if (length < 2) {
    refused.print(" Data Length less than 2 Length = %d \n", length);
    countFailedPdu(length, true);
    return;
  }
  if (d->rlcMode != 1) {
    refused.print("RLC Type is Not UM ");
    countFailedPdu(length, true);
    return;
  }
  pdcpCount(kUlPduRecv);
  pdcpCount(kUlPduBytesRecv, length);
  fn_DrbRlcDataIndPduProc(*d, length, pdu, refused);
}

void fn_processStatusReport(PdcpDrbDbInfo& d, std::uint16_t length, const std::uint8_t* pdu) {
  if (length < 2) {
    printLimited(gUlLines, "The Length of PDCP STATUS REPORT is invalid. length = %d\n", length);
    return;
  }
  d.receivedFms = static_cast<std::int32_t>(((pdu[0] & 0x0fu) << 8) | pdu[1]);
}

void fn_RlcIndQueSequenceSend(PdcpDrbDbInfo& d) {
  while (d.stRlcRxQue.head != nullptr) {
    unsigned char* n = d.stRlcRxQue.head;
    std::uint32_t h = nodeHfn(n), H = d.lastSubmittedHfn;
    std::uint16_t s = nodeSn(n), L = d.Last_Submitted_PDCP_RX_SN;
    if ((h < H && H < d.sn.maxHfn) || (h == H && s <= L)) {
      if (pdcpLevel2()) print("RLC IND Que has not freed HFN= %d SN = %d \n", static_cast<int>(h), s);
      fn_FirstOutQue(d.stRlcRxQue);
      continue;
    }
    bool next = (h == H && s == L + 1) || (s == 0 && L == d.sn.Maximum_PDCP_SN && h == H + 1) ||
                (s == 0 && L == d.sn.Maximum_PDCP_SN && h == 0 && H == d.sn.maxHfn);
    if (!next) {
      if (pdcpLevel2()) print("RLC IND Que is not in Sequence first HFN= %d SN = %d \n", static_cast<int>(h), s);
      return;
    }
    if (GtpuPort* g = gtpuPort()) {
      g->ulSend(pdcpDataIndKey(d.ueIndex, d.rbId, static_cast<std::uint16_t>(nodeLength(n))), nodeSdu(n));
    }
    d.Last_Submitted_PDCP_RX_SN = s;
    d.lastSubmittedHfn = h;
    fn_FirstOutQue(d.stRlcRxQue);
  }
}

}  // namespace upcore
