// PDCP handover data path: forwarded SDUs and end markers from GTP-U, the resume at the
// target, and the held-SDU queue.

#include "upcore/pdcp/Handover.h"

#include <algorithm>

#include "upcore/main/Log.h"
#include "upcore/pdcp/PdcpPaths.h"
#include "upcore/pdcp/SduQueue.h"
#include "upcore/rlc/RlcDb.h"

namespace upcore {

namespace {

constexpr int kWindow = 2048;  // uplink reordering window of a 12-bit SN space

RateLimit gHoDataLines{8};

// The UE and DRB a forwarded SDU or end marker names; false (with the line) when either is
// unknown.
bool lookUp(std::uint16_t ueIndex, std::uint8_t rbId, PdcpUeDbInfo*& ue, PdcpDrbDbInfo*& d) {
  std::uint32_t cause = 0;
  LimitedLines lines(&gHoDataLines);
  if (fn_GetPdcpUeDbInfo(ue, ueIndex, cause, lines) != 0) {
    lines.print("UE DB Getting Failure  UE ID = %d \n", ueIndex);
    return false;
  }
  if (fn_GetPdcpDrbDbInfo(d, *ue, rbId, cause, lines) != 0) {
    lines.print("DRB Getting Failure Cause = %d \n", cause);
    return false;
  }
  return true;
}

std::uint32_t previousHfn(std::uint32_t hfn, std::uint32_t maxHfn) { return hfn == 0 ? maxHfn : hfn - 1; }

// AM bearers keep a sent SDU for retransmission unless nothing ever discards it anyway.
bool keepsSentSdus(const PdcpDrbDbInfo& d) { return d.rlcMode == 0 && (gStoreAlways || d.discardTimer != 7); }

void deliverUplink(PdcpDrbDbInfo& d, std::uint16_t length, const std::uint8_t* sdu) {
  if (GtpuPort* g = gtpuPort()) g->ulSend(pdcpDataIndKey(d.ueIndex, d.rbId, length), sdu);
}

void dropOutOfWindow() {
  if (pdcpLevel2()) printLimited(gHoDataLines, "Discard PDU due to out of the window range ");
}

// A forwarded uplink SDU on a UE in normal operation: older than what the UE sends itself,
// placed in the reordering window, delivered when it is the next one in sequence.
void forwardedUplinkInNormalState(PdcpDrbDbInfo& d, const SduKey& f, const std::uint8_t* sdu) {
  const int sn = f.sn, last = d.Last_Submitted_PDCP_RX_SN, next = d.sn.Next_PDCP_RX_SN;
  if (sn - last > kWindow || (last - sn >= 0 && last - sn < kWindow) || next - sn > kWindow) {
    dropOutOfWindow();
    return;
  }
  std::uint32_t hfn = d.sn.RX_HFN;
  if (sn - next >= kWindow) {
    hfn = previousHfn(hfn, d.sn.maxHfn);  // numbered before the last wrap
  } else if (sn >= next) {
    dropOutOfWindow();
    return;
  }
  const std::uint32_t lastHfn = d.lastSubmittedHfn;
  bool successor = (hfn == lastHfn && sn == last + 1) || (sn == 0 && hfn == lastHfn + 1) ||
                   (sn == 0 && hfn == 0 && lastHfn == d.sn.maxHfn);
  if (successor) {
    deliverUplink(d, f.length, sdu);
    d.Last_Submitted_PDCP_RX_SN = f.sn;
    d.lastSubmittedHfn = hfn;
  } else if (fn_StoreRlcRxQue(d, f.length, sdu, f.sn, hfn) != 0) {
    print("StoreRlcDataInQue Failure!! ");
  }
  fn_RlcIndQueSequenceSend(d);
}

// Sends one SDU with (hfn, sn); AM bearers keep a copy. False when the copy was refused.
bool sendAndKeep(PdcpDrbDbInfo& d, std::uint32_t hfn, std::uint16_t sn, std::uint16_t length, const std::uint8_t* sdu) {
  fn_sendPdcpDataReqPdu(d, hfn, sn, length, sdu);
  if (!keepsSentSdus(d)) return true;
  return fn_StorePdcpDataQue(d, length, sdu, sn, hfn) == 0;
}

void forwardedUplink(PdcpUeDbInfo& ue, PdcpDrbDbInfo& d, const SduKey& f, const std::uint8_t* sdu) {
  // An uplink SDU has its place only by its SN: one without, or beyond the SN space, is dropped.
  if (!f.hasSn || f.sn > d.sn.Maximum_PDCP_SN) {
    printLimited(gHoDataLines, "Forwarded UL SDU of UE %d RB %d without a valid SN dropped\n", f.ue, f.rbId);
    return;
  }
  switch (ue.eHoStatus) {
    case 3:
      if (f.sn >= d.sn.Next_PDCP_RX_SN) fn_increaseUlSeqNo(d.sn, f.sn);
      if (fn_FirstInputQue(d.stRlcRxQue, f.length, sdu, f.sn, kNoHfn) != 0) print("Store SDU in stRlcRxQue Failure!! ");
      return;
    case 0: forwardedUplinkInNormalState(d, f, sdu); return;
    default: printLimited(gHoDataLines, "Invalid HO State : %d \n", ue.eHoStatus); return;
  }
}

void forwardedDownlink(PdcpUeDbInfo& ue, PdcpDrbDbInfo& d, const SduKey& f, const std::uint8_t* sdu) {
  if ((ue.eHoStatus == 3 || ue.eHoStatus == 0) && f.hasSn && f.sn > d.sn.Maximum_PDCP_SN) {
    printLimited(gHoDataLines, "SN is larger than MAX. SN = %d!! \n", f.sn);
    return;
  }
  switch (ue.eHoStatus) {
    case 3:
      if (fn_StorePdcpDataQue(d, f.length, sdu, f.hasSn ? f.sn : kNoSn, kNoHfn) != 0) print("StorePdcpDataInQue Failure!! ");
      return;
    case 0: {
      // At a target resumed without the source's SN status the SN the source gave may be one
      // the target sent already: the SDU is numbered after them, as a new one.
      const bool ownSn = f.hasSn && !d.awaitsSnStatus;
      std::uint16_t sn = ownSn ? f.sn : d.sn.Next_PDCP_TX_SN;
      std::uint32_t hfn = d.sn.TX_HFN;
      if (fn_sendPdcpDataReqPdu(d, hfn, sn, f.length, sdu) != 0) {
        print("fn_sendPdcpDataReqPdu Failure ");
        return;
      }
      if (keepsSentSdus(d) && fn_StorePdcpDataQue(d, f.length, sdu, sn, hfn) != 0) print("StorePdcpDataInQue Failure!!");
      if (!ownSn) fn_increaseDlSeqNo(d.sn);
      return;
    }
    default: printLimited(gHoDataLines, "Invalid HO State : %d \n", ue.eHoStatus); return;
  }
}

// Looks the UE and DRB of a forwarded SDU up under the UE's mutex, prints the trace line and
// hands them to `take`.
template <typename Take>
void takeForwarded(SduKey f, const char* traceLine, Take take) {
  PdcpUeDbInfo* ue = nullptr;
  PdcpDrbDbInfo* d = nullptr;
  UeLock lock(f.ue);
  if (!lookUp(f.ue, f.rbId, ue, d)) return;
  if (isHOTraceOn.load(std::memory_order_relaxed)) print(traceLine, f.ue, f.rbId, f.hasSn ? 1 : 0, f.sn);
  take(*ue, *d, f);
}

}  // namespace

void gtp_send_ul_fwd_data_to_pdcp(SduKey key, const std::uint8_t* sdu) {
  takeForwarded(key, "receive_ul_fwd_data - UE_ID : %d, RB_ID : %d, isSN : %d, SN : %d \n",
                [sdu](PdcpUeDbInfo& ue, PdcpDrbDbInfo& d, const SduKey& f) { forwardedUplink(ue, d, f, sdu); });
}

void gtp_send_dl_fwd_data_to_pdcp(SduKey key, const std::uint8_t* sdu) {
  takeForwarded(key, "receive_dl_fwd_data - UE_ID : %d, RB_ID : %d, isSN : %d, SN : %d \n",
                [sdu](PdcpUeDbInfo& ue, PdcpDrbDbInfo& d, const SduKey& f) { forwardedDownlink(ue, d, f, sdu); });
}

void pdcpEndMarkerInd(std::uint16_t ueIndex, std::uint8_t rbId) {
  PdcpUeDbInfo* ue = nullptr;
  PdcpDrbDbInfo* d = nullptr;
  UeLock lock(ueIndex);
  if (!lookUp(ueIndex, rbId, ue, d)) return;
  if (isHOTraceOn.load(std::memory_order_relaxed)) print("End Marker received - UE_ID : %d, RB_ID : %d \n", ueIndex, rbId);
  if (!d->endMarkerPending) {
    if (pdcpLevel2()) print("End Marker has been already received.");
    return;
  }
  switch (ue->eHoStatus) {
    case 3: d->endMarkerPending = false; return;  // the held SDUs wait for the resume
    case 0:
      fn_sendDataInPdcpSduQue(*d);
      d->endMarkerPending = false;
      d->endMarkerDueNs = 0;
      d->dlForwarding = false;
      return;
    default: print("Ho State is invalid. eHoStatus = %d \n", ue->eHoStatus); return;
  }
}

void fn_HfnNumberingForwardedULData(PdcpDrbDbInfo& d) {
  requireUeLock(d.ueIndex, "fn_HfnNumberingForwardedULData");
  const std::uint32_t last = d.lastSubmittedHfn;
  const std::uint32_t after = last + 1 > d.sn.maxHfn ? 0 : last + 1;
  for (unsigned char* n = d.stRlcRxQue.head; n != nullptr; n = nodeNext(n)) {
    if (nodeHfn(n) != kNoHfn || nodeSn(n) == kNoSn) continue;
    setNodeNumber(n, nodeSn(n) < d.Last_Submitted_PDCP_RX_SN ? after : last, nodeSn(n));
  }
}

void fn_sendDataInPdcpSduQue(PdcpDrbDbInfo& d) {
  requireUeLock(d.ueIndex, "fn_sendDataInPdcpSduQue");
  while (d.held.head != nullptr) {
    const unsigned char* n = d.held.head;
    auto length = static_cast<std::uint16_t>(heldLength(n));
    // The SDU went out under this SN whether or not a copy could be kept, so the SN advances
    // and the SDU leaves the queue: sending it again later would duplicate it.
    if (!sendAndKeep(d, d.sn.TX_HFN, d.sn.Next_PDCP_TX_SN, length, heldData(n))) print("StorePdcpDataInQue Failure!! ");
    fn_increaseDlSeqNo(d.sn);
    fn_FirstOutQueSdu(d.held);
  }
  fn_RelQueSduPool(d);
}

namespace {

// The resume at a target that got no SN status for `d`: its downlink numbering starts where the
// handover set-up left it, so the wrap guess against the next SN would cipher a stored SDU under
// a COUNT of another cycle, and the SDUs after them would reuse the stored ones' SNs. Instead each
// stored SDU with an SN is ciphered with the COUNT of that SN (the bearer's HFN, moved on at each
// wrap of the SNs in queue order), and the next SN is the one after the last of them.
void numberForwardedWithoutStatus(PdcpDrbDbInfo& d) {
  const std::uint32_t half = (std::uint32_t{d.sn.Maximum_PDCP_SN} + 1u) / 2u;
  std::uint32_t hfn = d.sn.TX_HFN;
  bool any = false;
  std::uint16_t last = 0;
  for (unsigned char* n = d.storage.head; n != nullptr; n = nodeNext(n)) {
    const std::uint16_t sn = nodeSn(n);
    if (sn == kNoSn) continue;
    if (any && sn < last && static_cast<std::uint32_t>(last - sn) >= half) hfn = hfn + 1 > d.sn.maxHfn ? 0 : hfn + 1;
    setNodeNumber(n, hfn, sn);
    last = sn;
    any = true;
  }
  if (!any) return;
  print("UE %d RB %d: resumed without an SN status: the forwarded SDUs keep their SNs, new ones follow SN %u\n",
        d.ueIndex, d.rbId, static_cast<unsigned>(last));
  d.sn.TX_HFN = hfn;
  d.sn.Next_PDCP_TX_SN = last;
  fn_increaseDlSeqNo(d.sn);
}

}  // namespace

void fn_sendForwardedDataProc(PdcpUeDbInfo& ue) {
  requireUeLock(ue.ueIndex, "fn_sendForwardedDataProc");
  ue.eHoStatus = 0;
  for (PdcpDrbDbInfo& d : ue.drb) {
    if (!d.inUse) continue;
    if (!d.dlForwarding) {
      fn_sendDataInPdcpSduQue(d);
      d.dlForwarding = false;
    } else if (d.awaitsSnStatus) {
      numberForwardedWithoutStatus(d);
    } else {
      for (unsigned char* n = d.storage.head; n != nullptr; n = nodeNext(n)) {
        if (nodeSn(n) == kNoSn) continue;
        bool beforeWrap = nodeSn(n) > d.sn.Next_PDCP_TX_SN;
        setNodeNumber(n, beforeWrap ? previousHfn(d.sn.TX_HFN, d.sn.maxHfn) : d.sn.TX_HFN, nodeSn(n));
      }
    }
    if (d.dlForwarding) {
      fn_sendDataInPdcpDataQue(d);
      if (!keepsSentSdus(d)) releaseWholeQueue(d.storage);
      if (!d.endMarkerPending) {
        fn_sendDataInPdcpSduQue(d);
        d.dlForwarding = false;
      } else {
        d.endMarkerDueNs = std::max<std::uint64_t>(1, monotonicNs() + std::uint64_t{endMarkerWaitMs()} * 1000000u);
      }
    }
    if (d.rlcMode == 0 && d.ulForwarding) {
      fn_HfnNumberingForwardedULData(d);
      if (d.statusReportRequired) {
        fn_StatusReportSend(d);
      } else {
        fn_RlcIndQueSequenceSend(d);
      }
      d.ulForwarding = false;
    }
  }
}

namespace {
std::atomic<unsigned> gEndMarkerWaitMs{kEndMarkerWaitDefaultMs};
}  // namespace

void setEndMarkerWaitMs(unsigned ms) { gEndMarkerWaitMs.store(ms, std::memory_order_relaxed); }
unsigned endMarkerWaitMs() { return gEndMarkerWaitMs.load(std::memory_order_relaxed); }

bool parseEndMarkerWaitMs(const char* text, unsigned& ms) {
  if (text == nullptr || *text == '\0') return false;
  unsigned long v = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || c - text >= 5) return false;
    v = v * 10 + static_cast<unsigned long>(*c - '0');
  }
  if (v < 1 || v > 60000) return false;
  ms = static_cast<unsigned>(v);
  return true;
}

void fn_checkEndMarkerWait(PdcpUeDbInfo& ue) {
  requireUeLock(ue.ueIndex, "fn_checkEndMarkerWait");
  if (ue.eHoStatus != 0) return;
  const std::uint64_t now = monotonicNs();
  for (PdcpDrbDbInfo& d : ue.drb) {
    if (!d.inUse || !d.endMarkerPending || d.endMarkerDueNs == 0 || now < d.endMarkerDueNs) continue;
    const unsigned held = static_cast<unsigned>(d.held.count);
    print("UE %d RB %d: End Marker overdue %u ms after the resume: %u held SDUs sent\n", ue.ueIndex, d.rbId,
          endMarkerWaitMs(), held);
    fn_sendDataInPdcpSduQue(d);
    d.endMarkerPending = false;
    d.endMarkerDueNs = 0;
    d.dlForwarding = false;
  }
}

void PdcpHandover::fn_HfnNumberingForwardedULData(PdcpDrbDbInfo& drb) { upcore::fn_HfnNumberingForwardedULData(drb); }

int PdcpHandover::holdNewSdu(PdcpDrbDbInfo& drb, std::uint16_t length, const std::uint8_t* sdu) {
  return fn_FirstInputQueSdu(drb.held, length, sdu);
}

PdcpHandover& pdcpHandover() {
  static PdcpHandover h;
  return h;
}

}  // namespace upcore
