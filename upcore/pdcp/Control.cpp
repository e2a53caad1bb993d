// PDCP control procedures: setup, reconfiguration, release and re-establishment requests
// from cellcore, and their confirms.

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/crypto/CryptoAlgorithm.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/QciTable.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/pdcp/PdcpPaths.h"
#include "upcore/pdcp/Ports.h"
#include "upcore/pdcp/SduQueue.h"
#include "upcore/rlc/RlcDb.h"
#include "upcore/rlc/UlPduQueues.h"

namespace upcore {

namespace {

constexpr std::size_t kSetupHead = 6, kSetupEntry = 12;
constexpr std::size_t kReconfHead = 69, kReconfEntry = 31, kReleaseEntry = 2;

// Entry fields (setup entries share the first 11 bytes with reconfiguration entries).
enum EntryField : unsigned {
  kType = 0, kRbId = 1, kRlcMode = 2, kSnSize = 3, kDiscard = 7, kStatusReport = 11, kHeaderCompression = 12,
  kMaxCid = 13, kProfiles = 15, kQci = 24, kRlcParam = 26
};

// The confirm of a setup or reconfiguration: UE index, count, four 6-byte entries.
struct Confirm {
  std::uint8_t bytes[kCnfBytes] = {};
  bool any() const { return bytes[2] != 0; }
  void add(std::uint8_t type, std::uint8_t rbId, std::uint32_t cause) {
    fn_FillCpdcpResultCnf(bytes + 3, bytes[2], type, rbId, cause);
  }
};

// Entries that fit the payload: `count` bounded by what the bytes can hold.
std::size_t entriesThatFit(std::size_t count, std::size_t available, std::size_t entryBytes, const char* what) {
  std::size_t fit = available / entryBytes;
  if (count > fit) {
    print("%s: %zu entries announced, %zu fit the payload; the rest is ignored\n", what, count, fit);
    return fit;
  }
  return count;
}

void storeDrbEntry(PdcpDrbDbInfo& d, const std::uint8_t* e) {
  d.rlcMode = e[kRlcMode];
  d.snSizeCode = loadBe32(e + kSnSize);
  d.discardTimer = loadBe32(e + kDiscard);
  d.headerCompression = e[kHeaderCompression] == 1;
  d.rohcMaxCid = loadBe16(e + kMaxCid);
  std::memcpy(d.rohcProfiles, e + kProfiles, 9);
  d.qci = loadBe16(e + kQci);
}

// The algorithm words of a reconfiguration (present ones only) are defined words.
// An entry's bearer type must match the procedure: 0 for a signalling bearer, 1 for a data
// bearer. A mismatch sets the range cause and logs the line the firmware has always printed for
// both kinds (its wording names SRBs whichever kind was expected).
constexpr std::uint8_t kSrbEntry = 0;
constexpr std::uint8_t kDrbEntry = 1;
bool entryOfType(const std::uint8_t* e, std::uint8_t type, std::uint32_t& cause) {
  if (e[kType] == type) return true;
  print("CPDCP Setup Should be SRB TYPE !!!");
  cause = kCauseRbRange;
  return false;
}

// The DRB's downlink queue, in its QCI's area. QCI 0 and those above 9 have no such area (the
// attach would take 0 for a signalling bearer and hand out an SRB's queue): refused with the line.
bool attachDrbQueue(PdcpDrbDbInfo& d) {
  if (!validQci(d.qci)) {
    print("Shm create failure :  Unsupported QCI = %d\n", d.qci);
    return false;
  }
  return pdcp_get_drb_external_shm(d) == 0;
}

bool checkAlgorithms(const std::uint8_t* p) {
  Crypto3gpp::Integrity i;
  Crypto3gpp::Cipher c;
  bool ok = true;
  if (p[2] == 1 && !Crypto3gpp::integrityFromWord(loadBe32(p + 3), i)) ok = false;
  if (p[23] == 1 && !Crypto3gpp::cipherFromWord(loadBe32(p + 24), c)) ok = false;
  return ok;
}

}  // namespace

// Gives back what a DRB set-up took before it failed (its downlink area, its ROHC
// instances), so the UE can get that QCI again.
void rollBackDrb(PdcpDrbDbInfo& d) {
  pdcp_rel_drb_external_shm(d);
  freeRohc(d);
  std::uint16_t ueIndex = d.ueIndex;
  d = PdcpDrbDbInfo{};
  d.ueIndex = ueIndex;
}

void fn_FillCpdcpResultCnf(std::uint8_t* entries, std::uint8_t& count, std::uint8_t type, std::uint8_t rbId,
                           std::uint32_t cause) {
  if (count < 4) {
    std::uint8_t* e = entries + 6 * count;
    e[0] = type;
    e[1] = rbId;
    storeBe32(e + 2, cause);
  }
  if (count < 255) ++count;
}

void fn_FillCpdcpStatusErrorInd(std::uint8_t* out, std::uint16_t ueIndex, std::uint8_t reserved1, std::uint8_t rbId,
                                std::uint8_t reserved2, std::uint16_t lastSubmittedSn, std::uint16_t receivedSn) {
  storeBe16(out, ueIndex);
  out[2] = reserved1;
  out[3] = rbId;
  out[4] = reserved2;
  storeBe16(out + 5, lastSubmittedSn);
  storeBe16(out + 7, receivedSn);
}

int fn_SrbSetupConfProc(PdcpUeDbInfo& ue, const std::uint8_t* e, std::uint32_t& cause) {
  if (!entryOfType(e, kSrbEntry, cause)) return -1;
  PdcpSrbDbInfo* s = nullptr;
  if (fn_AllocatePdcpSrbInfo(s, ue, e[kRbId], cause) != 0) {
    print("CPDCP RB DB Assigning Failure ");
    return -1;
  }
  if (pdcp_get_srb_external_shm(*s) != 0) {
    print("SRB SHM INIT Failure");
    cause = kCauseRlcSetup;  // no queue towards RLC; the claim left 0, which would read as success
    return -1;
  }
  s->rlcMode = e[kRlcMode];
  s->discardTimer = loadBe32(e + kDiscard);
  applySrbSnParameters(*s);
  s->inUse = true;
  return 0;
}

int fn_SrbAddConfProc(PdcpUeDbInfo& ue, const std::uint8_t* e, std::uint32_t& cause) { return fn_SrbSetupConfProc(ue, e, cause); }

int fn_DrbAddConfProc(PdcpUeDbInfo& ue, const std::uint8_t* e, std::uint32_t& cause) {
  if (!entryOfType(e, kDrbEntry, cause)) return -1;
  cause = kCauseOk;
  PdcpDrbDbInfo* d = nullptr;
  if (fn_AllocatePdcpDrbInfo(d, ue, e[kRbId], cause) != 0) {
    print("CPDCP DRB DB Assigning Failure ");
    return -1;
  }
  storeDrbEntry(*d, e);
  if (!attachDrbQueue(*d)) {
    print("DRB SHM INIT Failure");
    cause = kCauseRlcSetup;  // no downlink queue: the claim left 0, which would read as success
    rollBackDrb(*d);
    return -1;
  }
  applySnParameters(*d, e[kStatusReport] == 1);
  if (d->headerCompression && !createRohc(*d)) {
    rollBackDrb(*d);
    return -1;
  }
  d->inUse = true;
  if (pdcpLevel2()) print(" DRB Addition Completed UEID = %d RB ID = %d\n", ue.ueIndex, d->rbId);
  return 0;
}

int fn_SrbReconfProc(PdcpUeDbInfo& ue, const std::uint8_t* e, std::uint32_t& cause) {
  if (!entryOfType(e, kSrbEntry, cause)) return -1;
  PdcpSrbDbInfo* s = nullptr;
  if (fn_GetPdcpSrbDbInfo(s, ue, e[kRbId], cause) != 0) {
    print("CPDCP RB DB Assigning Failure ");
    return -1;
  }
  s->rlcMode = e[kRlcMode];
  s->discardTimer = loadBe32(e + kDiscard);
  s->sn.Maximum_PDCP_SN = 31;
  s->inUse = true;
  return 0;
}

int fn_DrbReconfProc(PdcpUeDbInfo& ue, const std::uint8_t* e, std::uint32_t& cause) {
  if (!entryOfType(e, kDrbEntry, cause)) return -1;
  cause = kCauseOk;
  PdcpDrbDbInfo* d = nullptr;
  if (fn_GetPdcpDrbDbInfo(d, ue, e[kRbId], cause) != 0) {
    print("CPDCP DRB DB Assigning Failure ");
    return -1;
  }
  // The bearer's downlink queue and its per-QCI counts belong to the QCI it was set up with: an
  // entry naming another (or one with no area) would count past the per-QCI table and give back
  // the in-use byte of an area the bearer does not hold. Refused, the bearer kept as it is.
  if (loadBe16(e + kQci) != d->qci) {
    print("CPDCP DRB Reconf UE ID = %d RB ID = %d: QCI %d is not the bearer's QCI %d, refused\n", ue.ueIndex, d->rbId,
          loadBe16(e + kQci), d->qci);
    cause = kCauseRbRange;
    return -1;
  }
  storeDrbEntry(*d, e);
  applySnParameters(*d, e[kStatusReport] == 1);
  // Compression switched on here needs its instances: without them the data paths would
  // compress with nothing.
  if (d->headerCompression && (d->compressor == nullptr || d->decompressor == nullptr) && !createRohc(*d)) {
    d->headerCompression = false;
    return -1;
  }
  return 0;
}

void fn_pdcpSetupReqProc(const std::uint8_t* p, std::size_t length) {
  Confirm cnf;
  if (length < kSetupHead) {
    print("PdcpSetupReq of %zu bytes is too short: not handled\n", length);
    return;
  }
  std::uint16_t ueIndex = loadBe16(p);
  storeBe16(cnf.bytes, ueIndex);
  std::size_t entries = entriesThatFit(p[4], length - kSetupHead, kSetupEntry, "PdcpSetupReq");
  std::uint32_t cause = 0;
  bool failed = false;
  {
    UeLock lock(ueIndex);
    PdcpUeDbInfo* ue = nullptr;
    if (fn_AllocateUeDbInfo(ue, ueIndex, cause) != 0) {
      print("CPDCP UE DB Assigning Failure UEID = %d \n", ueIndex);
      if (cause == kCauseInUse) print("PdcpSetupReq for UE %d in use: its stale context is released\n", ueIndex);
      failed = true;
    } else if (fn_RlcSetupUeReq(ueIndex) != 0) {
      print("Rlc  Setup SRB Configuration Failure !!!");
      cause = kCauseRlcSetup;  // the PDCP claim left 0, which would read as success
      failed = true;
    }
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint8_t* e = p + kSetupHead + kSetupEntry * i;
      if (failed) {
        cnf.add(0, e[kRbId], cause);
        continue;
      }
      if (fn_SrbSetupConfProc(*ue, e, cause) != 0) {
        print("CPDCP Setup SRB Configuration Failure !!!");
        cnf.add(0, e[kRbId], cause);
      }
      if (fn_RlcAddSrbReq(ueIndex, e[kRbId], e[kRlcMode]) != 0) {
        print("Rlc  Setup SRB Configuration Failure !!!");
        cause = kCauseRlcSetup;
        cnf.add(0, e[kRbId], cause);
      }
    }
    // A UE refused without a bearer entry still counts one: a count of 0 would say success.
    if (failed && entries == 0) cnf.add(0, 0, cause);
    if (!failed) ue->inUse = true;
  }
  if (cnf.any() || failed) fn_ReleaseCallResource(ueIndex);
  postToCellcore(PdcpSetupCnf, cnf.bytes, kCnfBytes);
}

namespace {

struct RlcRelease {
  std::uint8_t type, rbId;
};

// One entry of the add list: the PDCP bearer, then the RLC bearer (tried even when the PDCP
// step failed, each failure with its own entry); a half-made bearer is taken down again.
void addBearer(PdcpUeDbInfo& ue, const std::uint8_t* e, std::uint32_t& cause, Confirm& cnf) {
  std::uint8_t type = e[kType], rb = e[kRbId];
  if (type > 1) {
    print("Wrong RB Type On Reconf Addition UE ID = %d RB ID = %d RB Type =%d\n", ue.ueIndex, rb, type);
    cause = kCauseRbRange;
    cnf.add(type, rb, cause);
    return;
  }
  bool srb = type == 0;
  bool pdcpOk = (srb ? fn_SrbAddConfProc(ue, e, cause) : fn_DrbAddConfProc(ue, e, cause)) == 0;
  if (!pdcpOk) {
    print(srb ? "CPDCP Setup SRB Configuration Failure !!!" : "CPDCP Setup DRB Configuration Failure !!!");
    cnf.add(type, rb, cause);
  }
  bool rlcOk = (srb ? fn_RlcAddSrbReq(ue.ueIndex, rb, e[kRlcMode])
                    : fn_RlcAddDrbReq(ue.ueIndex, rb, e[kRlcMode], e[kRlcParam], static_cast<std::int16_t>(loadBe16(e + kQci)))) == 0;
  if (!rlcOk) {
    print(srb ? "Rlc  Setup SRB Configuration Failure !!!" : "Rlc  Setup DRB Configuration Failure !!!");
    cause = kCauseRlcSetup;
    cnf.add(type, rb, cause);
  }
  if (pdcpOk && rlcOk) {
    // The UE learns of a bearer added here only from the reconfiguration upcore carries after
    // this set-up, so what its uplink queue holds now came for the index's earlier holder (in
    // flight at its release): dropped, never read as this UE's. The connection set-up's SRBs
    // keep theirs: the UE's first message on SRB1 may be queued before that set-up arrives.
    RlcUe& rlc = pst_ShmRlcMem[ue.ueIndex];
    (void)ulEmptyBearerQueue(srb ? rlc.srb[rb - 1] : rlc.drb[rb - 1], false);
  }
  if (pdcpOk && !rlcOk) {
    if (srb) {
      fn_ReleaseSrbResource(ue.srb[rb - 1]);
    } else {
      fn_ReleaseDrbResource(ue.drb[rb - 1]);
    }
  }
  if (!pdcpOk && rlcOk) {
    RlcUe& rlc = pst_ShmRlcMem[ue.ueIndex];
    if (srb) {
      fn_ReleaseRlcSrb(rlc.srb[rb - 1]);
    } else {
      fn_ReleaseRlcDrb(rlc.drb[rb - 1]);
    }
  }
}

}  // namespace

void fn_pdcpReconfReqProc(const std::uint8_t* p, std::size_t length) {
  Confirm cnf;
  if (length < kReconfHead) {
    print("PdcpReconfReq of %zu bytes is too short: not handled\n", length);
    return;
  }
  std::uint16_t ueIndex = loadBe16(p);
  storeBe16(cnf.bytes, ueIndex);
  // The three lists, each bounded by the bytes that are there.
  std::size_t at = kReconfHead;
  std::size_t adds = entriesThatFit(p[68], length - at, kReconfEntry, "PdcpReconfReq add list");
  const std::uint8_t* addList = p + at;
  at += adds * kReconfEntry;
  std::size_t reconfs = 0, releases = 0;
  const std::uint8_t* reconfList = p + at;
  const std::uint8_t* releaseList = p + at;
  if (at < length) {
    reconfs = entriesThatFit(p[at], length - at - 1, kReconfEntry, "PdcpReconfReq reconfigure list");
    reconfList = p + at + 1;
    at += 1 + reconfs * kReconfEntry;
    if (at < length) {
      releases = entriesThatFit(p[at], length - at - 1, kReleaseEntry, "PdcpReconfReq release list");
      releaseList = p + at + 1;
    }
  }
  std::uint32_t cause = 0;
  bool failed = false;
  std::vector<RlcRelease> rlcReleases;
  UeLock lock(ueIndex);
  PdcpUeDbInfo* ue = nullptr;
  if (fn_GetPdcpUeDbInfo(ue, ueIndex, cause) != 0) {
    print("CPDCP Reconf UE DB Assigning Failure UE ID = %d \n", ueIndex);
    failed = true;
  } else if (!checkAlgorithms(p)) {
    cause = kCauseRbRange;  // an undefined algorithm word installs nothing
    cnf.add(0, 0, cause);
  } else {
    if (p[2] == 1) {
      ue->integrityConfigured = true;
      ue->ulIntegrityStarted = false;  // the UE answers the security mode command next
      ue->integrity.algorithm = loadBe32(p + 3);
      std::memcpy(ue->integrity.key, p + 7, 16);
    }
    if (p[23] == 1) {
      ue->cipheringConfigured = true;
      ue->ciphering.algorithm = loadBe32(p + 24);
      std::memcpy(ue->ciphering.rrcKey, p + 28, 16);
      std::memcpy(ue->ciphering.upKey, p + 44, 16);
    }
  }
  if (pdcpLevel2()) print("Number Of ADD RB = %d\n", static_cast<int>(adds));
  for (std::size_t i = 0; i < adds; ++i) {
    const std::uint8_t* e = addList + kReconfEntry * i;
    if (pdcpLevel2()) print("Add RB Id = %d RB_TYPE = %d\n", e[kRbId], e[kType]);
    if (failed) {
      cnf.add(e[kType], e[kRbId], cause);
    } else {
      addBearer(*ue, e, cause, cnf);
    }
  }
  if (pdcpLevel2()) print("Number Of Reconf RB = %d\n", static_cast<int>(reconfs));
  for (std::size_t i = 0; i < reconfs; ++i) {
    const std::uint8_t* e = reconfList + kReconfEntry * i;
    if (pdcpLevel2()) print("Reconf RB Id = %d RB_TYPE = %d\n", e[kRbId], e[kType]);
    if (failed) {
      cnf.add(e[kType], e[kRbId], cause);
      continue;
    }
    if (e[kType] > 1) continue;
    int r = e[kType] == 0 ? fn_SrbReconfProc(*ue, e, cause) : fn_DrbReconfProc(*ue, e, cause);
    if (r != 0) {
      print("CPDCP Setup SRB Configuration Failure !!!");
      cnf.add(e[kType], e[kRbId], cause);
    }
  }
  if (pdcpLevel2()) print("Number Of Release RB = %d\n", static_cast<int>(releases));
  for (std::size_t i = 0; i < releases; ++i) {
    const std::uint8_t* e = releaseList + kReleaseEntry * i;
    if (pdcpLevel2()) print("Release RB Id = %d\n", e[kRbId]);
    if (failed) {
      cnf.add(e[kType], e[kRbId], cause);
      continue;
    }
    if (e[kType] == 0) {
      PdcpSrbDbInfo* s = nullptr;
      if (fn_GetPdcpSrbDbInfo(s, *ue, e[kRbId], cause) != 0) {
        cnf.add(0, e[kRbId], cause);
        continue;
      }
      fn_ReleaseSrbResource(*s);
    } else if (e[kType] == 1) {
      PdcpDrbDbInfo* d = nullptr;
      if (fn_GetPdcpDrbDbInfo(d, *ue, e[kRbId], cause) != 0) {
        cnf.add(1, e[kRbId], cause);
        continue;
      }
      fn_ReleaseDrbResource(*d);
    } else {
      continue;
    }
    rlcReleases.push_back({e[kType], e[kRbId]});
  }
  lock.unlock();  // the RLC releases take the UE's mutex themselves
  for (const auto& r : rlcReleases) {
    int result = r.type == 0 ? fn_RlcReleaseSRB(ueIndex, r.rbId) : fn_RlcReleaseDRB(ueIndex, r.rbId);
    if (result != 0) cnf.add(r.type, r.rbId, 1);
  }
  postToCellcore(PdcpReconfCnf, cnf.bytes, kCnfBytes);
}

void fn_pdcpReleaseReqProc(const std::uint8_t* p, std::size_t length) {
  if (length < 2) {
    print("PdcpReleaseReq of %zu bytes is too short: not handled\n", length);
    return;
  }
  std::uint16_t ueIndex = loadBe16(p);
  if (fn_isCallEstablished(ueIndex)) {
    fn_ReleaseCallResource(ueIndex);
  } else {
    print("CPDCP Release UE DB Assigning Failure UE ID = %d \n", ueIndex);
  }
  std::uint8_t cnf[2];
  storeBe16(cnf, ueIndex);
  postToCellcore(PdcpReleaseCnf, cnf, 2);
}

void fn_pdcpReEstablishmentReqProc(const std::uint8_t* p, std::size_t length) {
  if (length < 2) {
    print("PdcpReEstablishmentReq of %zu bytes is too short: not handled\n", length);
    return;
  }
  std::uint16_t ueIndex = loadBe16(p);
  UeLock lock(ueIndex);
  PdcpUeDbInfo* ue = nullptr;
  std::uint32_t cause = 0;
  if (fn_GetPdcpUeDbInfo(ue, ueIndex, cause) != 0) {
    print("CPDCP UE DB Getting Failure  UE ID = %d \n", ueIndex);
    return;
  }
  // A UE that re-establishes here while it is the source of a handover (its SN status given,
  // perhaps its forwarding on) did not reach the target: the handover is over and the UE stays.
  // Its downlink goes to it again, and what was held for the forwarding goes out first, numbered
  // after the re-establishment; held on, it would wait for a forwarding that never ends.
  const bool handoverEnds = ue->eHoStatus == 1 || ue->eHoStatus == 2;
  if (handoverEnds) {
    print("UE %d re-established while the source of a handover (state %d): the handover ends, its held downlink goes to the "
          "UE\n",
          ueIndex, ue->eHoStatus);
    ue->eHoStatus = 0;
  }
  for (auto& s : ue->srb) {
    if (!s.inUse) continue;
    s.sn.Next_PDCP_RX_SN = s.sn.Next_PDCP_TX_SN = 0;
    s.sn.RX_HFN = s.sn.TX_HFN = 0;
    if (s.dlQueue != nullptr) dlEmpty(s.dlQueue, true, ueIndex);
  }
  for (auto& d : ue->drb) {
    if (!d.inUse) continue;
    if (d.headerCompression && !createRohc(d)) return;  // the bearers after it keep their state
    if (d.rlcMode != 0) {
      d.sn.Next_PDCP_RX_SN = d.sn.Next_PDCP_TX_SN = 0;
      d.sn.RX_HFN = d.sn.TX_HFN = 0;
      if (d.dlQueue != nullptr) dlEmpty(d.dlQueue, false, ueIndex);
      bool twelve = d.snLengthCode == 2;
      d.Last_Submitted_PDCP_RX_SN = twelve ? 4095 : 127;
      d.lastSubmittedHfn = twelve ? 0xFFFFF : 0x1FFFFFF;
      if (handoverEnds) {  // held for the forwarding: sent once, no copy kept in this mode
        fn_sendDataInPdcpDataQue(d);
        while (d.storage.head != nullptr) fn_FirstOutQue(d.storage);
      }
    } else {
      if (d.dlQueue != nullptr) dlEmpty(d.dlQueue, false, ueIndex);
      if (d.statusReportRequired) fn_StatusReportSend(d);
      fn_sendDataInPdcpDataQue(d);
    }
  }
}

}  // namespace upcore
