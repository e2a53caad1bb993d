#include "upcore/gtpu/Gtpu.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/rootpath/RootPath.h"
#include "platform/octeon/BigEndian.h"
#include "upcore/gtpu/Tunnels.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/Stats.h"
#include "upcore/pdcp/PdcpEntries.h"

extern char** environ;

namespace upcore {

int gs32GtpUdpSockFd = -1;
std::atomic<int> gs32GtpEchoOnOff{0};

namespace {

using octeon::loadBe16;
using octeon::loadBe32;
using octeon::storeBe16;
using octeon::storeBe32;

// Header flags and message types.
inline constexpr std::uint8_t kFlagE = 0x04, kFlagS = 0x02, kFlagPN = 0x01;
inline constexpr std::uint8_t kEchoRequest = 1, kEchoResponse = 2, kErrorIndication = 26, kSupportedExtHeaders = 31,
                              kEndMarker = 254, kGpdu = 255;
inline constexpr std::uint8_t kIeRecovery = 14, kIeTeidDataI = 16, kIePeerAddress = 133, kIeExtHeaderList = 141;
inline constexpr std::uint8_t kExtPdcpPduNumber = 0xC0;
// Room of the send buffers: the largest SDU PDCP keeps (2,050 bytes) after a header with the
// PDCP PDU Number extension.
inline constexpr std::size_t kMaxSendSdu = 2050;
inline constexpr std::size_t kSendBufBytes = 16 + kMaxSendSdu;

GtpuCounters gCounters;
ForwardedDataSink gFwdSink = nullptr;
OwnAddressSource gOwnAddress = nullptr;
std::atomic<int> gAnswerBudget{kAnswersPerTick};
std::uint8_t BpoolDLPDCPThreshold = 0;

RateLimit gDropLines{16};

void count(std::atomic<std::uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

// The two counts every G-PDU of a receive batch adds, held in plain words while this thread's
// gtp_receiveDownlinkBatch handles the batch and added to gCounters once it ends.
struct BatchGpduCounts {
  std::uint64_t received = 0;
  std::uint64_t dlToPdcp = 0;
};
thread_local BatchGpduCounts* tBatchGpdus = nullptr;

void countReceived() {
  if (tBatchGpdus != nullptr)
    ++tBatchGpdus->received;
  else
    count(gCounters.received);
}
void countDlToPdcp() {
  if (tBatchGpdus != nullptr)
    ++tBatchGpdus->dlToPdcp;
  else
    count(gCounters.dlToPdcp);
}

// Opens the batch's counts (statistics blocks and gCounters) for its lifetime; the shared
// counters hold all of them once it closes.
class ReceiveBatchCounts {
 public:
  ReceiveBatchCounts() { tBatchGpdus = &gpdus_; }
  ~ReceiveBatchCounts() {
    tBatchGpdus = nullptr;
    if (gpdus_.received != 0) gCounters.received.fetch_add(gpdus_.received, std::memory_order_relaxed);
    if (gpdus_.dlToPdcp != 0) gCounters.dlToPdcp.fetch_add(gpdus_.dlToPdcp, std::memory_order_relaxed);
  }
  ReceiveBatchCounts(const ReceiveBatchCounts&) = delete;
  ReceiveBatchCounts& operator=(const ReceiveBatchCounts&) = delete;

 private:
  StatsBatch blocks_;
  BatchGpduCounts gpdus_;
};

// A checked datagram: where the payload starts and what the extension chain said.
struct Parsed {
  std::uint8_t flags = 0, type = 0;
  std::uint32_t teid = 0;
  std::uint16_t seq = 0;
  std::size_t payloadAt = 0;  // after the header and every extension header
  bool hasSn = false;
  std::uint16_t sn = 0;
};

// The input checks: 8 bytes at least, version 1 and PT 1, a length field of datagram - 8, the
// optional part present when E, S or PN is set, every extension header inside the datagram
// with a length of at least one unit. False when any fails.
bool parseHeader(const std::uint8_t* d, std::size_t n, Parsed& p) {
  if (n < 8) return false;
  p.flags = d[0];
  if ((p.flags >> 5) != 1 || (p.flags & 0x10) == 0) return false;
  if (loadBe16(d + 2) != n - 8) return false;
  p.type = d[1];
  p.teid = loadBe32(d + 4);
  p.payloadAt = 8;
  if ((p.flags & (kFlagE | kFlagS | kFlagPN)) == 0) return true;
  if (n < 12) return false;
  p.seq = loadBe16(d + 8);
  p.payloadAt = 12;
  if ((p.flags & kFlagE) == 0) return true;
  std::uint8_t next = d[11];
  std::size_t at = 12;
  while (next != 0) {
    if (at >= n) return false;
    std::size_t bytes = 4u * d[at];
    if (bytes == 0 || at + bytes > n) return false;
    if (next == kExtPdcpPduNumber && bytes == 4) {
      p.hasSn = true;
      p.sn = loadBe16(d + at + 1);
    }
    next = d[at + bytes - 1];
    at += bytes;
  }
  p.payloadAt = at;
  return true;
}

// The first eight bytes of a GTP-U header: version 1 and protocol type 1 with the E, S and PN
// flags, the message type, the length field (the bytes after these eight) and the TEID.
std::size_t gtp_fill_gtp_header(std::uint8_t* b, bool e, bool s, bool pn, std::uint8_t type, std::size_t length,
                                std::uint32_t teid) {
  b[0] = static_cast<std::uint8_t>(0x30 | (e ? 0x04 : 0) | (s ? 0x02 : 0) | (pn ? 0x01 : 0));
  b[1] = type;
  storeBe16(b + 2, static_cast<std::uint16_t>(length));
  storeBe32(b + 4, teid);
  return 8;
}

bool sendDatagram(const sockaddr_in& to, const std::uint8_t* b, std::size_t n, const char* failLine) {
  ssize_t r = ::sendto(gs32GtpUdpSockFd, b, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (r == static_cast<ssize_t>(n)) return true;
  gCounters.sendFailures.fetch_add(1, std::memory_order_relaxed);
  printLimited(gDropLines, "%s", failLine);
  return false;
}

// One answer that outside input provoked, within the tick's budget.
bool takeAnswer() {
  int left = gAnswerBudget.load(std::memory_order_relaxed);
  while (left > 0) {
    if (gAnswerBudget.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
  }
  gCounters.answersLimited.fetch_add(1, std::memory_order_relaxed);
  return false;
}

std::uint32_t boundAddress() {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (gs32GtpUdpSockFd < 0 || ::getsockname(gs32GtpUdpSockFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohl(a.sin_addr.s_addr);
}

void sendEchoResponse(const sockaddr_in& to, std::uint16_t seq) {
  std::uint8_t b[14] = {};
  gtp_fill_gtp_header(b, false, true, false, kEchoResponse, sizeof b - 8, 0);
  storeBe16(b + 8, seq);
  b[12] = kIeRecovery;
  b[13] = 0;
  sendDatagram(to, b, sizeof b, " Failure UDP sendto : GTP_ECHO_RESPONSE ");
}

void sendErrorIndication(std::uint32_t peer, std::uint32_t teid) {
  std::uint8_t b[20] = {};
  gtp_fill_gtp_header(b, false, false, false, kErrorIndication, sizeof b - 8, 0);
  b[8] = kIeTeidDataI;
  storeBe32(b + 9, teid);
  b[13] = kIePeerAddress;
  storeBe16(b + 14, 4);
  storeBe32(b + 16, gtpOwnAddress());
  sendDatagram(peerAddress(peer, gtpuUdpPort()), b, sizeof b, " Failure UDP sendto : GTP_ERROR_IND ");
}

// Supported Extension Headers Notification: the header with sequence fields, IE 141 listing
// the PDCP PDU Number extension; the length field covers exactly what is sent.
void sendSupportedExtHeaders(std::uint32_t peer) {
  std::uint8_t b[15] = {};
  gtp_fill_gtp_header(b, false, true, false, kSupportedExtHeaders, sizeof b - 8, 0);
  b[12] = kIeExtHeaderList;
  b[13] = 1;
  b[14] = kExtPdcpPduNumber;
  if (sendDatagram(peerAddress(peer, gtpuUdpPort()), b, sizeof b, " Failure UDP sendto : GTP_EX_HEAD_NTY ") &&
      gtpuLogLevel.load() != 0)
    print(" UDP sendto : GTP_EX_HEAD_NTY ");
}

void postIndication(std::uint16_t sig, std::uint16_t ue, std::uint32_t enbTeid) {
  std::uint8_t b[6];
  storeBe16(b, ue);
  storeBe32(b + 2, enbTeid);
  postToCellcore(sig, b, sizeof b);
}

// The pools a downlink G-PDU needs: at least 49 free buffers in the PDCP storage-queue pool and
// in RLC_SDU_POOL (the buffers kept for the next PDUs counted as free); a missing pool passes.
bool DLbpool() {
  auto enough = [](const unsigned char* pool, std::uint32_t kept) { return pool == nullptr || poolFreeCount(pool) + kept >= 49; };
  return enough(pdcp_stQ_pool, 0) && enough(rlc_sdu_pool, dlSduBuffersKept());
}

// Pool check of the downlink hand-over: every 16th G-PDU while the pools are healthy, every
// G-PDU while they are short.
bool dlPoolsHealthy() {
  std::uint8_t n = ++BpoolDLPDCPThreshold;
  if (n >= 1 && n <= 15) return true;
  if (DLbpool()) {
    BpoolDLPDCPThreshold = 0;
    return true;
  }
  BpoolDLPDCPThreshold = 16;  // stays out of 1..15 until a check passes
  return false;
}

// A G-PDU's payload to PDCP; `pooled` as in handleDatagram. True when PDCP queued `pooled`.
bool gtp_dl_tpdu_handler(const GtpInfo& tunnel, const std::uint8_t* payload, std::size_t n, unsigned char* pooled) {
  if (!dlPoolsHealthy()) {
    pdcpCount(kDlNoBufferDrop);
    gCounters.poolShort.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  countDlToPdcp();
  const SduKey key = pdcpDataIndKey(tunnel.u16UeId, tunnel.u8RbId, static_cast<std::uint16_t>(n));
  if (pooled != nullptr) return gtp_send_dl_pool_buffer_to_pdcp(key, pooled);
  gtp_send_dl_data_to_pdcp(key, payload);
  return false;
}

void gtp_fwd_tpdu_handler(const GtpFwdInfo& f, const Parsed& p, const std::uint8_t* payload, std::size_t n, bool dl) {
  if (gFwdSink == nullptr || n > 0xFFFF) {
    gCounters.noTunnel.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  gCounters.fwdToPdcp.fetch_add(1, std::memory_order_relaxed);
  gFwdSink(dl, fwdDescriptor(f.u16UeId, f.u8RbId, p.hasSn, p.hasSn ? p.sn : 0, static_cast<std::uint16_t>(n)), payload);
}

// The forwarding tunnel with `teid` among the peer entries of `sender`; enb/slot out. A peer eNB
// feeds only the tunnels that name it. At a handover target one node forwards both directions
// of a bearer: the source eNB, which the data session control names as the tunnel's peer, so
// the slot lies in the block of its entry; or the SGW of an indirect forwarding, whose G-PDUs
// findForwardingViaSgw takes. A bearer's DL and UL peers differ only at a source (the target's
// two forwarding endpoints), where no forwarded data arrives.
bool findForwardingOfSender(std::uint32_t sender, std::uint32_t teid, int& enb, int& slot, bool& dl) {
  for (enb = 0; enb < kMaxPeerEnb; ++enb) {
    if (!enbHasAddress(gstENbInfo[enb], sender)) continue;
    bool ul = false;
    slot = gtp_fwd_find_target_teid(enb, teid, dl, ul);
    if (slot >= 0) return true;
  }
  return false;
}

// The forwarding tunnel with `teid` over the used peer entries whose data SGW entry `sgw` may
// forward: the target's forwarding endpoints carry the eNB's own address, so during an S1
// handover's indirect forwarding the tunnel's real peer is the SGW that holds the S1-U tunnel
// of the same UE and bearer. A tunnel whose peer entry has the sender's address is accepted too.
// Any other SGW is a stranger to the tunnel. enb/slot out.
bool findForwardingViaSgw(int sgw, std::uint32_t sender, std::uint32_t teid, int& enb, int& slot, bool& dl) {
  for (enb = 0; enb < kMaxPeerEnb; ++enb) {
    if (gstENbInfo[enb].used != 1) continue;
    bool ul = false;
    slot = gtp_fwd_find_target_teid(enb, teid, dl, ul);
    if (slot < 0) continue;
    const GtpFwdInfo& f = gstGtpFwdInfo[enb][slot];
    if (gtp_sgw_serves_bearer(sgw, f.u16UeId, f.u8RbId) || enbHasAddress(gstENbInfo[enb], sender)) return true;
  }
  return false;
}

void handleErrorIndication(int sgw, const Parsed& p, const std::uint8_t* d, std::size_t n) {
  if (n < p.payloadAt + 5 || d[p.payloadAt] != kIeTeidDataI) {
    gCounters.malformed.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  std::uint32_t sgwTeid = loadBe32(d + p.payloadAt + 1);
  int slot = gtp_find_teid_index_with_sgw_teid(sgw, sgwTeid);
  if (slot < 0) {
    gCounters.noTunnel.fetch_add(1, std::memory_order_relaxed);
    printLimited(gDropLines, "gtp_udp_data_recv_handler :  GTP_ERROR_IND recv, cannot find the mapped sGwTeid %d \n ",
                 static_cast<int>(sgwTeid));
    return;
  }
  if (takeAnswer()) gtp_send_error_indication_to_rrc(sgw, slot);
}

void handleEndMarkerFromSgw(int sgw, std::uint32_t sender, const Parsed& p) {
  // The end of an S1 handover's indirect forwarding at the target: the SGW that forwarded the
  // data ends it on the same forwarding TEID (as findForwardingViaSgw accepts its G-PDUs).
  int fwdEnb = 0, fwdSlot = 0;
  bool dl = false;
  if (findForwardingViaSgw(sgw, sender, p.teid, fwdEnb, fwdSlot, dl)) {
    const GtpFwdInfo& f = gstGtpFwdInfo[fwdEnb][fwdSlot];
    if (gtpuLogLevel.load() != 0)
      print("gtp_udp_data_recv_handler: S1 HO [EndMarker] :UeId [%d], FwdTeid[%x]\n", f.u16UeId, p.teid);
    gtp_send_end_marker_ind_to_pdcp(f.u16UeId, f.u8RbId);
    return;
  }
  int slot = gtp_find_teid(sgw, p.teid);
  if (slot < 0) {
    gCounters.noTunnel.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const GtpInfo& g = gstGtpInfo[sgw][slot];
  if (gtpuLogLevel.load() != 0) print("gtp_udp_data_rev_handler[EndMarker from SGW] Teid=[%d]\n", static_cast<int>(p.teid));
  bool anyPeer = false;
  for (int enb = 0; enb < kMaxPeerEnb; ++enb) {
    if (gstENbInfo[enb].used == 0) continue;
    anyPeer = true;
    int f = gtp_fwd_find_teid(enb, g.u16UeId, g.u8RabIndex);
    if (f < 0) continue;
    const GtpFwdInfo& fw = gstGtpFwdInfo[enb][f];
    if (gtpuLogLevel.load() != 0)
      print("gtp_udp_data_recv_handler[EndMarker from SGW] :UeId [%d], eNbTeid[%x]\n", g.u16UeId, g.u32ENbTeid);
    if (fw.bDlFwdInfo == 0) return;
    std::uint8_t b[8];
    gtp_fill_gtp_header(b, false, false, false, kEndMarker, sizeof b - 8, fw.u32DlFwdTeid);
    sendDatagram(peerAddress(fw.u32DlPeerAddr, gtpuUdpPort()), b, sizeof b, " Failure UDP sendto : GTP_END_MARKER ");
    return;
  }
  if (anyPeer)
    printLimited(gDropLines,
                 "gtp_udp_data_recv_handler[EndMarker from SGW] : sgwindex %d, teidindex %d is not configured in EnbInfo or FwdInfo\n",
                 sgw, slot);
  else
    printLimited(gDropLines, "gtp_udp_data_recv_handler[EndMarker from SGW] : sgwipaddress 0x%x, teid[%d] EnbIndex is not confiigured \n",
                 gstSGwInfo[sgw].u32SGwIpAddr, static_cast<int>(p.teid));
}

// A G-PDU from SGW entry `sgw`: its `length` payload bytes at `payload`. True when PDCP queued
// `pooled` (see handleDatagram).
bool handleGpduFromSgw(int sgw, std::uint32_t sender, const Parsed& p, const std::uint8_t* payload, std::size_t length,
                       unsigned char* pooled) {
  int enb = 0, slot = 0;
  bool dl = false;
  if (findForwardingViaSgw(sgw, sender, p.teid, enb, slot, dl)) {
    const GtpFwdInfo& f = gstGtpFwdInfo[enb][slot];
    if (gtpuLogLevel.load() != 0)
      print("gtp_udp_data_recv_handler: S1 HO [Fwd Data] :UeId [%d], FwdTeid[%x]\n", f.u16UeId, p.teid);
    gtp_fwd_tpdu_handler(f, p, payload, length, dl);
    return false;
  }
  slot = gtp_find_teid(sgw, p.teid);
  if (slot < 0) {
    gCounters.noTunnel.fetch_add(1, std::memory_order_relaxed);
    if (takeAnswer()) sendErrorIndication(sender, p.teid);
    return false;
  }
  const GtpInfo& g = gstGtpInfo[sgw][slot];
  if ((p.flags & kFlagE) != 0) {
    count(gCounters.unsupported);
    printLimited(gDropLines, "gtp_udp_data_recv_handler : GTPHeader->E is set true ");
    if (takeAnswer()) sendSupportedExtHeaders(sender);
    return false;
  }
  if ((p.flags & kFlagPN) != 0) {
    count(gCounters.unsupported);
    if (gtpuLogLevel.load() != 0) print("gtp_udp_data_recv_handler : GTPHeader->PN is set true, not supported ");
    return false;
  }
  if (g.bInSeqDelivery == 1) {
    count(gCounters.unsupported);
    if (gtpuLogLevel.load() != 0) print("In sequence delivery is not supported in phase1 ");
    return false;
  }
  return gtp_dl_tpdu_handler(g, payload, length, pooled);
}

// An End Marker or G-PDU from a peer eNB; a G-PDU's `length` payload bytes at `payload`.
void handleFromEnb(std::uint32_t sender, const Parsed& p, const std::uint8_t* payload, std::size_t length) {
  int enb = 0, slot = 0;
  bool dl = false;
  bool found = findForwardingOfSender(sender, p.teid, enb, slot, dl);
  if (!found) gCounters.noTunnel.fetch_add(1, std::memory_order_relaxed);
  if (p.type == kEndMarker) {
    if (found)
      gtp_send_end_marker_ind_to_pdcp(gstGtpFwdInfo[enb][slot].u16UeId, gstGtpFwdInfo[enb][slot].u8RbId);
    else
      printLimited(gDropLines,
                   "gtp_udp_data_recv_handler[EndMarker from ENB] : enbindex %d, fwdteidindex %d is not configured in EnbInfo "
                   "or FwdInfo\n",
                   kMaxPeerEnb, -1);
    return;
  }
  if (!found) {
    printLimited(gDropLines, "gtp_udp_data_recv_handler[Fwd Data] : sgwipaddress 0x%x, teid[%d] FwdTeidIndex is not confiigured \n",
                 sender, static_cast<int>(p.teid));
    return;
  }
  const GtpFwdInfo& f = gstGtpFwdInfo[enb][slot];
  if (gtpuLogLevel.load() != 0) print("gtp_udp_data_recv_handler[Fwd Data] :UeId [%d], eNbTeid[%x]\n", f.u16UeId, p.teid);
  gtp_fwd_tpdu_handler(f, p, payload, length, dl);
}

// Forwarding send at the source, either direction.
void sendForwarded(bool dl, SduKey key, const std::uint8_t* sdu) {
  const std::uint16_t ue = key.ue, sn = key.sn, n = key.length;
  const std::uint8_t rb = key.rbId;
  const bool hasSn = key.hasSn && sn != 0xFFFF;
  const char* who = dl ? "gtp_dl_fwd_data_handler" : "gtp_ul_fwd_data_handler";
  sockaddr_in to{};
  std::uint32_t teid = 0;
  {
    std::lock_guard<std::mutex> hold(gTunnelLock);
    int enb = 0, slot = 0;
    if (gtp_find_gtpfwdinfo_with_ueid(ue, rb, enb, slot) != 0) {
      printLimited(gDropLines, "%s : cannot find the mapped teid for ueid %d \n", who, ue);
      return;
    }
    const GtpFwdInfo& f = gstGtpFwdInfo[enb][slot];
    if ((dl ? f.bDlFwdInfo : f.bUlFwdInfo) == 0) {
      printLimited(gDropLines, "%s : enbindex=%d, fwdteidindex=%d \n", who, enb, slot);
      printLimited(gDropLines, dl ? "%s : pstGtpFwdInfo->bDlFwdInfo=%d, pstGtpFwdInfo->u8RbId=%d, stPdcpDataFwd.u8RbId=%d \n"
                                  : "%s : pstGtpFwdInfo->bUlFwdInfo=%d, pstGtpFwdInfo->u8RbId=%d, stPdcpDataFwd.u8RbId=%d \n",
                   who, dl ? f.bDlFwdInfo : f.bUlFwdInfo, f.u8RbId, rb);
      return;
    }
    teid = dl ? f.u32DlFwdTeid : f.u32UlFwdTeid;
    // The entry's port, the direction's own peer: the slot of a bearer whose peers differ lies
    // in the UL peer's entry.
    to = gstENbInfo[enb].stPeerAddr;
    to.sin_addr.s_addr = htonl(dl ? f.u32DlPeerAddr : f.u32UlPeerAddr);
  }
  if (n > kMaxSendSdu) {
    printLimited(gDropLines, "%s : SDU of %d bytes exceeds the send buffer, not forwarded\n", who, n);
    return;
  }
  std::uint8_t b[kSendBufBytes];
  std::size_t head = hasSn ? 16 : 8;
  gtp_fill_gtp_header(b, hasSn, false, false, kGpdu, head + n - 8, teid);
  if (hasSn) {
    storeBe16(b + 8, 0);
    b[10] = 0;
    b[11] = kExtPdcpPduNumber;
    b[12] = 1;
    storeBe16(b + 13, sn);
    b[15] = 0;
  }
  std::memcpy(b + head, sdu, n);
  const char* fail = hasSn ? (dl ? "Failure UDP sendto : GTP_FWD_DATA_WITH_SN (DL) " : "Failure UDP sendto : GTP_FWD_DATA_WITH_SN (UL) ")
                           : (dl ? "Failure UDP sendto : GTP_FWD_DATA_WITHOUT_SN (DL) "
                                 : "Failure UDP sendto : GTP_FWD_DATA_WITHOUT_SN (UL) ");
  if (sendDatagram(to, b, head + n, fail)) gCounters.fwdSent.fetch_add(1, std::memory_order_relaxed);
}

class EndpointPort : public GtpuPort {
 public:
  void ulSend(SduKey key, const std::uint8_t* sdu) override { fn_SendPdcp2GtpData(key, sdu); }
  void forwardDl(SduKey key, const std::uint8_t* sdu) override { gtp_send_dl_fwd_data_handler(key, sdu); }
  void forwardUl(SduKey key, const std::uint8_t* sdu) override { gtp_send_ul_fwd_data_handler(key, sdu); }
  bool hasForwardingTunnel(std::uint16_t ue, std::uint8_t rbId, bool dl) override {
    std::lock_guard<std::mutex> hold(gTunnelLock);
    int enb = 0, slot = 0;
    if (gtp_find_gtpfwdinfo_with_ueid(ue, rbId, enb, slot) != 0) return false;
    const GtpFwdInfo& f = gstGtpFwdInfo[enb][slot];
    return (dl ? f.bDlFwdInfo : f.bUlFwdInfo) != 0;
  }
};

// Decimal port text: 1..65535, else nothing.
std::optional<std::uint16_t> parsePort(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < 1 || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

// Boot-environment values are read whole and then checked (an address of 15 characters or a
// five-digit port must not be cut into another valid value).
inline constexpr std::size_t kEnvValueChars = 64;

// A boot-environment value is used only when it starts with neither NUL nor '0'.
std::optional<std::string> usableEnv(const char* name, std::size_t maxChars) {
  auto v = readBootEnv(name, maxChars);
  if (!v || v->empty() || (*v)[0] == '0') return std::nullopt;
  return v;
}

}  // namespace

GtpuCounters& gtpuCounters() { return gCounters; }

void resetGtpuCounters() {
  for (auto* c : {&gCounters.received, &gCounters.malformed, &gCounters.unknownPeer, &gCounters.noTunnel, &gCounters.empty,
                  &gCounters.unknownType, &gCounters.echoWithoutSequence, &gCounters.notFromSgw, &gCounters.unsupported,
                  &gCounters.answersLimited, &gCounters.poolShort, &gCounters.dlToPdcp, &gCounters.fwdToPdcp,
                  &gCounters.ulSent, &gCounters.fwdSent, &gCounters.sendFailures})
    c->store(0);
  gAnswerBudget.store(kAnswersPerTick);
  BpoolDLPDCPThreshold = 0;
}

std::optional<std::string> readBootEnv(const char* name, std::size_t maxChars) {
  std::string path = GBL::rootPath("/bin/fprintenv");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string n(name), r("-r");
  char* argv[] = {path.data(), n.data(), r.data(), nullptr};
  // upcore blocks its stop signals for the whole process (its main thread waits for them):
  // the tool starts with none blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &fa, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[256];
    while (true) {
      ssize_t got = ::read(fds[0], buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      if (out.size() < 4096) out.append(buf, static_cast<std::size_t>(got));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(fds[0]);
  if (rc != 0) return std::nullopt;
  std::size_t end = out.find_first_of("\r\n");
  if (end != std::string::npos) out.resize(end);
  if (out.size() > maxChars) out.resize(maxChars);
  return out;
}

namespace {

// The inode of the UDP socket bound to `port` on `address` or on a wildcard address (either
// family), from the kernel's tables; 0 when none is listed.
unsigned long udpSocketInode(std::uint32_t address, std::uint16_t port) {
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::FILE* f = std::fopen(table, "re");
    if (f == nullptr) continue;
    char line[512];
    unsigned long found = 0;
    while (found == 0 && std::fgets(line, sizeof line, f) != nullptr) {
      char local[64] = {};
      unsigned localPort = 0;
      unsigned long inode = 0;
      // "  sl  local_address rem_address   st tx_queue:rx_queue tr:tm->when retrnsmt   uid  timeout inode"
      if (std::sscanf(line, " %*u: %63[0-9A-Fa-f]:%x %*s %*s %*s %*s %*s %*s %*s %lu", local, &localPort, &inode) != 3 ||
          localPort != port) {
        continue;
      }
      const bool wildcard = std::strspn(local, "0") == std::strlen(local);
      // IPv4 addresses are listed as the 32-bit word in the machine's byte order.
      char own[9];
      std::snprintf(own, sizeof own, "%08X", static_cast<unsigned>(htonl(address)));
      if (wildcard || address == INADDR_ANY || std::strcmp(local, own) == 0) found = inode;
    }
    std::fclose(f);
    if (found != 0) return found;
  }
  return 0;
}

// "pid 1234 (name)" of the process that holds the socket with `inode` open; empty when no
// process this one can see holds it.
std::string socketHolder(unsigned long inode) {
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return "";
  while (dirent* p = ::readdir(proc.get())) {
    if (std::strspn(p->d_name, "0123456789") != std::strlen(p->d_name)) continue;
    const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
    std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir(fdDir.c_str()), ::closedir);
    if (!fds) continue;
    while (dirent* d = ::readdir(fds.get())) {
      char target[64];
      ssize_t n = ::readlinkat(::dirfd(fds.get()), d->d_name, target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      if (wanted != target) continue;
      std::string name;
      if (std::FILE* comm = std::fopen((std::string("/proc/") + p->d_name + "/comm").c_str(), "re")) {
        char text[64] = {};
        if (std::fgets(text, sizeof text, comm) != nullptr) name.assign(text, std::strcspn(text, "\n"));
        std::fclose(comm);
      }
      return std::string("pid ") + p->d_name + " (" + name + ")";
    }
  }
  return "";
}

// A failed bind says why, and for a port in use which program holds it.
void reportBindFailure(int error, std::uint32_t address, std::uint16_t port) {
  in_addr a{htonl(address)};
  char dotted[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &a, dotted, sizeof dotted);
  std::string holder;
  if (error == EADDRINUSE) {
    const unsigned long inode = udpSocketInode(address, port);
    holder = inode != 0 ? socketHolder(inode) : "";
    if (holder.empty()) holder = "a program this process cannot see";
  }
  print("gtp_udp_connection_request : bind to %s:%u failed: %s%s%s\n", dotted, static_cast<unsigned>(port),
        std::strerror(error), holder.empty() ? "" : ", held by ", holder.c_str());
}

}  // namespace

int gtp_udp_connection_request() {
  std::uint32_t address = INADDR_ANY;
  std::uint16_t port = kGtpuPort;
  if (auto ip = usableEnv("gtpip", kEnvValueChars)) {
    in_addr a{};
    if (::inet_pton(AF_INET, ip->c_str(), &a) == 1)
      address = ntohl(a.s_addr);
    else
      print("gtp_udp_connection_request : gtpip \"%s\" is not an IPv4 address, binding any address\n", ip->c_str());
  }
  if (auto text = usableEnv("gtpport", kEnvValueChars)) {
    if (auto p = parsePort(*text))
      port = *p;
    else
      print("gtp_udp_connection_request : gtpport \"%s\" is not a port, binding 2152\n", text->c_str());
  }
  setGtpuUdpPort(port);
  if (address == INADDR_ANY) {
    // Every address of the machine: say so, and why (no tool, or no usable gtpip).
    const bool tool = ::access(GBL::rootPath("/bin/fprintenv").c_str(), X_OK) == 0;
    print("gtp_udp_connection_request : %s, binding any address, port %u\n",
          tool ? "no gtpip in the boot environment" : "no boot-environment tool /bin/fprintenv",
          static_cast<unsigned>(port));
  }
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::perror("");
    return -1;
  }
  if (fd == 0) {
    print("gtp_udp_connection_request : s32SockFd is 0 (zero) ");
    ::close(fd);
    return -1;
  }
  sockaddr_in a = peerAddress(address, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    const int error = errno;
    std::perror("");
    reportBindFailure(error, address, port);
    ::close(fd);
    return -1;
  }
  int rcv = kGtpSocketRcvBytes;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &rcv, sizeof rcv) != 0 &&
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv) != 0)
    print("gtp_udp_connection_request : receive buffer of %d bytes refused, the system's default kept\n", rcv);
  if (gtpuLogLevel.load() != 0) print("gtp_udp_connection_request : s32SockFd is %d \n", fd);
  return fd;
}

int gtp_main() {
  gtpuLogLevel.store(0);
  clearTunnelTables();
  std::uint16_t sgwPort = kGtpuPort;
  if (auto text = usableEnv("mmegtpport", kEnvValueChars)) {
    if (auto p = parsePort(*text)) sgwPort = *p;
  }
  setSgwPort(sgwPort);
  if (gs32GtpUdpSockFd >= 0) ::close(gs32GtpUdpSockFd);
  gs32GtpUdpSockFd = gtp_udp_connection_request();
  print("gs32GtpUdpSockFd %d \n", gs32GtpUdpSockFd);
  gs32GtpEchoOnOff.store(0);
  resetGtpuCounters();
  return gs32GtpUdpSockFd;
}

void gtp_stop() {
  if (gs32GtpUdpSockFd >= 0) ::close(gs32GtpUdpSockFd);
  gs32GtpUdpSockFd = -1;
}

namespace {

// One datagram of `n` bytes. With `pooled` null, `d` holds all of it, with kGtpRxFront bytes in
// front that are the handler's to write. Otherwise `d` holds only its 8-byte header, which is
// a G-PDU's header without optional part (flags 0x30, type 255, the length field checked by
// the caller), and the payload lies in `pooled`, an RLC_SDU_POOL buffer, at kDlSduHeadroom.
// True when PDCP queued `pooled` (then it is no longer the caller's).
bool handleDatagram(const sockaddr_in& from, std::uint8_t* d, std::size_t n, unsigned char* pooled) {
  countReceived();
  Parsed p;
  if (!parseHeader(d, n, p)) {
    gCounters.malformed.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  const std::uint8_t* payload = pooled != nullptr ? pooled + kDlSduHeadroom : d + p.payloadAt;
  std::uint32_t sender = ntohl(from.sin_addr.s_addr);
  int sgw = gtp_find_sgw_index(sender);
  int enb = sgw >= 0 ? -1 : gtp_find_enb_index(sender);
  if (sgw < 0 && enb < 0) {
    gCounters.unknownPeer.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  switch (p.type) {
    case kErrorIndication:
      if (sgw >= 0)
        handleErrorIndication(sgw, p, d, n);
      else
        count(gCounters.notFromSgw);
      return false;
    case kEchoRequest:
      if ((p.flags & kFlagS) == 0)
        count(gCounters.echoWithoutSequence);
      else if (takeAnswer())
        sendEchoResponse(sgw >= 0 ? gstSGwInfo[sgw].stPeerAddr : from, p.seq);
      return false;
    case kEchoResponse:
      if (sgw < 0) {
        count(gCounters.notFromSgw);
        return false;
      }
      gstSGwInfo[sgw].s32EchoMissCnt = 0;
      gstSGwInfo[sgw].s32EchoTimer = 60000;
      if (gtpuLogLevel.load() != 0)
        print("gtp_udp_data_recv_handler :  GTP_ECHO_RESPONSE receive, reset echo counter for sgwIndex[%d] \n", 0);
      return false;
    case kEndMarker:
      if (sgw >= 0)
        handleEndMarkerFromSgw(sgw, sender, p);
      else
        handleFromEnb(sender, p, payload, n - p.payloadAt);
      return false;
    case kGpdu:
      if (sgw >= 0) return handleGpduFromSgw(sgw, sender, p, payload, n - p.payloadAt, pooled);
      handleFromEnb(sender, p, payload, n - p.payloadAt);
      return false;
    default:
      count(gCounters.unknownType);
      return false;
  }
}

// One datagram as the socket gave it: `n` is its full length (MSG_TRUNC), so one that did not
// fit the room is seen and dropped whole. False when it is not handled at all.
bool receivable(std::size_t n) {
  if (n != 0 && n < kGtpRxRoom) return true;
  count(n == 0 ? gCounters.empty : gCounters.malformed);
  return false;
}

// A header that lets the datagram be handled from its pool buffer: a G-PDU without optional
// part (every other shape is joined first, as its handler reads it whole).
bool plainGpduHeader(const std::uint8_t* h, std::size_t n) {
  return n >= 8 && h[0] == 0x30 && h[1] == kGpdu && loadBe16(h + 2) == n - 8;
}

// Every receivable datagram (kGtpRxRoom - 1 bytes at most) must fit a pool buffer whole, or
// the pool is not read into.
bool poolFitsDatagrams(const unsigned char* pool) { return loadBe32(pool + pool::kBufferSize) >= kGtpRxRoom - 1; }

// Gives slot `i` of the batch a pool buffer when it has none and the pool has one, and points
// its single scatter entry at the pool buffer, or at the slot's own buffer. One entry a
// datagram: the kernel then copies each datagram with one call on its single-buffer path (two
// entries, the header apart, took about a tenth more of the receive's CPU time).
void armSlot(GtpRxBatch& b, unsigned i) {
  if (b.pooled[i] == nullptr && b.pool != nullptr) b.pooled[i] = takeDlSduBuffer();
  msghdr& h = b.msgs[i].msg_hdr;
  h = msghdr{};
  h.msg_name = &b.from[i];
  h.msg_namelen = sizeof b.from[i];
  h.msg_iov = &b.iov[i];
  h.msg_iovlen = 1;
  if (b.pooled[i] != nullptr)
    b.iov[i] = {b.pooled[i], loadBe32(b.pool + pool::kBufferSize)};
  else
    b.iov[i] = {b.buffers[i] + kGtpRxFront, kGtpRxRoom};
  b.msgs[i].msg_len = 0;
}

// The pool the batch reads into: RLC_SDU_POOL as it is now. Buffers taken from a pool that is
// no longer the current one (a new start of PDCP) are not touched again.
void choosePool(GtpRxBatch& b) {
  unsigned char* current = rlc_sdu_pool != nullptr && poolFitsDatagrams(rlc_sdu_pool) ? rlc_sdu_pool : nullptr;
  if (current == b.pool) return;
  for (unsigned char*& buffer : b.pooled) buffer = nullptr;
  b.pool = current;
}

// Handles the datagram of slot `i`, `n` bytes long; the slot keeps its pool buffer unless
// PDCP queued it. A plain G-PDU read into the pool buffer has its payload moved down to
// kDlSduHeadroom, in front of which PDCP writes its header (the 8-byte header is kept apart);
// every other shape is copied whole into the slot's own buffer, where its handler reads it.
void handleSlot(GtpRxBatch& b, unsigned i, std::size_t n) {
  if (!receivable(n)) return;
  std::uint8_t* whole = b.buffers[i] + kGtpRxFront;
  unsigned char* pooled = b.pooled[i];
  if (pooled == nullptr) {
    handleDatagram(b.from[i], whole, n, nullptr);
    return;
  }
  if (plainGpduHeader(pooled, n)) {
    std::uint8_t header[8];
    std::memcpy(header, pooled, sizeof header);
    std::memmove(pooled + kDlSduHeadroom, pooled + sizeof header, n - sizeof header);
    if (handleDatagram(b.from[i], header, n, pooled)) b.pooled[i] = nullptr;
    return;
  }
  std::memcpy(whole, pooled, n);
  handleDatagram(b.from[i], whole, n, nullptr);
}

}  // namespace

void gtp_receiveDownlinkData(std::uint8_t* rxBuf) {
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = ::recvfrom(gs32GtpUdpSockFd, rxBuf + kGtpRxFront, kGtpRxRoom, MSG_TRUNC | MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return;  // nothing waiting
  if (receivable(static_cast<std::size_t>(n))) handleDatagram(from, rxBuf + kGtpRxFront, static_cast<std::size_t>(n), nullptr);
}

GtpRxBatch::GtpRxBatch() : buffers{}, pooled{}, from{}, iov{}, msgs{} {}

GtpRxBatch::~GtpRxBatch() {
  if (pool == nullptr || pool != rlc_sdu_pool) return;  // a pool of an earlier start: not touched
  for (unsigned char* buffer : pooled)
    if (buffer != nullptr) free_fixed_size_buf(pool, buffer);
}

unsigned gtp_receiveDownlinkBatch(GtpRxBatch& b) {
  choosePool(b);
  for (unsigned i = 0; i < kGtpRxBatch; ++i) armSlot(b, i);
  int got = ::recvmmsg(gs32GtpUdpSockFd, b.msgs, kGtpRxBatch, MSG_TRUNC | MSG_DONTWAIT, nullptr);
  if (got <= 0) return 0;  // nothing waiting
  ReceiveBatchCounts counts;   // closes last: the counts of the publication's puts included
  DlPublishBatch publication;  // core 2 gets the batch's PDUs together
  for (int i = 0; i < got; ++i) handleSlot(b, static_cast<unsigned>(i), b.msgs[i].msg_len);
  return static_cast<unsigned>(got);
}

void gtp_udp_data_recv_handler(const sockaddr_in& from, std::uint8_t* d, std::size_t n) { handleDatagram(from, d, n, nullptr); }

void gtpTick() {
  gAnswerBudget.store(kAnswersPerTick, std::memory_order_relaxed);
  if (gs32GtpEchoOnOff.load(std::memory_order_relaxed) != 1) return;
  for (int i = 0; i < kMaxSgw; ++i) {
    SGwInfo& s = gstSGwInfo[i];
    if (s.used != 1) continue;
    if (s.s32EchoTimer > 0)
      s.s32EchoTimer -= 1;
    else
      gtp_send_echo_request(i);
  }
}

void gtp_send_echo_request(int sgw) {
  SGwInfo& s = gstSGwInfo[sgw];
  if (s.used != 1) return;
  if (s.s32EchoMissCnt >= 6) {
    gtp_send_path_failure_indication_to_rrc(sgw);
    s.s32EchoTimer = 60000;
    return;
  }
  std::uint8_t b[12] = {};
  gtp_fill_gtp_header(b, false, true, false, kEchoRequest, sizeof b - 8, 0);
  storeBe16(b + 8, s.u16EchoSeq);
  s.u16EchoSeq = static_cast<std::uint16_t>(s.u16EchoSeq + 1);
  if (!sendDatagram(s.stPeerAddr, b, sizeof b, " Failure UDP sendto : GTP_ECHO_REQUEST ")) return;
  s.s32EchoMissCnt += 1;
  s.s32EchoTimer = 10000;
}

namespace {

// The G-PDUs a thread's GtpSendBatch holds (storage kept for the thread's next batch).
struct QueuedSends {
  std::uint8_t bytes[kGtpSendBatch][kSendBufBytes];
  sockaddr_in to[kGtpSendBatch];
  iovec iov[kGtpSendBatch];
  mmsghdr msgs[kGtpSendBatch];
  unsigned count = 0;
};
thread_local std::unique_ptr<QueuedSends> tQueuedStorage;
thread_local QueuedSends* tQueued = nullptr;  // set while a batch is active

void sendQueued(QueuedSends& q) {
  for (unsigned i = 0; i < q.count; ++i) {
    q.msgs[i] = mmsghdr{};
    q.msgs[i].msg_hdr.msg_name = &q.to[i];
    q.msgs[i].msg_hdr.msg_namelen = sizeof q.to[i];
    q.msgs[i].msg_hdr.msg_iov = &q.iov[i];
    q.msgs[i].msg_hdr.msg_iovlen = 1;
  }
  unsigned done = 0;
  while (done < q.count) {
    int sent = ::sendmmsg(gs32GtpUdpSockFd, q.msgs + done, q.count - done, 0);
    if (sent > 0) {
      gCounters.ulSent.fetch_add(static_cast<std::uint64_t>(sent), std::memory_order_relaxed);
      done += static_cast<unsigned>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    // The first one waiting failed: counted as a single send is, the rest go on.
    gCounters.sendFailures.fetch_add(1, std::memory_order_relaxed);
    printLimited(gDropLines, "%s", "Failure UDP sendto : GTP_DATA (UL) ");
    ++done;
  }
  q.count = 0;
}

}  // namespace

GtpSendBatch::GtpSendBatch() {
  if (tQueued != nullptr) return;
  if (!tQueuedStorage) tQueuedStorage.reset(new QueuedSends);
  tQueued = tQueuedStorage.get();
  tQueued->count = 0;
  active_ = true;
}

GtpSendBatch::~GtpSendBatch() {
  if (!active_) return;
  sendQueued(*tQueued);
  tQueued = nullptr;
}

int fn_SendPdcp2GtpData(SduKey key, const std::uint8_t* sdu) {
  const std::uint16_t ue = key.ue, n = key.length;
  const std::uint8_t rb = key.rbId;
  sockaddr_in to{};
  std::uint32_t teid = 0;
  {
    std::lock_guard<std::mutex> hold(gTunnelLock);
    int sgw = 0, slot = 0;
    if (gtp_find_gtpinfo_with_ueid(ue, rb, sgw, slot) != 0) {
      printLimited(gDropLines, "gtp_ul_data_handler : cannot find the mapped teid for ueid %d \n", ue);
      return -1;
    }
    teid = gstGtpInfo[sgw][slot].u32SGwTeid;
    to = gstSGwInfo[sgw].stPeerAddr;
  }
  if (n > kMaxSendSdu) {
    printLimited(gDropLines, "gtp_ul_data_handler : SDU of %d bytes exceeds the send buffer, not sent\n", n);
    return -1;
  }
  if (QueuedSends* q = tQueued) {
    std::uint8_t* b = q->bytes[q->count];
    gtp_fill_gtp_header(b, false, false, false, kGpdu, n, teid);
    std::memcpy(b + 8, sdu, n);
    q->to[q->count] = to;
    q->iov[q->count] = {b, 8u + n};
    if (++q->count == kGtpSendBatch) sendQueued(*q);
    return 0;
  }
  std::uint8_t b[kSendBufBytes];
  gtp_fill_gtp_header(b, false, false, false, kGpdu, n, teid);
  std::memcpy(b + 8, sdu, n);
  if (!sendDatagram(to, b, 8u + n, "Failure UDP sendto : GTP_DATA (UL) ")) return -1;
  gCounters.ulSent.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

void gtp_send_dl_fwd_data_handler(SduKey key, const std::uint8_t* sdu) { sendForwarded(true, key, sdu); }
void gtp_send_ul_fwd_data_handler(SduKey key, const std::uint8_t* sdu) { sendForwarded(false, key, sdu); }

void gtp_send_error_indication_to_rrc(int sgw, int slot) {
  const GtpInfo& g = gstGtpInfo[sgw][slot];
  if (g.bUsedFlag != 1) {
    print("gtp_send_error_indication_to_rrc : gtp info is not setup, sgwindex(%d) teidindex(%d) \n", sgw, slot);
    return;
  }
  postIndication(GtpErrorInd, g.u16UeId, g.u32ENbTeid);
}

void gtp_send_path_failure_indication_to_rrc(int sgw) {
  if (gstSGwInfo[sgw].used != 1) return;
  for (const GtpInfo& g : gstGtpInfo[sgw]) {
    if (g.bUsedFlag != 1) continue;
    postIndication(GtpPathFailureInd, g.u16UeId, g.u32ENbTeid);
    print("gtp_sendSig2Core0 : CGE2CCC_GtpPathFailureInd_SIG, eNb teid 0x%x \n", g.u32ENbTeid);
  }
}

void setForwardedDataSink(ForwardedDataSink sink) { gFwdSink = sink; }
void setOwnAddressSource(OwnAddressSource source) { gOwnAddress = source; }

std::uint32_t gtpOwnAddress() {
  std::uint32_t a = gOwnAddress != nullptr ? gOwnAddress() : 0;
  return a != 0 ? a : boundAddress();
}

GtpuPort& gtpuEndpointPort() {
  static EndpointPort port;
  return port;
}

}  // namespace upcore
