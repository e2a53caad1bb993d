// PDCP handover control: the five handover requests of the step table.

#include "upcore/pdcp/Handover.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/crypto/CryptoAlgorithm.h"
#include "platform/octeon/BigEndian.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/QciTable.h"
#include "upcore/pdcp/PdcpPaths.h"
#include "upcore/pdcp/SduQueue.h"
#include "upcore/rlc/RlcDb.h"

namespace upcore {

std::atomic<bool> isHOTraceOn{false};

namespace {

using octeon::loadBe16;
using octeon::loadBe32;
using octeon::storeBe16;
using octeon::storeBe32;

// Entry fields of a handover set-up bearer (33 bytes).
enum HoEntry : unsigned {
  kType = 0, kRbId = 1, kRlcMode = 2, kSnSize = 3, kDiscard = 7, kStatusReport = 11, kHeaderCompression = 12,
  kMaxCid = 13, kProfiles = 15, kDlFwd = 24, kUlFwd = 25, kQci = 26, kRlcSnLength = 28
};
// Fields of an SN status indication entry (528 bytes).
enum SnEntry : unsigned {
  kSnRb = 0, kUlFms = 1, kUlHfn = 3, kDlSn = 7, kDlHfn = 9, kPresent = 13, kBitmap = 14, kSnDlFwd = 526, kSnUlFwd = 527
};
constexpr std::size_t kBitmapBytes = 512;
constexpr std::uint32_t kHoNormal = 0;  // `eHoStatus` of a UE in no handover

std::size_t entriesThatFit(std::size_t count, std::size_t length, std::size_t head, std::size_t entry, const char* what) {
  std::size_t fit = length > head ? (length - head) / entry : 0;
  if (count > fit) {
    print("%s: %zu entries announced, %zu fit the payload; the rest is ignored\n", what, count, fit);
    return fit;
  }
  return count;
}

// The UE of a request whose head holds its index at byte 0; null (with the line) when unknown.
PdcpUeDbInfo* requestUe(const std::uint8_t* payload, std::size_t length, std::size_t head, const char* what) {
  if (length < head) {
    print("%s: payload of %zu bytes is shorter than its head, ignored\n", what, length);
    return nullptr;
  }
  std::uint16_t ueIndex = loadBe16(payload);
  PdcpUeDbInfo* ue = nullptr;
  std::uint32_t cause = 0;
  if (fn_GetPdcpUeDbInfo(ue, ueIndex, cause) != 0) {
    print("UE DB Assigning Failure UE ID = %d \n", ueIndex);
    return nullptr;
  }
  return ue;
}

PdcpDrbDbInfo* requestDrb(PdcpUeDbInfo& ue, std::uint8_t rbId) {
  PdcpDrbDbInfo* d = nullptr;
  std::uint32_t cause = 0;
  if (fn_GetPdcpDrbDbInfo(d, ue, rbId, cause) != 0) {
    print("DRB DB Assigning Failure ");
    return nullptr;
  }
  return d;
}

// Installs the handover's integrity and ciphering information (present ones only). An
// undefined algorithm word installs nothing: the data paths could not use it.
bool installSecurity(PdcpUeDbInfo& ue, const std::uint8_t* p) {
  Crypto3gpp::Integrity i;
  Crypto3gpp::Cipher c;
  if ((p[5] == 1 && !Crypto3gpp::integrityFromWord(loadBe32(p + 6), i)) ||
      (p[26] == 1 && !Crypto3gpp::cipherFromWord(loadBe32(p + 27), c))) {
    print("CPDCP HO Setup UE ID = %d: undefined security algorithm, nothing installed\n", ue.ueIndex);
    return false;
  }
  if (p[5] == 1) {
    ue.integrityConfigured = true;
    ue.ulIntegrityStarted = true;  // a UE handed in has its security active
    ue.integrity.algorithm = loadBe32(p + 6);
    std::memcpy(ue.integrity.key, p + 10, 16);
  }
  if (p[26] == 1) {
    ue.cipheringConfigured = true;
    ue.ciphering.algorithm = loadBe32(p + 27);
    std::memcpy(ue.ciphering.rrcKey, p + 31, 16);
    std::memcpy(ue.ciphering.upKey, p + 47, 16);
  }
  return true;
}

int hoSrbSetup(PdcpUeDbInfo& ue, const std::uint8_t* e, std::uint32_t& cause) {
  PdcpSrbDbInfo* s = nullptr;
  if (fn_AllocatePdcpSrbInfo(s, ue, e[kRbId], cause) != 0) {
    print("CPDCP SRB DB Assigning Failure ");
    return -1;
  }
  s->rlcMode = e[kRlcMode];
  s->discardTimer = loadBe32(e + kDiscard);
  applySrbSnParameters(*s);
  s->dlQueue = dlAttach(ue.ueIndex, 0, e[kRbId]);
  if (s->dlQueue == nullptr) {
    print("SRB SHM INIT Failure");
    cause = kCauseRlcSetup;  // no queue towards RLC; the claim left 0, which would read as success
    fn_ReleaseSrbResource(*s);
    return -1;
  }
  if (fn_RlcAddSrbReq(ue.ueIndex, e[kRbId], 0) != 0) {
    print("Rlc HO Setup SRB Configuration Failure !!!");
    cause = kCauseRlcSetup;
    fn_ReleaseSrbResource(*s);
    return -1;
  }
  s->inUse = true;
  return 0;
}

int hoDrbSetup(PdcpUeDbInfo& ue, const std::uint8_t* e, std::uint32_t& cause) {
  PdcpDrbDbInfo* d = nullptr;
  if (fn_AllocatePdcpDrbInfo(d, ue, e[kRbId], cause) != 0) {
    print("CPDCP DRB DB Assigning Failure ");
    return -1;
  }
  d->rlcMode = e[kRlcMode];
  d->snSizeCode = loadBe32(e + kSnSize);
  d->discardTimer = loadBe32(e + kDiscard);
  d->headerCompression = e[kHeaderCompression] == 1;
  d->rohcMaxCid = loadBe16(e + kMaxCid);
  std::memcpy(d->rohcProfiles, e + kProfiles, sizeof d->rohcProfiles);
  d->dlForwarding = e[kDlFwd] == 1;
  d->ulForwarding = e[kUlFwd] == 1;
  d->qci = loadBe16(e + kQci);
  d->endMarkerPending = true;
  d->endMarkerDueNs = 0;  // the wait is bounded from the resume on
  d->awaitsSnStatus = true;
  applySnParameters(*d, e[kStatusReport] == 1);
  // QCI 0 and those above 9 have no downlink area (the attach would take 0 for a signalling
  // bearer and hand out an SRB's queue).
  if (!validQci(d->qci)) print("Shm create failure :  Unsupported QCI = %d\n", d->qci);
  d->dlQueue = validQci(d->qci) ? dlAttach(ue.ueIndex, d->qci, d->rbId) : nullptr;
  if (d->dlQueue == nullptr) {
    print("DRB SHM INIT Failure");
    cause = kCauseRlcSetup;  // no downlink queue: the claim left 0, which would read as success
    rollBackDrb(*d);
    return -1;
  }
  // Compression asked for needs its instances, or the data paths would compress with nothing.
  if (d->headerCompression && !createRohc(*d)) {
    print("CPDCP HO Setup ROHC instances for RB %d could not be created\n", d->rbId);
    rollBackDrb(*d);
    return -1;
  }
  if (fn_RlcAddDrbReq(ue.ueIndex, d->rbId, e[kRlcMode], e[kRlcSnLength], static_cast<std::int16_t>(d->qci)) != 0) {
    print("Rlc HO Setup DRB Configuration Failure !!!");
    cause = kCauseRlcSetup;
    rollBackDrb(*d);
    return -1;
  }
  d->inUse = true;
  return 0;
}

// Last submitted and next expected uplink SN/HFN from an SN status indication entry.
void takeUplinkState(PdcpDrbDbInfo& d, const std::uint8_t* e) {
  std::uint16_t fms = loadBe16(e + kUlFms);
  std::uint32_t hfn = loadBe32(e + kUlHfn);
  const std::uint16_t maxSn = d.sn.Maximum_PDCP_SN;
  const std::uint32_t maxHfn = d.sn.maxHfn;
  if (fms != 0) {
    d.Last_Submitted_PDCP_RX_SN = static_cast<std::uint16_t>(fms - 1);
    d.lastSubmittedHfn = hfn;
  } else {
    d.Last_Submitted_PDCP_RX_SN = maxSn;
    d.lastSubmittedHfn = hfn == 0 ? maxHfn : hfn - 1;
  }
  if (e[kPresent] == 0) {
    d.sn.Next_PDCP_RX_SN = fms;
    d.sn.RX_HFN = hfn;
    return;
  }
  // The highest SN the source received: the last non-zero octet, its lowest set bit.
  for (std::size_t octet = kBitmapBytes; octet-- > 0;) {
    std::uint8_t bits = e[kBitmap + octet];
    if (bits == 0) continue;
    unsigned b = 0;
    while ((bits & (1u << b)) == 0) ++b;
    auto sn = static_cast<std::uint16_t>(fms + 8 * octet + (8 - b));
    if (sn <= maxSn) {
      d.sn.Next_PDCP_RX_SN = sn;
      d.sn.RX_HFN = hfn;
    } else {
      d.sn.Next_PDCP_RX_SN = static_cast<std::uint16_t>(sn - maxSn - 1);
      d.sn.RX_HFN = hfn + 1 > maxHfn ? 0 : hfn + 1;
    }
    return;
  }
}

void releaseUe(std::uint16_t ueIndex) { fn_ReleaseCallResource(ueIndex); }

// A request that finds its UE in a handover state it does not accept releases the UE: the
// line, then the UE's mutex is given back (the release takes it) and the UE released. A UE in
// normal operation is in no handover, so nothing of it belongs to the request: a stray target
// signal (a resume sent twice, a late SN status) is dropped after the line and the UE keeps
// working. True when accepted.
bool acceptedOrReleased(const PdcpUeDbInfo& ue, UeLock& lock, bool accepted, const char* line) {
  if (accepted) return true;
  print(line, ue.eHoStatus);
  if (ue.eHoStatus == kHoNormal) {
    print("UE %d is not in a handover: kept, the request dropped\n", ue.ueIndex);
    return false;
  }
  std::uint16_t ueIndex = ue.ueIndex;
  lock.unlock();
  releaseUe(ueIndex);
  return false;
}

// A source switched without its SN status asked for is brought where the SN status request
// leaves it (state 1): the in-sequence part of each bearer's uplink queue delivered, no bearer
// forwarding until the switch names it. The target, without an SN status, keeps the SNs of the
// forwarded SDUs.
void startHandoverAtTheSwitch(PdcpUeDbInfo& ue) {
  print("PdcpDataFwdInd: UE %d switched without its SN status asked for: its handover starts here\n", ue.ueIndex);
  for (PdcpDrbDbInfo& d : ue.drb) {
    if (!d.inUse) continue;
    fn_RlcIndQueSequenceSend(d);
    d.dlForwarding = d.ulForwarding = false;
  }
  ue.eHoStatus = 1;
}

void traceForward(bool dl, std::uint16_t ue, std::uint8_t rb, bool hasSn, std::uint16_t sn) {
  if (!isHOTraceOn.load(std::memory_order_relaxed)) return;
  print(dl ? "send_dl_fwd_data - UE_ID : %d, RB_ID : %d, isSN : %d, SN : %d \n"
           : "send_ul_fwd_data - UE_ID : %d, RB_ID : %d, isSN : %d, SN : %d \n",
        ue, rb, hasSn ? 1 : 0, sn);
}

SduKey descriptorOf(const PdcpDrbDbInfo& d, bool hasSn, std::uint16_t sn, const unsigned char* node) {
  return fwdDescriptor(d.ueIndex, d.rbId, hasSn, sn, static_cast<std::uint16_t>(nodeLength(node)));
}

}  // namespace

// ---- handover set-up (target) ----

int fn_HoRbSetupConfProc(PdcpUeDbInfo& ue, const std::uint8_t* e, std::uint32_t& cause) {
  cause = kCauseOk;
  switch (e[kType]) {
    case 0: return hoSrbSetup(ue, e, cause);
    case 1: return hoDrbSetup(ue, e, cause);
    default:
      print("Invalid RB TYPE !!!");
      cause = kCauseRbRange;
      return -1;
  }
}

void fn_pdcpHoSetupReqProc(const std::uint8_t* p, std::size_t length) {
  if (length < kHoSetupHead) {
    print("PdcpHoSetupReq of %zu bytes is too short: not handled\n", length);
    return;
  }
  std::uint8_t cnf[kCnfBytes] = {};
  std::uint16_t ueIndex = loadBe16(p);
  storeBe16(cnf, ueIndex);
  std::size_t entries = entriesThatFit(p[63], length, kHoSetupHead, kHoSetupEntry, "PdcpHoSetupReq");
  std::uint32_t cause = 0;
  bool failed = false;
  // What this request claimed: on a failure it releases that and nothing else. An index
  // another UE holds keeps that UE's entities (a set-up onto a live index must not end it).
  bool pdcpClaimed = false, rlcClaimed = false;
  {
    UeLock lock(ueIndex);
    PdcpUeDbInfo* ue = nullptr;
    if (fn_AllocateUeDbInfo(ue, ueIndex, cause) != 0) {
      // The RLC UE entry is still asked for; its claim refuses the same index in the same way.
      print("CPDCP HO Setup UE DB Assigning Failure UE ID = %d \n", ueIndex);
      rlcClaimed = fn_RlcSetupUeReq(ueIndex) == 0;
      print("Rlc HO Setup SRB Configuration Failure !!!");
      failed = true;
    } else {
      pdcpClaimed = true;
      rlcClaimed = fn_RlcSetupUeReq(ueIndex) == 0;
      if (!rlcClaimed) {
        print("Rlc HO Setup SRB Configuration Failure !!!");
        cause = kCauseRlcSetup;  // the PDCP claim left 0, which would read as success
        failed = true;
      } else if (!installSecurity(*ue, p)) {
        cause = kCauseRbRange;
        failed = true;
      }
    }
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint8_t* e = p + kHoSetupHead + kHoSetupEntry * i;
      if (failed) {
        fn_FillCpdcpResultCnf(cnf + 3, cnf[2], e[kType], e[kRbId], cause);
        continue;
      }
      if (fn_HoRbSetupConfProc(*ue, e, cause) != 0) {
        print("CPDCP HoSetup RB Configuration Failure !!! ");
        fn_FillCpdcpResultCnf(cnf + 3, cnf[2], e[kType], e[kRbId], cause);
        if (e[kType] == 0) failed = true;
      }
      ue->inUse = true;
      ue->eHoStatus = 3;
    }
  }
  postToCellcore(PdcpHoSetupCnf, cnf, kCnfBytes);
  if (!failed || p[63] == 0 || ueIndex >= kPdcpMaxUes) return;
  if (pdcpClaimed && rlcClaimed) {
    releaseUe(ueIndex);
  } else if (pdcpClaimed) {
    fn_ReleasePdcpUeOnly(ueIndex);
  } else if (rlcClaimed) {
    fn_ReleaseRlcUeOnly(ueIndex);
  }
}

// ---- SN status transfer (source) ----

void fn_sendCPdcpDataFwdSNResponse(PdcpUeDbInfo& ue) {
  requireUeLock(ue.ueIndex, "fn_sendCPdcpDataFwdSNResponse");
  ue.eHoStatus = 1;
  std::vector<std::uint8_t> rsp(3, 0);
  storeBe16(rsp.data(), ue.ueIndex);
  std::uint8_t entries = 0;
  for (PdcpDrbDbInfo& d : ue.drb) {
    if (!d.inUse) continue;
    if (!d.dlForwarding) {
      d.dlForwarding = d.ulForwarding = false;
      continue;
    }
    fn_RlcIndQueSequenceSend(d);
    std::uint8_t e[kSnEntryBytes] = {};
    std::uint32_t fms = (d.Last_Submitted_PDCP_RX_SN + 1u) % 65536u, hfn = d.lastSubmittedHfn;
    if (fms > d.sn.Maximum_PDCP_SN) {
      fms = 0;
      hfn = hfn + 1 > d.sn.maxHfn ? 0 : hfn + 1;
    }
    e[kSnRb] = d.rbId;
    storeBe16(e + kUlFms, static_cast<std::uint16_t>(fms));
    storeBe32(e + kUlHfn, hfn);
    storeBe16(e + kDlSn, d.sn.Next_PDCP_TX_SN);
    storeBe32(e + kDlHfn, d.sn.TX_HFN);
    if (d.ulForwarding) {
      // Receive status as a PDCP status report has it: bit 7 of octet 0 is FMS + 1.
      for (const unsigned char* n = d.stRlcRxQue.head; n != nullptr; n = nodeNext(n)) {
        e[kPresent] = 1;
        std::uint32_t k = (nodeSn(n) + 4096u - fms % 4096u) % 4096u;
        if (k == 0) continue;
        e[kBitmap + (k - 1) / 8] |= static_cast<std::uint8_t>(0x80u >> ((k - 1) % 8));
      }
    }
    d.dlForwarding = d.ulForwarding = false;
    rsp.insert(rsp.end(), e, e + kSnEntryBytes);
    ++entries;
  }
  rsp[2] = entries;
  postToCellcore(PdcpDataFwdSNResponse, rsp.data(), rsp.size());
}

void fn_pdcpDataFwdSNEnquiryProc(const std::uint8_t* p, std::size_t length) {
  PdcpUeDbInfo* ue = requestUe(p, length, 3, "PdcpDataFwdSNEnquiry");
  if (ue == nullptr) return;
  std::size_t count = entriesThatFit(p[2], length, 3, 2, "PdcpDataFwdSNEnquiry");
  UeLock lock(ue->ueIndex);
  // Asked again once it forwards (a late or repeated enquiry): the SN status is answered and the
  // forwarding goes on. Taken back to storing, the UE's new downlink would wait for a forwarding
  // switch that came already.
  const bool forwarding = ue->eHoStatus == 2;
  std::vector<std::pair<bool, bool>> switched;
  for (const PdcpDrbDbInfo& d : ue->drb) switched.emplace_back(d.dlForwarding, d.ulForwarding);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = p + 3 + 2 * i;
    PdcpDrbDbInfo* d = requestDrb(*ue, entry[0]);
    if (d == nullptr) continue;
    d->dlForwarding = true;
    if (entry[1] == 1) d->ulForwarding = true;
  }
  fn_sendCPdcpDataFwdSNResponse(*ue);
  if (!forwarding) return;
  print("PdcpDataFwdSNEnquiry: UE %d forwards already: its SN status answered, the forwarding goes on\n", ue->ueIndex);
  ue->eHoStatus = 2;
  std::size_t i = 0;
  for (PdcpDrbDbInfo& d : ue->drb) {
    d.dlForwarding = switched[i].first;
    d.ulForwarding = switched[i].second;
    ++i;
  }
}

// ---- data forwarding (source) ----

namespace {

// The uplink SDUs kept for the forwarding of `d` to its tunnel; how many.
unsigned forwardUplinkKept(GtpuPort& gtpu, const PdcpDrbDbInfo& d) {
  unsigned sent = 0;
  for (const unsigned char* n = d.stRlcRxQue.head; n != nullptr; n = nodeNext(n), ++sent) {
    traceForward(false, d.ueIndex, d.rbId, true, nodeSn(n));
    gtpu.forwardUl(descriptorOf(d, true, nodeSn(n), n), nodeSdu(n));
  }
  return sent;
}

// The stored downlink SDUs of `d` to its tunnel (with their SNs on an AM bearer); how many.
unsigned forwardDownlinkKept(GtpuPort& gtpu, const PdcpDrbDbInfo& d) {
  const bool am = d.rlcMode == 0;
  unsigned sent = 0;
  for (const unsigned char* n = d.storage.head; n != nullptr; n = nodeNext(n), ++sent) {
    bool hasSn = am && nodeSn(n) != kNoSn;
    std::uint16_t sn = hasSn ? nodeSn(n) : kNoSn;
    traceForward(true, d.ueIndex, d.rbId, hasSn, sn);
    gtpu.forwardDl(descriptorOf(d, hasSn, sn, n), nodeSdu(n));
  }
  return sent;
}

}  // namespace

void fn_pdcpDataForwardProc(PdcpUeDbInfo& ue) {
  requireUeLock(ue.ueIndex, "fn_pdcpDataForwardProc");
  ue.eHoStatus = 2;
  GtpuPort* gtpu = gtpuPort();
  for (PdcpDrbDbInfo& d : ue.drb) {
    if (!d.inUse || gtpu == nullptr) continue;
    bool am = d.rlcMode == 0;
    // Sent onto no tunnel, the SDUs the source held would be lost while the ones after them
    // reach the target: they wait for the tunnel instead.
    d.ulForwardAwaitsTunnel = am && d.ulForwarding && !gtpu->hasForwardingTunnel(d.ueIndex, d.rbId, false);
    d.dlForwardAwaitsTunnel = d.dlForwarding && (am || d.rlcMode == 1) && !gtpu->hasForwardingTunnel(d.ueIndex, d.rbId, true);
    if (d.ulForwardAwaitsTunnel || d.dlForwardAwaitsTunnel) {
      print("UE %d RB %d: forwarding switched before its forwarding tunnel was set up: %u downlink, %u uplink SDUs kept for it\n",
            d.ueIndex, d.rbId, d.dlForwardAwaitsTunnel ? static_cast<unsigned>(d.storage.count) : 0u,
            d.ulForwardAwaitsTunnel ? static_cast<unsigned>(d.stRlcRxQue.count) : 0u);
    }
    if (am && d.ulForwarding && !d.ulForwardAwaitsTunnel) (void)forwardUplinkKept(*gtpu, d);
    if (d.dlForwarding && (am || d.rlcMode == 1) && !d.dlForwardAwaitsTunnel) (void)forwardDownlinkKept(*gtpu, d);
  }
}

void pdcpForwardingTunnelInd(std::uint16_t ueIndex, std::uint8_t rbId) {
  if (pstShmPdcp == nullptr || ueIndex >= kPdcpMaxUes) return;
  UeLock lock(ueIndex);
  PdcpUeDbInfo& ue = pstShmPdcp[ueIndex];
  GtpuPort* gtpu = gtpuPort();
  if (!ue.inUse || ue.eHoStatus != 2 || gtpu == nullptr) return;
  for (PdcpDrbDbInfo& d : ue.drb) {
    if (!d.inUse || d.rbId != rbId || (!d.dlForwardAwaitsTunnel && !d.ulForwardAwaitsTunnel)) continue;
    const bool ulNow = d.ulForwardAwaitsTunnel && gtpu->hasForwardingTunnel(ueIndex, rbId, false);
    const bool dlNow = d.dlForwardAwaitsTunnel && gtpu->hasForwardingTunnel(ueIndex, rbId, true);
    if (!ulNow && !dlNow) continue;  // a tunnel of the other direction: this one waits on
    unsigned ul = 0, dl = 0;
    if (ulNow) {
      d.ulForwardAwaitsTunnel = false;
      ul = forwardUplinkKept(*gtpu, d);
    }
    if (dlNow) {
      d.dlForwardAwaitsTunnel = false;
      dl = forwardDownlinkKept(*gtpu, d);
    }
    print("UE %d RB %d: forwarding tunnel set up after the switch: %u downlink, %u uplink SDUs forwarded\n", ueIndex, rbId,
          dl, ul);
  }
}

void fn_pdcpDataFwdIndProc(const std::uint8_t* p, std::size_t length) {
  PdcpUeDbInfo* ue = requestUe(p, length, kFwdIndHead, "PdcpDataFwdInd");
  if (ue == nullptr) return;
  UeLock lock(ue->ueIndex);
  if (ue->eHoStatus == 2) {
    // The switch again (delivered twice): the UE forwards already, its stored SDUs went to the
    // target. Releasing the UE would end the forwarding half-way; forwarding the storage again
    // would give the target each SDU twice. Taken as it was.
    print("PdcpDataFwdInd: UE %d forwards already: the switch came again, taken as it was\n", ue->ueIndex);
    return;
  }
  // A handover out of this cell asks for the UE's SN status first (state 1), but that request
  // may be lost on its way. The cell takes a switch only for a UE whose handover was prepared
  // (its MAC handover preparation) or commanded (its HandoverCommand), and neither passes
  // upcore: so a UE in normal operation is a source whose SN status was not asked for, and the
  // switch starts its handover. Dropped, its stored and late SDUs never reached the target.
  if (ue->eHoStatus == kHoNormal) startHandoverAtTheSwitch(*ue);
  bool sourceState = ue->eHoStatus == 1;
  if (!acceptedOrReleased(*ue, lock, sourceState, "Current HO State is not valid = %d \n")) return;
  std::size_t count = entriesThatFit(p[3], length, kFwdIndHead, kFwdIndEntry, "PdcpDataFwdInd");
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = p + kFwdIndHead + kFwdIndEntry * i;
    PdcpDrbDbInfo* d = requestDrb(*ue, e[0]);
    if (d == nullptr) continue;
    d->dlForwarding = e[1] == 1;
    d->ulForwarding = e[2] == 1;
  }
  fn_pdcpDataForwardProc(*ue);
}

// ---- SN status indication and resume (target) ----

void fn_pdcpDataFwdSNIndProc(const std::uint8_t* p, std::size_t length) {
  PdcpUeDbInfo* ue = requestUe(p, length, 3, "PdcpDataFwdSNInd");
  if (ue == nullptr) return;
  UeLock lock(ue->ueIndex);
  if (!acceptedOrReleased(*ue, lock, ue->eHoStatus == 3, "Current Ue Ho Status is invalid. HoStatus = %d \n")) return;
  std::size_t count = entriesThatFit(p[2], length, 3, kSnIndEntryBytes, "PdcpDataFwdSNInd");
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = p + 3 + kSnIndEntryBytes * i;
    PdcpDrbDbInfo* d = requestDrb(*ue, e[kSnRb]);
    if (d == nullptr) continue;
    // SNs outside the bearer's SN space would number PDUs the UE cannot match.
    if (loadBe16(e + kUlFms) > d->sn.Maximum_PDCP_SN || loadBe16(e + kDlSn) > d->sn.Maximum_PDCP_SN) {
      print("PdcpDataFwdSNInd: RB %d has SNs beyond %d, entry ignored\n", d->rbId, d->sn.Maximum_PDCP_SN);
      continue;
    }
    takeUplinkState(*d, e);
    d->sn.Next_PDCP_TX_SN = loadBe16(e + kDlSn);
    d->sn.TX_HFN = loadBe32(e + kDlHfn);
    d->ulForwarding = e[kSnUlFwd] == 1;
    d->dlForwarding = e[kSnDlFwd] == 1;
    d->awaitsSnStatus = false;
  }
}

void fn_pdcpFwdResumeIndProc(const std::uint8_t* p, std::size_t length) {
  PdcpUeDbInfo* ue = requestUe(p, length, 2, "PdcpFwdResumeInd");
  if (ue == nullptr) return;
  UeLock lock(ue->ueIndex);
  if (!acceptedOrReleased(*ue, lock, ue->eHoStatus == 3, "Current HO State is not valid = %d \n")) return;
  fn_sendForwardedDataProc(*ue);
}

}  // namespace upcore
