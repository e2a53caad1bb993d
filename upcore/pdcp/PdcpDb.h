#pragma once
// PDCP entity database of upcore (its own memory; plain records, state variables named as in
// TS 36.323 section 7.1) and the PDCP start-up.
//
// 64 UE records indexed by the UE index cellcore uses in every signal, each with SRB1, SRB2
// and DRB 1..10. Every procedure that creates, changes or releases a UE's records holds that
// UE's mutex (mutexLock, upcore/rlc/RlcDb.h).

#include <cstdint>

#include "application/stacks/cavium/cavium/stacksignals/StackSignals.h"
#include "platform/crypto/CryptoAlgorithm.h"
#include "platform/rohc/Rohc.h"
#include "upcore/main/Log.h"
#include "upcore/main/RecordTable.h"

namespace upcore {

inline constexpr unsigned kPdcpMaxUes = Cavium::kUserPlaneUeSlots;
inline constexpr std::uint32_t kNoHfn = 0xFFFFFFFFu;  // a stored SDU without SN yet
inline constexpr std::uint16_t kNoSn = 0xFFFF;

// Sequence state of one bearer.
struct PdcpSnCounters {
  std::uint16_t Next_PDCP_RX_SN = 0;  // next expected uplink SN
  std::uint16_t Next_PDCP_TX_SN = 0;  // next downlink SN
  std::uint32_t RX_HFN = 0;           // uplink HFN
  std::uint32_t TX_HFN = 0;           // downlink HFN
  std::uint16_t Maximum_PDCP_SN = 0;
  std::uint32_t maxHfn = 0;
};

// A queue of SDU nodes in PDCP_STORAGEQ_POOL buffers (node layout: upcore/pdcp/SduQueue.h).
struct PdcpSduQueue {
  unsigned char* head = nullptr;
  unsigned char* tail = nullptr;
  std::uint16_t count = 0;
};

struct IntegrityInfoS_ {
  std::uint32_t algorithm = 0;  // 0 EIA0, 1 128-EIA1, 2 128-EIA2
  std::uint8_t key[16] = {};    // RRC integrity key
};
struct CipheringInfoS_ {
  std::uint32_t algorithm = 0;  // 0 EEA0, 1 128-EEA1, 2 128-EEA2
  std::uint8_t rrcKey[16] = {};
  std::uint8_t upKey[16] = {};
};

struct PdcpSrbDbInfo {
  bool inUse = false;
  std::uint16_t ueIndex = 0;
  std::uint8_t rbId = 0;
  std::uint8_t rlcMode = 0;
  std::uint32_t discardTimer = 7;
  PdcpSnCounters sn;
  unsigned char* dlQueue = nullptr;
};

struct PdcpDrbDbInfo {
  bool inUse = false;
  std::uint16_t ueIndex = 0;
  std::uint8_t rbId = 0;
  std::uint8_t rlcMode = 0;         // 0 AM, 1 UM
  std::uint32_t snSizeCode = 1;     // 0 = 7-bit, 1 = 12-bit
  std::uint32_t discardTimer = 0;   // 0..6 = 50..1500 ms, 7 = infinity
  bool statusReportRequired = false;
  bool headerCompression = false;
  std::uint16_t rohcMaxCid = 0;
  std::uint8_t rohcProfiles[9] = {};  // 0x0001, 0x0002, 0x0003, 0x0004, 0x0006, 0x0101..0x0104
  std::uint16_t Last_Submitted_PDCP_RX_SN = 0;
  std::uint32_t lastSubmittedHfn = 0;
  PdcpSnCounters sn;
  std::uint32_t snLengthCode = 0;   // 1 = 7-bit, 2 = 12-bit
  PdcpSduQueue storage;             // downlink SDUs kept until confirmed
  PdcpSduQueue stRlcRxQue;          // uplink SDUs forwarded at handover, in COUNT order
  PdcpSduQueue held;                // downlink SDUs held while handover data is expected
  bool endMarkerPending = false;
  std::uint64_t endMarkerDueNs = 0;  // monotonic time the End Marker is overdue at (set at the resume; 0: none)
  bool ulForwarding = false;
  bool dlForwarding = false;
  // At a source whose forwarding switch came before the bearer's forwarding tunnel (the switch
  // and the tunnel's set-up come from two controllers): what the switch would have forwarded in
  // that direction is kept until the tunnel is set up, then forwarded (pdcpForwardingTunnelInd).
  bool dlForwardAwaitsTunnel = false;
  bool ulForwardAwaitsTunnel = false;
  // At a handover target, from its set-up until the source's SN status for this bearer comes
  // (its downlink numbering then known). Resumed without it, the target numbers after the SDUs
  // it sent, never reusing an SN, and a forwarded SDU that comes later is numbered as a new one.
  bool awaitsSnStatus = false;
  std::uint16_t qci = 0;
  unsigned char* dlQueue = nullptr;
  rohc_comp* compressor = nullptr;
  rohc_decomp* decompressor = nullptr;
  std::int32_t receivedFms = -1;   // FMS of a received status report the main task has yet to apply
};

struct PdcpUeDbInfo {
  bool inUse = false;
  std::uint16_t ueIndex = 0;
  bool integrityConfigured = false;
  IntegrityInfoS_ integrity;
  // Uplink SRB integrity started: set by the first uplink SRB PDU whose MAC-I verifies with the
  // keys installed (the SecurityModeComplete), or by a handover set-up (the UE arrives with
  // security active); cleared when new integrity keys are installed. Until it is set, a PDU
  // that fails verification but is an unprotected SecurityModeFailure is delivered.
  bool ulIntegrityStarted = false;
  bool cipheringConfigured = false;
  CipheringInfoS_ ciphering;
  PdcpSrbDbInfo srb[2];
  PdcpDrbDbInfo drb[10];
  std::uint32_t eHoStatus = 0;  // 0 normal, 1 SN status reported, 2 forwarding, 3 target waiting
};

extern PdcpUeDbInfo* pstShmPdcp;
extern bool gStoreAlways;  // AM DRB downlink SDUs always stay stored after sending

// Start-up, once: pools, RLC and PDCP databases, shared queues (the rings with cellcore through
// the installed cellcore port), statistics (see pdcp_main). False when a shared block upcore
// cannot serve without (the storage pool, the buffer-return list, a ring, the queues towards
// core 2, the SDU and PDU pools) could not be found or made: the line "upcore cannot serve
// without <block>: start ended" follows the block's own, and the steps after it are not taken.
bool pdcp_main();
// The database part of the start-up: clears the records, fills the ROHC CRC tables, clears
// the statistics and writes the row ids.
void fn_PdcpDBInit();
// The databases of both sides: the RLC receive side's (with the UE mutexes), then PDCP's.
void fn_PdcpDbSockInit();
// The block of PDCP_STQ_BPOOL_SHM as pdcp_main found or made it (also in pdcp_stQ_pool).
extern unsigned char* gPtrPdcpStqPoolShm;
void fn_init_rlc_sdu_mempool();
void fn_init_rlc_pdu_mempool();
// The part of the start-up after the pools: every downlink and uplink queue of the shared
// blocks emptied and its in-use mark cleared (dlReclaimAll, ulReclaimAll), with a line when
// an earlier start had left any claimed.
void reclaimEarlierQueues();

// Claims and lookups (cause per upcore/main/RecordTable.h). 0 / -1.
int fn_AllocateUeDbInfo(PdcpUeDbInfo*& out, std::uint16_t ueIndex, std::uint32_t& cause);
bool fn_isCallEstablished(std::uint16_t ueIndex);
int fn_GetPdcpUeDbInfo(PdcpUeDbInfo*& out, std::uint16_t ueIndex, std::uint32_t& cause);
int fn_AllocatePdcpSrbInfo(PdcpSrbDbInfo*& out, PdcpUeDbInfo& ue, std::uint8_t rbId, std::uint32_t& cause);
int fn_AllocatePdcpDrbInfo(PdcpDrbDbInfo*& out, PdcpUeDbInfo& ue, std::uint8_t rbId, std::uint32_t& cause);
int fn_GetPdcpSrbDbInfo(PdcpSrbDbInfo*& out, PdcpUeDbInfo& ue, std::uint8_t rbId, std::uint32_t& cause);
int fn_GetPdcpDrbDbInfo(PdcpDrbDbInfo*& out, PdcpUeDbInfo& ue, std::uint8_t rbId, std::uint32_t& cause);
// The same lookups with their failure line among the event's `lines` (the data paths, where a
// UE's PDUs or a peer's datagrams decide how often they fail).
int fn_GetPdcpUeDbInfo(PdcpUeDbInfo*& out, std::uint16_t ueIndex, std::uint32_t& cause, LimitedLines& lines);
int fn_GetPdcpSrbDbInfo(PdcpSrbDbInfo*& out, PdcpUeDbInfo& ue, std::uint8_t rbId, std::uint32_t& cause, LimitedLines& lines);
int fn_GetPdcpDrbDbInfo(PdcpDrbDbInfo*& out, PdcpUeDbInfo& ue, std::uint8_t rbId, std::uint32_t& cause, LimitedLines& lines);

// Releases (the SRB/DRB ones under the UE's mutex; fn_ReleaseCallResource takes it).
void fn_ReleaseSrbResource(PdcpSrbDbInfo& srb);
void fn_ReleaseDrbResource(PdcpDrbDbInfo& drb);
void fn_ReleaseCallResource(std::uint16_t ueIndex);
// One half of it, for a request that set up only that half (the other belongs to another UE).
void fn_ReleasePdcpUeOnly(std::uint16_t ueIndex);
void fn_ReleaseRlcUeOnly(std::uint16_t ueIndex);

// Sequence numbers.
void fn_increaseDlSeqNo(PdcpSnCounters& sn);
void fn_increaseUlSeqNo(PdcpSnCounters& sn, std::uint16_t receivedSn);
void fn_makeRlcSdu5BitSn(std::uint16_t sn, std::uint8_t* out, std::uint16_t& headerLength);
void fn_makeRlcSdu7BitSn(std::uint16_t sn, std::uint8_t* out, std::uint16_t& headerLength);
void fn_makeRlcSdu12BitSn(std::uint16_t sn, std::uint8_t* out, std::uint16_t& headerLength);

// SN parameters of a bearer kind (the table every set-up, reconfiguration and handover
// set-up applies): SRB, or a DRB by RLC mode and SN-size code. The next SNs and HFNs become 0
// in every case; false (SN length and limits unchanged) for a DRB with another mode or code.
bool applySnParameters(PdcpDrbDbInfo& drb, bool statusReportRequested);
void applySrbSnParameters(PdcpSrbDbInfo& srb);

// Creates the ROHC instances of a DRB (profile 0 always, 1/2/4 as switched; large CIDs from
// MAX_CID 16). False, with both freed, when either cannot be created.
bool createRohc(PdcpDrbDbInfo& drb);
void freeRohc(PdcpDrbDbInfo& drb);

// The algorithm choices of a UE (the words were checked when they were installed).
Crypto3gpp::Cipher cipherOf(const PdcpUeDbInfo& ue);
Crypto3gpp::Integrity integrityOf(const PdcpUeDbInfo& ue);

}  // namespace upcore
