#include "upcore/pdcp/PdcpDb.h"

#include <string.h>

#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/main/Stats.h"
#include "upcore/pdcp/PdcpPaths.h"
#include "upcore/pdcp/Ports.h"
#include "upcore/pdcp/SduQueue.h"
#include "upcore/rlc/RlcDb.h"
#include "upcore/rlc/UlPduQueues.h"

namespace upcore {

PdcpUeDbInfo* pstShmPdcp = nullptr;
unsigned char* gPtrPdcpStqPoolShm = nullptr;
bool gStoreAlways = true;

namespace {

PdcpUeDbInfo gPdcpDb[kPdcpMaxUes];

bool ueInUse(const PdcpUeDbInfo& u) { return u.inUse; }
template <class B>
bool bearerInUse(const B& b) {
  return b.inUse;
}

}  // namespace

// ---- start-up ----

void fn_PdcpDBInit() {
  pstShmPdcp = gPdcpDb;
  pdcpLogLevel = 0;
  for (auto& ue : gPdcpDb) {
    for (auto& d : ue.drb) freeRohc(d);  // a database set up again keeps no instance alive
    ue = PdcpUeDbInfo{};
  }
  gStoreAlways = true;
  crc_init_table(crc_table_3, static_cast<unsigned char>(crc_get_polynom(CRC_TYPE_3)));
  crc_init_table(crc_table_7, static_cast<unsigned char>(crc_get_polynom(CRC_TYPE_7)));
  crc_init_table(crc_table_8, static_cast<unsigned char>(crc_get_polynom(CRC_TYPE_8)));
  pdcpStatsInit();
}

void fn_PdcpDbSockInit() {
  fn_RlcDBInit();
  fn_PdcpDBInit();
}

void fn_init_rlc_sdu_mempool() {
  rlc_sdu_pool = findOrCreatePool("RLC_SDU_POOL", "RLC_SDU_POOL", 2100, poolCounts().rlcSdu, "../PDCP/src/pdcp_main",
                                  __func__, "RLC SDU");
  forgetKeptSduBuffers();  // kept from an earlier start: not this pool's to hand out
  if (!startHandedSduRecord()) rlc_sdu_pool = nullptr;  // returns could not be told apart
}

void fn_init_rlc_pdu_mempool() {
  rlc_pdu_pool = findOrCreatePool("RLC_PDU_POOL", "RLC_PDU_POOL", 9422, poolCounts().rlcPdu, "../PDCP/src/pdcp_main",
                                  __func__, "RLC PDU");
}

namespace {
// The start-up step that found no usable `block`.
bool cannotServeWithout(const char* block) {
  print("upcore cannot serve without %s: start ended\n", block);
  return false;
}
}  // namespace

bool pdcp_main() {
  bool created = false;
  unsigned char* desc =
      findOrCreateBlock("PDCP_STQ_BPOOL_SHM", pool::kDescriptorBytes, false, "../PDCP/src/pdcp_main", __func__, __LINE__, &created);
  if (desc == nullptr) {
    if (pdcpLevel2()) print("POOL BUFF SHM CREATION Failed");
    return cannotServeWithout("PDCP_STQ_BPOOL_SHM");
  }
  const bool found = !created && loadBe32(desc + pool::kTotal) != 0 && poolDescriptorFault(desc, 2084) == nullptr;
  const bool built = poolBuiltIn(desc, created, "PDCP_STORAGEQ_POOL", 2084, poolCounts().pdcpStorage);
  if (!built) {
    // Every stored downlink SDU comes from it: without buffers each one would be refused.
    print("PDCP STORAGE POOL CREATION Failed: %u buffers of 2084 bytes\n", static_cast<unsigned>(poolCounts().pdcpStorage));
    return cannotServeWithout("PDCP_STQ_BPOOL_SHM");
  }
  if (!found && pdcpLevel2()) print("POOL CREATION SUCCESSFUL");
  pdcp_stQ_pool = desc;
  gPtrPdcpStqPoolShm = desc;
  fn_PdcpDbSockInit();
  pdcp_init_shm_C1_C2_buffpollfree();
  if (gptrrlc_sdu_buffpool_free == nullptr) return cannotServeWithout("RLC_SDU_POOL_FREE");
  pdcp_init_shm_C1_DlUL_Rlcrxbuffpollfree();
  if (CellcorePort* rings = cellcorePort(); rings != nullptr && !rings->setUpRings()) {
    return cannotServeWithout("the rings with cellcore (shmem_c0_c1, shmem_c1_c0)");
  }
  if (fn_pdcp_rlc_init_C1_C2_shm_v2() != 0) return cannotServeWithout("the queues with core 2 (DL_SDU_RQ_ALL_UES, UL_PDU_RQ_ALL_UES)");
  rlc_stat_initialize();
  fn_init_rlc_sdu_mempool();
  if (rlc_sdu_pool == nullptr) return cannotServeWithout("RLC_SDU_POOL");
  fn_init_rlc_pdu_mempool();
  if (rlc_pdu_pool == nullptr) return cannotServeWithout("RLC_PDU_POOL");
  reclaimEarlierQueues();
  installPdcpAsRlcUpper();
  return true;
}

void reclaimEarlierQueues() {
  // The arena outlives upcore: the bearers an earlier upcore held left their queues claimed,
  // and every new bearer on those UE indexes would be refused.
  const unsigned dl = dlReclaimAll();
  const unsigned ul = ulReclaimAll();
  if (dl + ul != 0) print("bearer queues of an earlier start given back: %u downlink, %u uplink\n", dl, ul);
}

// ---- claims and lookups ----

int fn_AllocateUeDbInfo(PdcpUeDbInfo*& out, std::uint16_t ueIndex, std::uint32_t& cause) {
  cause = kCauseOk;
  out = findRecord(
      gPdcpDb, ueIndex, 0, kPdcpMaxUes - 1, RecordKind::kUe, Access::kClaim, cause, ueInUse,
      [&] { print(" fn_AllocateUeDbInfo : RBID Out Of Range Call ID= %d\n", ueIndex); },
      [] { pdcpCount(kUeClaimInUse); });
  if (out == nullptr) return -1;
  out->ueIndex = ueIndex;
  if (pdcpLevel2()) {
    print(" fn_AllocateUeDbInfo: UE DB Allocated ueId = %d UE DB PTR = %p \n", ueIndex, static_cast<void*>(out));
  }
  return 0;
}

bool fn_isCallEstablished(std::uint16_t ueIndex) {
  if (ueIndex >= kPdcpMaxUes) {
    print(" RBID Out Of Range Call ID=  %d\n", ueIndex);
    return false;
  }
  return gPdcpDb[ueIndex].inUse;
}

int fn_GetPdcpUeDbInfo(PdcpUeDbInfo*& out, std::uint16_t ueIndex, std::uint32_t& cause, LimitedLines& lines) {
  std::uint32_t local = 0;
  out = findRecord(
      gPdcpDb, ueIndex, 0, kPdcpMaxUes - 1, RecordKind::kUe, Access::kLookup, local, ueInUse,
      [&] { lines.print("UE ID is not appropriate"); },
      [&] { lines.print("UE does not have been established: ueid: %d\n", ueIndex); });
  if (out == nullptr) cause = local;  // the UE lookup writes the cause only on failure
  return out != nullptr ? 0 : -1;
}

int fn_GetPdcpUeDbInfo(PdcpUeDbInfo*& out, std::uint16_t ueIndex, std::uint32_t& cause) {
  LimitedLines every;
  return fn_GetPdcpUeDbInfo(out, ueIndex, cause, every);
}

int fn_AllocatePdcpSrbInfo(PdcpSrbDbInfo*& out, PdcpUeDbInfo& ue, std::uint8_t rbId, std::uint32_t& cause) {
  cause = kCauseOk;
  out = findRecord(
      ue.srb, rbId, 1, 2, RecordKind::kBearer, Access::kClaim, cause, bearerInUse<PdcpSrbDbInfo>,
      [&] { print(" RBID Out Of Range Call ID= %d, RB ID =%d\n", ue.ueIndex, rbId); },
      [&] { print("Already Allocated CallId = %d, RB_ID = %d\n", ue.ueIndex, rbId); });
  if (out == nullptr) return -1;
  out->ueIndex = ue.ueIndex;
  out->rbId = rbId;
  if (pdcpLevel2()) print("SRB DB Allocated UeId= %d, RB_ID = %d\n", ue.ueIndex, rbId);
  return 0;
}

int fn_AllocatePdcpDrbInfo(PdcpDrbDbInfo*& out, PdcpUeDbInfo& ue, std::uint8_t rbId, std::uint32_t& cause) {
  cause = kCauseOk;
  out = findRecord(
      ue.drb, rbId, 1, 10, RecordKind::kBearer, Access::kClaim, cause, bearerInUse<PdcpDrbDbInfo>,
      [&] { print(" RBID Out Of Range Call ID= %d, RB ID = %d \n", ue.ueIndex, rbId); },
      [&] { print("Already Allocated CallId = %d, RB_ID = %d \n", ue.ueIndex, rbId); });
  if (out == nullptr) return -1;
  out->ueIndex = ue.ueIndex;
  out->rbId = rbId;
  if (pdcpLevel2()) print("DRB DB Allocated CallId = %d, RB_ID = %d DB PTR = %p \n", ue.ueIndex, rbId, static_cast<void*>(out));
  return 0;
}

int fn_GetPdcpSrbDbInfo(PdcpSrbDbInfo*& out, PdcpUeDbInfo& ue, std::uint8_t rbId, std::uint32_t& cause, LimitedLines& lines) {
  cause = kCauseOk;
  out = findRecord(
      ue.srb, rbId, 1, 2, RecordKind::kBearer, Access::kLookup, cause, bearerInUse<PdcpSrbDbInfo>,
      [&] { lines.print(" RBID Out Of Range Call ID= %d RB ID = %d \n", ue.ueIndex, rbId); },
      [&] { lines.print("NOT Established PDCP Entity Info!! RBID = %d UeId %d \n", rbId, ue.ueIndex); });
  return out != nullptr ? 0 : -1;
}

int fn_GetPdcpSrbDbInfo(PdcpSrbDbInfo*& out, PdcpUeDbInfo& ue, std::uint8_t rbId, std::uint32_t& cause) {
  LimitedLines every;
  return fn_GetPdcpSrbDbInfo(out, ue, rbId, cause, every);
}

int fn_GetPdcpDrbDbInfo(PdcpDrbDbInfo*& out, PdcpUeDbInfo& ue, std::uint8_t rbId, std::uint32_t& cause, LimitedLines& lines) {
  cause = kCauseOk;
  out = findRecord(
      ue.drb, rbId, 1, 10, RecordKind::kBearer, Access::kLookup, cause, bearerInUse<PdcpDrbDbInfo>,
      [&] { lines.print(" RBID Out Of Range Call ID= %d, RB ID = %d \n", ue.ueIndex, rbId); },
      [&] { lines.print("NOT Established PDCP Entity Info!! RBID = %d ueid %d \n", rbId, ue.ueIndex); });
  return out != nullptr ? 0 : -1;
}

int fn_GetPdcpDrbDbInfo(PdcpDrbDbInfo*& out, PdcpUeDbInfo& ue, std::uint8_t rbId, std::uint32_t& cause) {
  LimitedLines every;
  return fn_GetPdcpDrbDbInfo(out, ue, rbId, cause, every);
}

// ---- sequence numbers ----

void fn_increaseDlSeqNo(PdcpSnCounters& s) {
  if (++s.Next_PDCP_TX_SN > s.Maximum_PDCP_SN) {
    s.Next_PDCP_TX_SN = 0;
    if (++s.TX_HFN > s.maxHfn) s.TX_HFN = 0;
  }
}

void fn_increaseUlSeqNo(PdcpSnCounters& s, std::uint16_t receivedSn) {
  std::uint32_t next = std::uint32_t{receivedSn} + 1;
  if (next > s.Maximum_PDCP_SN) {
    s.Next_PDCP_RX_SN = 0;
    if (++s.RX_HFN > s.maxHfn) s.RX_HFN = 0;
  } else {
    s.Next_PDCP_RX_SN = static_cast<std::uint16_t>(next);
  }
}

void fn_makeRlcSdu5BitSn(std::uint16_t sn, std::uint8_t* out, std::uint16_t& len) {
  out[0] = static_cast<std::uint8_t>(sn % 32);
  len = 1;
}
void fn_makeRlcSdu7BitSn(std::uint16_t sn, std::uint8_t* out, std::uint16_t& len) {
  out[0] = static_cast<std::uint8_t>(0x80 | (sn & 0x7f));
  len = 1;
}
void fn_makeRlcSdu12BitSn(std::uint16_t sn, std::uint8_t* out, std::uint16_t& len) {
  out[0] = static_cast<std::uint8_t>(0x80 | ((sn >> 8) & 0x0f));
  out[1] = static_cast<std::uint8_t>(sn);
  len = 2;
}

void applySrbSnParameters(PdcpSrbDbInfo& srb) {
  srb.sn = PdcpSnCounters{};
  srb.sn.Maximum_PDCP_SN = 31;
  srb.sn.maxHfn = 0x7FFFFFF;
}

bool applySnParameters(PdcpDrbDbInfo& d, bool statusReportRequested) {
  // The sequence state restarts whatever the mode; the SN length and its limits only for the
  // modes of the table.
  d.sn.Next_PDCP_RX_SN = d.sn.Next_PDCP_TX_SN = 0;
  d.sn.RX_HFN = d.sn.TX_HFN = 0;
  bool sevenBit = d.rlcMode == 1 && d.snSizeCode == 0;
  bool twelveBit = (d.rlcMode == 1 && d.snSizeCode == 1) || d.rlcMode == 0;
  if (!sevenBit && !twelveBit) return false;
  d.sn.Maximum_PDCP_SN = sevenBit ? 127 : 4095;
  d.sn.maxHfn = sevenBit ? 0x1FFFFFF : 0xFFFFF;
  d.snLengthCode = sevenBit ? 1 : 2;
  d.statusReportRequired = sevenBit ? false : statusReportRequested;
  d.Last_Submitted_PDCP_RX_SN = d.sn.Maximum_PDCP_SN;
  d.lastSubmittedHfn = d.sn.maxHfn;
  return true;
}

// ---- ROHC ----

bool createRohc(PdcpDrbDbInfo& d) {
  freeRohc(d);
  d.compressor = rohc_alloc_compressor(d.rohcMaxCid, 0, 0, 0);
  if (d.compressor == nullptr) {
    print("cannot create the compressor");
    return false;
  }
  rohc_activate_profile(d.compressor, 0);
  const int switched[3][2] = {{0, 1}, {1, 2}, {3, 4}};  // switch index -> profile
  for (const auto& s : switched) {
    if (d.rohcProfiles[s[0]] != 0) rohc_activate_profile(d.compressor, s[1]);
  }
  rohc_c_set_large_cid(d.compressor, d.rohcMaxCid >= 16 ? 1 : 0);
  d.decompressor = rohc_alloc_decompressor(nullptr);
  if (d.decompressor == nullptr) {
    print("cannot create the decompressor");
    freeRohc(d);
    return false;
  }
  return true;
}

void freeRohc(PdcpDrbDbInfo& d) {
  if (d.compressor != nullptr) rohc_free_compressor(d.compressor);
  if (d.decompressor != nullptr) rohc_free_decompressor(d.decompressor);
  d.compressor = nullptr;
  d.decompressor = nullptr;
}

Crypto3gpp::Cipher cipherOf(const PdcpUeDbInfo& ue) {
  Crypto3gpp::Cipher c = Crypto3gpp::Cipher::Eea0;
  if (ue.cipheringConfigured && (ue.ciphering.algorithm == 1 || ue.ciphering.algorithm == 2)) {
    c = static_cast<Crypto3gpp::Cipher>(ue.ciphering.algorithm);
  }
  return c;
}

Crypto3gpp::Integrity integrityOf(const PdcpUeDbInfo& ue) {
  Crypto3gpp::Integrity i = Crypto3gpp::Integrity::Eia0;
  if (ue.integrityConfigured && (ue.integrity.algorithm == 1 || ue.integrity.algorithm == 2)) {
    i = static_cast<Crypto3gpp::Integrity>(ue.integrity.algorithm);
  }
  return i;
}

// ---- releases ----

void fn_ReleaseSrbResource(PdcpSrbDbInfo& srb) {
  pdcp_rel_srb_external_shm(srb);
  std::uint16_t ueIndex = srb.ueIndex;
  srb = PdcpSrbDbInfo{};
  srb.ueIndex = ueIndex;
}

void fn_ReleaseDrbResource(PdcpDrbDbInfo& d) {
  releaseWholeQueue(d.storage);
  pdcp_rel_drb_external_shm(d);
  releaseWholeQueue(d.stRlcRxQue);
  fn_RelQueSduPool(d);
  freeRohc(d);
  PdcpDrbDbInfo kept;
  kept.ueIndex = d.ueIndex;
  kept.rohcMaxCid = d.rohcMaxCid;
  std::memcpy(kept.rohcProfiles, d.rohcProfiles, sizeof kept.rohcProfiles);
  kept.snSizeCode = 1;
  kept.discardTimer = 0;
  d = kept;
}

namespace {
// The UE's PDCP record and bearers, under the UE's mutex (the caller holds it).
void releasePdcpUe(PdcpUeDbInfo& ue) {
  ue.ueIndex = 0;
  ue.inUse = false;
  ue.integrityConfigured = false;
  ue.ulIntegrityStarted = false;
  ue.cipheringConfigured = false;
  ue.eHoStatus = 0;
  explicit_bzero(&ue.integrity, sizeof ue.integrity);  // no key outlives its UE
  explicit_bzero(&ue.ciphering, sizeof ue.ciphering);
  for (auto& s : ue.srb) {
    if (s.inUse) fn_ReleaseSrbResource(s);
  }
  for (auto& d : ue.drb) {
    if (d.inUse) fn_ReleaseDrbResource(d);
  }
}
}  // namespace

void fn_ReleaseCallResource(std::uint16_t ueIndex) {
  if (ueIndex >= kPdcpMaxUes) return;
  UeLock hold(ueIndex);
  releasePdcpUe(gPdcpDb[ueIndex]);
  fn_RlcReleaseCall(ueIndex);
}

void fn_ReleasePdcpUeOnly(std::uint16_t ueIndex) {
  if (ueIndex >= kPdcpMaxUes) return;
  UeLock hold(ueIndex);
  releasePdcpUe(gPdcpDb[ueIndex]);
}

void fn_ReleaseRlcUeOnly(std::uint16_t ueIndex) {
  if (ueIndex >= kPdcpMaxUes) return;
  UeLock hold(ueIndex);
  fn_RlcReleaseCall(ueIndex);
}

}  // namespace upcore
