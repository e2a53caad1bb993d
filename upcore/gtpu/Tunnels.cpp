#include "upcore/gtpu/Tunnels.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/octeon/BigEndian.h"
#include "upcore/main/Log.h"
#include "upcore/pdcp/Ports.h"

namespace upcore {

SGwInfo gstSGwInfo[kMaxSgw];
GtpInfo gstGtpInfo[kMaxSgw][kTunnelsPerSgw];
ENbInfo gstENbInfo[kMaxPeerEnb];
GtpFwdInfo gstGtpFwdInfo[kMaxPeerEnb][kFwdPerEnb];
std::mutex gTunnelLock;

namespace {

using octeon::loadBe16;
using octeon::loadBe32;

std::uint16_t gSgwPort = kGtpuPort;
std::uint16_t gOwnPort = kGtpuPort;
EndMarkerSink gEndMarkerSink = nullptr;
// End-of-forwarding notices found while the tunnel lock is held. PDCP takes the UE's mutex for
// them, and the uplink task takes the tunnel lock while it holds that mutex, so they are passed
// on only after the lock is given back.
std::vector<std::pair<std::uint16_t, std::uint8_t>> gEndOfForwarding;
// Forwarding tunnels set up while the lock is held, passed on after it the same way.
std::vector<std::pair<std::uint16_t, std::uint8_t>> gForwardingSetUp;
ForwardingTunnelSink gForwardingTunnelSink = nullptr;

// Indexes of the S1-U tunnels, kept beside gstGtpInfo so the data paths find a tunnel without
// scanning 6,912 slots. A position is sgw x 576 + slot: the sets hold the positions of the
// tunnels in use in the order the table scans visit them, so the first position of a set is
// the match the scan would find first. Written with gstGtpInfo, under gTunnelLock.
class TunnelIndex {
 public:
  void add(int pos, const GtpInfo& g) {
    byEnbTeid_[g.u32ENbTeid].insert(pos);
    bySgwTeid_[g.u32SGwTeid].insert(pos);
    byUeRb_[ueRbKey(g.u16UeId, g.u8RbId)].insert(pos);
  }
  void remove(int pos, const GtpInfo& g) {
    erase(byEnbTeid_, g.u32ENbTeid, pos);
    erase(bySgwTeid_, g.u32SGwTeid, pos);
    erase(byUeRb_, ueRbKey(g.u16UeId, g.u8RbId), pos);
  }
  void clear() {
    byEnbTeid_.clear();
    bySgwTeid_.clear();
    byUeRb_.clear();
  }
  const std::set<int>* enbTeid(std::uint32_t teid) const { return find(byEnbTeid_, teid); }
  const std::set<int>* sgwTeid(std::uint32_t teid) const { return find(bySgwTeid_, teid); }
  const std::set<int>* ueRb(std::uint16_t ue, std::uint8_t rb) const { return find(byUeRb_, ueRbKey(ue, rb)); }
  // The first position of `positions` in SGW block `sgw`; -1 when none.
  static int firstSlotIn(const std::set<int>* positions, int sgw) {
    if (positions == nullptr) return -1;
    auto it = positions->lower_bound(sgw * kTunnelsPerSgw);
    return it != positions->end() && *it < (sgw + 1) * kTunnelsPerSgw ? *it % kTunnelsPerSgw : -1;
  }

 private:
  using Map = std::map<std::uint32_t, std::set<int>>;
  static std::uint32_t ueRbKey(std::uint16_t ue, std::uint8_t rb) { return (std::uint32_t{ue} << 8) | rb; }
  static void erase(Map& m, std::uint32_t key, int pos) {
    auto it = m.find(key);
    if (it == m.end()) return;
    it->second.erase(pos);
    if (it->second.empty()) m.erase(it);
  }
  static const std::set<int>* find(const Map& m, std::uint32_t key) {
    auto it = m.find(key);
    return it == m.end() ? nullptr : &it->second;
  }
  Map byEnbTeid_, bySgwTeid_, byUeRb_;
};
TunnelIndex gIndex;

int positionOf(int sgw, int slot) { return sgw * kTunnelsPerSgw + slot; }

// The only writers of gstGtpInfo: a tunnel taken into use, changed or released.
void bindTunnel(int sgw, int slot, const GtpInfo& g) {
  gstGtpInfo[sgw][slot] = g;
  gIndex.add(positionOf(sgw, slot), g);
}
void unbindTunnel(int sgw, int slot) {
  gIndex.remove(positionOf(sgw, slot), gstGtpInfo[sgw][slot]);
  gstGtpInfo[sgw][slot] = GtpInfo{};
}

// Field offsets of the request items (big-endian, packed).
namespace setup {
inline constexpr std::size_t kBytes = 37, kRab = 0, kRb = 1, kEnbValue = 2, kEnbTeid = 6, kSgwAddr = 10, kSgwTeid = 14,
                             kDlFlag = 19, kDlAddr = 20, kDlTeid = 24, kUlFlag = 28, kUlAddr = 29, kUlTeid = 33;
}
namespace release {
inline constexpr std::size_t kBytes = 10, kRab = 0, kRb = 1, kEnbTeid = 6;
}
namespace reconf {
inline constexpr std::size_t kBytes = 13, kRab = 0, kRb = 1, kNewSgw = 2, kSgwAddr = 3, kSgwTeid = 7;
}
namespace fwd {
inline constexpr std::size_t kBytes = 20, kRab = 0, kRb = 1, kDlFlag = 2, kDlAddr = 3, kDlTeid = 7, kUlFlag = 11,
                             kUlAddr = 12, kUlTeid = 16;
}

// The forwarding part of an item, read from either item layout.
struct FwdRequest {
  std::uint8_t rab, rb, dlFlag, ulFlag;
  std::uint32_t dlAddr, dlTeid, ulAddr, ulTeid;
};

FwdRequest fwdFromSetupItem(const std::uint8_t* item) {
  using namespace setup;
  return {item[kRab], item[kRb], item[kDlFlag], item[kUlFlag], loadBe32(item + kDlAddr), loadBe32(item + kDlTeid),
          loadBe32(item + kUlAddr), loadBe32(item + kUlTeid)};
}

FwdRequest fwdFromConfigItem(const std::uint8_t* item) {
  using namespace fwd;
  return {item[kRab], item[kRb], item[kDlFlag], item[kUlFlag], loadBe32(item + kDlAddr), loadBe32(item + kDlTeid),
          loadBe32(item + kUlAddr), loadBe32(item + kUlTeid)};
}

// First index in [0, n) whose element satisfies `match`, else -1.
template <typename T, typename Match>
int firstIndex(const T* items, int n, Match match) {
  for (int i = 0; i < n; ++i)
    if (match(items[i])) return i;
  return -1;
}

// The "check" rule: a used slot of the UE and E-RAB refuses; the first free slot is the answer;
// slots behind the first free one are not looked at.
template <typename Slot>
int teidCheck(const Slot* slots, int n, std::uint16_t ue, std::uint8_t rab) {
  for (int i = 0; i < n; ++i) {
    if (slots[i].bUsedFlag == 0) return i;
    if (slots[i].u16UeId == ue && slots[i].u8RabIndex == rab) return -1;
  }
  return -1;
}

void printTwice(const char* line) {
  print("%s", line);
  print("%s", line);
}

// One direction of forwarding: the fields of the peer entry it owns and its two failure lines.
// A found UL peer always takes the address again; a found DL peer only for the forwarding item.
struct FwdSide {
  std::uint8_t ENbInfo::*addrValid;
  std::uint32_t ENbInfo::*peerAddr;
  std::int32_t ENbInfo::*tunnelCnt;
  bool refreshFoundPeer;
  const char* noEntryLine;
  const char* noSlotLine;
};
constexpr FwdSide kDlSide{&ENbInfo::bDlAddrValid, &ENbInfo::u32DlPeerAddr, &ENbInfo::s32DlTunnelCnt, false,
                          "Failure[DL] :gtp_fwd_ip_check_new_ip_address: not find SgwIndex",
                          "Failure[DL] :gtp_fwd_teid_check: not find TeidIndex"};
constexpr FwdSide kUlSide{&ENbInfo::bUlAddrValid, &ENbInfo::u32UlPeerAddr, &ENbInfo::s32UlTunnelCnt, true,
                          "Failure[UL] :gtp_fwd_ip_check_old_ip_address: not find SgwIndex",
                          "Failure[UL] :gtp_fwd_teid_check: not find TeidIndex"};

// Finds the peer entry of `addr` (or takes a free one for it), then a tunnel slot of UE `ue` and
// RAB `rab` in it, and counts the tunnel on `side`. 0 with `enb` and `slot` set; -1 when a table
// is full (with the side's line, unless `configItem`): nothing is counted then (`enb` may name
// the entry it looked at).
int fwdSideSetup(const FwdSide& side, std::uint16_t ue, std::uint8_t rab, std::uint32_t addr, bool configItem,
                 int& enb, int& slot) {
  int found = 0;
  if (gtp_fwd_ip_check(addr, found) == 1) {
    enb = found;
    if (side.refreshFoundPeer || configItem) {
      gstENbInfo[enb].*side.addrValid = 1;
      gstENbInfo[enb].*side.peerAddr = addr;
    }
  } else {
    int fresh = gtp_fwd_ip_check_new_ip_address();
    if (fresh < 0) {
      if (!configItem) print("%s", side.noEntryLine);
      return -1;
    }
    enb = fresh;
    ENbInfo& e = gstENbInfo[enb];
    e.used = 1;
    e.*side.addrValid = 1;
    e.*side.peerAddr = addr;
    e.stPeerAddr = peerAddress(addr, gOwnPort);
  }
  slot = gtp_fwd_teid_check(enb, ue, rab);
  if (slot < 0) {
    if (!configItem) print("%s", side.noSlotLine);
    return -1;
  }
  gstENbInfo[enb].*side.tunnelCnt += 1;
  return 0;
}

// Gives one tunnel of `side` back to the entry of `addr`, the one its set-up counted it on (the
// slot's entry `slotEnb` should no entry hold the address). Returns that entry.
int giveBackCount(const FwdSide& side, std::uint32_t addr, int slotEnb) {
  int enb = gtp_find_enb_index(addr);
  if (enb < 0) enb = slotEnb;
  gstENbInfo[enb].*side.tunnelCnt -= 1;
  return enb;
}

// Clears peer entry `enb` once it counts no tunnel of either direction and no slot of its block
// is in use. (A bearer whose peers differ counts its DL tunnel on the DL peer's entry, whose
// block holds none of its slots.)
void freeIfIdle(int enb) {
  ENbInfo& e = gstENbInfo[enb];
  if (e.used == 0 || e.s32DlTunnelCnt > 0 || e.s32UlTunnelCnt > 0) return;
  if (firstIndex(gstGtpFwdInfo[enb], kFwdPerEnb, [](const GtpFwdInfo& f) { return f.bUsedFlag != 0; }) >= 0) return;
  e = ENbInfo{};
}

// Frees forwarding slot `slot` of peer entry `enb`. Each direction's count goes back to the
// entry that took it: the entry of that direction's peer address, which is not the slot's entry
// for the DL side of a bearer whose peers differ. Entries left idle are cleared.
GtpFwdInfo dropForwardingSlot(int enb, int slot) {
  const GtpFwdInfo f = gstGtpFwdInfo[enb][slot];
  gstGtpFwdInfo[enb][slot] = GtpFwdInfo{};
  int dlEnb = -1, ulEnb = -1;
  if (f.bDlFwdInfo != 0) dlEnb = giveBackCount(kDlSide, f.u32DlPeerAddr, enb);
  if (f.bUlFwdInfo != 0) ulEnb = giveBackCount(kUlSide, f.u32UlPeerAddr, enb);
  for (int e : {enb, dlEnb, ulEnb})
    if (e >= 0) freeIfIdle(e);
  return f;
}

// Whether forwarding slot `f` belongs to the bearer of UE `ue` and E-RAB `rab` (the key the
// set-ups and releases hold the slots by).
bool sameBearer(const GtpFwdInfo& f, std::uint16_t ue, std::uint8_t rab) {
  return f.bUsedFlag == 1 && f.u16UeId == ue && f.u8RabIndex == rab;
}

// A bearer forwards on one tunnel, the one its latest set-up named: a UE handed in keeps its
// forwarding tunnel as a target until the data session control releases it, and a UE handed
// straight back is set up again as a source before that. The older tunnels of the bearer are
// released first, each with a line; PDCP is not told (the bearer's handover state is the new
// handover's).
void releaseOlderForwarding(std::uint16_t ue, std::uint8_t rab) {
  for (int enb = 0; enb < kMaxPeerEnb; ++enb) {
    for (int slot = 0; slot < kFwdPerEnb; ++slot) {
      if (!sameBearer(gstGtpFwdInfo[enb][slot], ue, rab)) continue;
      const GtpFwdInfo f = dropForwardingSlot(enb, slot);
      print("UE %d E-RAB %d: a forwarding set-up replaces the bearer's forwarding tunnel of before (DL 0x%x TEID 0x%x, UL "
            "0x%x TEID 0x%x)\n",
            ue, rab, f.bDlFwdInfo != 0 ? f.u32DlPeerAddr : 0u, f.bDlFwdInfo != 0 ? f.u32DlFwdTeid : 0u,
            f.bUlFwdInfo != 0 ? f.u32UlPeerAddr : 0u, f.bUlFwdInfo != 0 ? f.u32UlFwdTeid : 0u);
    }
  }
}

// Forwarding set-up shared by the set-up item and the forwarding item. `configItem` selects the
// forwarding item's difference (a found DL peer takes the address again) and its silence. A UL
// peer without an entry always gets its own entry with its own address, so UL-forwarded SDUs
// never go to the DL peer.
int fwdSetup(std::uint16_t ue, const FwdRequest& r, bool configItem) {
  if (r.dlFlag == 0 && r.ulFlag == 0) return 0;
  releaseOlderForwarding(ue, r.rab);
  int enb = -1, slot = -1;
  if (r.dlFlag != 0 && fwdSideSetup(kDlSide, ue, r.rab, r.dlAddr, configItem, enb, slot) != 0) return -1;
  const int dlEnb = enb;
  if (r.ulFlag != 0 && fwdSideSetup(kUlSide, ue, r.rab, r.ulAddr, configItem, enb, slot) != 0) {
    // No tunnel comes of the item: the DL count taken above goes back, so that the DL peer's
    // entry does not stay held by a tunnel that was never set up.
    if (r.dlFlag != 0) {
      gstENbInfo[dlEnb].s32DlTunnelCnt -= 1;
      freeIfIdle(dlEnb);
    }
    return -1;
  }
  GtpFwdInfo& f = gstGtpFwdInfo[enb][slot];
  f = GtpFwdInfo{};
  f.bUsedFlag = 1;
  f.u16UeId = ue;
  f.u8RabIndex = r.rab;
  f.u8RbId = r.rb;
  if (r.dlFlag != 0) {
    f.bDlFwdInfo = r.dlFlag;
    f.u32DlPeerAddr = r.dlAddr;
    f.u32DlFwdTeid = r.dlTeid;
  }
  if (r.ulFlag != 0) {
    f.bUlFwdInfo = r.ulFlag;
    f.u32UlPeerAddr = r.ulAddr;
    f.u32UlFwdTeid = r.ulTeid;
  }
  gForwardingSetUp.emplace_back(ue, r.rb);
  return 0;
}

// Whether forwarding slot `f` is the tunnel a forwarding item's release names: each direction
// the item names with a TEID has that TEID in the slot (an item naming none names the bearer's).
bool namedTunnel(const GtpFwdInfo& f, const FwdRequest& r) {
  const bool dlNamed = r.dlFlag != 0 && r.dlTeid != 0, ulNamed = r.ulFlag != 0 && r.ulTeid != 0;
  return (!dlNamed || (f.bDlFwdInfo != 0 && f.u32DlFwdTeid == r.dlTeid)) &&
         (!ulNamed || (f.bUlFwdInfo != 0 && f.u32UlFwdTeid == r.ulTeid));
}

// Forwarding release; `configItem` selects the forwarding item's variant (refuses when absent,
// tells PDCP that forwarding ended). The forwarding item names the tunnel by its TEIDs: a bearer
// whose tunnel a later set-up replaced (a UE handed straight back forwards on the new one, see
// releaseOlderForwarding) keeps it, and the release of the old one, released already, succeeds
// with its line; released, the new one would end the bearer's forwarding in the middle.
int fwdRelease(std::uint16_t ue, const FwdRequest& r, bool configItem) {
  const std::uint8_t rab = r.rab;
  for (int enb = 0; enb < kMaxPeerEnb; ++enb) {
    if (gstENbInfo[enb].used == 0) continue;
    int slot = gtp_fwd_find_teid(enb, ue, rab);
    if (slot < 0) continue;
    const GtpFwdInfo& now = gstGtpFwdInfo[enb][slot];
    if (configItem && !namedTunnel(now, r)) {
      print("UE %d E-RAB %d: the forwarding tunnel released (DL TEID 0x%x, UL TEID 0x%x) was replaced by a later set-up; the "
            "bearer forwards on (DL TEID 0x%x, UL TEID 0x%x)\n",
            ue, rab, r.dlFlag != 0 ? r.dlTeid : 0u, r.ulFlag != 0 ? r.ulTeid : 0u, now.bDlFwdInfo != 0 ? now.u32DlFwdTeid : 0u,
            now.bUlFwdInfo != 0 ? now.u32UlFwdTeid : 0u);
      return 0;
    }
    const GtpFwdInfo f = dropForwardingSlot(enb, slot);
    if (configItem) gEndOfForwarding.emplace_back(f.u16UeId, f.u8RbId);
    return 0;
  }
  if (configItem) {
    print(" gtp_fwd_config_release_request_by_teid : cannot find the mapped , UeId[%d], Enbidx[%d] Teididx[%d], RelRab[%d] \n",
          ue, kMaxPeerEnb, -1, rab);
    return -1;
  }
  if (gtpuLogLevel.load() != 0)
    print(" gtp_fwd_release_request_by_teid : cannot find the mapped , UeId[%d], Enbidx[%d] Teididx[%d], RelRab[%d] \n", ue,
          kMaxPeerEnb, -1, rab);
  return 0;
}

// The common request rule: confirm head, one result per item (255 from the first failure on),
// no answer to an empty request. Counts are bounded by the payload and by the confirm's room.
template <typename PerItem>
void handleRequest(const std::uint8_t* payload, std::size_t length, std::size_t headBytes, std::size_t countAt,
                   std::size_t itemBytes, std::uint16_t cnfSignal, const char* name, PerItem perItem) {
  if (length < headBytes) {
    print("%s: payload of %zu bytes is shorter than its head, ignored\n", name, length);
    return;
  }
  std::uint16_t ue = loadBe16(payload);
  int count = payload[countAt];
  if (count == 0) return;
  int fits = static_cast<int>((length - headBytes) / itemBytes);
  if (count > fits || count > kMaxCnfItems) {
    print("%s: UE %d announces %d items, %d fit the payload, at most %d are confirmed; handling %d\n", name, ue, count,
          fits, kMaxCnfItems, std::min({count, fits, kMaxCnfItems}));
    count = std::min({count, fits, kMaxCnfItems});
    if (count == 0) return;
  }
  std::uint8_t cnf[3 + 3 * kMaxCnfItems] = {};
  octeon::storeBe16(cnf, ue);
  cnf[2] = static_cast<std::uint8_t>(count);
  bool failed = false;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* item = payload + headBytes + static_cast<std::size_t>(i) * itemBytes;
    bool ok;
    {
      std::lock_guard<std::mutex> hold(gTunnelLock);
      ok = perItem(ue, item) == 0;
    }
    for (const auto& [ueId, rbId] : gEndOfForwarding) gtp_send_end_marker_ind_to_pdcp(ueId, rbId);
    gEndOfForwarding.clear();
    const ForwardingTunnelSink toldOfTunnel = gForwardingTunnelSink;
    for (const auto& [ueId, rbId] : gForwardingSetUp) {
      if (ok && toldOfTunnel != nullptr) toldOfTunnel(ueId, rbId);
    }
    gForwardingSetUp.clear();
    failed = failed || !ok;
    std::uint8_t* out = cnf + 3 + 3 * i;
    out[0] = item[0];
    out[1] = item[1];
    out[2] = failed ? 255 : 0;
  }
  postToCellcore(cnfSignal, cnf, 3 + 3 * static_cast<std::size_t>(count));
  if (cnfSignal == GtpReleaseCnf && gtpuLogLevel.load() != 0) print("gtp_sendSig2Core0 : CGP2CCC_GtpReleaseCnf_SIG ");
}

}  // namespace

sockaddr_in peerAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  return a;
}

void clearTunnelTables() {
  std::lock_guard<std::mutex> hold(gTunnelLock);
  std::fill(&gstSGwInfo[0], &gstSGwInfo[0] + kMaxSgw, SGwInfo{});
  std::fill(&gstGtpInfo[0][0], &gstGtpInfo[0][0] + kMaxSgw * kTunnelsPerSgw, GtpInfo{});
  gIndex.clear();
  std::fill(&gstENbInfo[0], &gstENbInfo[0] + kMaxPeerEnb, ENbInfo{});
  std::fill(&gstGtpFwdInfo[0][0], &gstGtpFwdInfo[0][0] + kMaxPeerEnb * kFwdPerEnb, GtpFwdInfo{});
}

void setSgwPort(std::uint16_t port) { gSgwPort = port; }
std::uint16_t gtp_getToSgw_port() { return gSgwPort; }
void setGtpuUdpPort(std::uint16_t port) { gOwnPort = port; }
std::uint16_t gtpuUdpPort() { return gOwnPort; }
void setEndMarkerSink(EndMarkerSink sink) { gEndMarkerSink = sink; }
void setForwardingTunnelSink(ForwardingTunnelSink sink) { gForwardingTunnelSink = sink; }

void gtp_send_end_marker_ind_to_pdcp(std::uint16_t ue, std::uint8_t rbId) {
  if (gEndMarkerSink != nullptr) gEndMarkerSink(ue, rbId);
}

// ---- lookups ----

int gtp_find_sgw_index(std::uint32_t address) {
  return firstIndex(gstSGwInfo, kMaxSgw, [&](const SGwInfo& s) { return s.used == 1 && s.u32SGwIpAddr == address; });
}

int gtp_ip_check(std::uint32_t address, int& index) {
  index = gtp_find_sgw_index(address);
  return index >= 0 ? 1 : 0;
}

int gtp_ip_check_new_ip_address() {
  return firstIndex(gstSGwInfo, kMaxSgw, [](const SGwInfo& s) { return s.used == 0; });
}

int gtp_find_enb_index(std::uint32_t address) {
  return firstIndex(gstENbInfo, kMaxPeerEnb, [&](const ENbInfo& e) { return enbHasAddress(e, address); });
}

int gtp_fwd_ip_check(std::uint32_t address, int& index) {
  index = gtp_find_enb_index(address);
  return index >= 0 ? 1 : 0;
}

int gtp_fwd_ip_check_new_ip_address() {
  return firstIndex(gstENbInfo, kMaxPeerEnb, [](const ENbInfo& e) { return e.used == 0; });
}

int gtp_teid_check(int sgw, std::uint16_t ue, std::uint8_t rab) { return teidCheck(gstGtpInfo[sgw], kTunnelsPerSgw, ue, rab); }
int gtp_fwd_teid_check(int enb, std::uint16_t ue, std::uint8_t rab) {
  return teidCheck(gstGtpFwdInfo[enb], kFwdPerEnb, ue, rab);
}

int gtp_search_empty_teid_index(int sgw) {
  return firstIndex(gstGtpInfo[sgw], kTunnelsPerSgw, [](const GtpInfo& g) { return g.bUsedFlag == 0; });
}

int gtp_find_teid(int sgw, std::uint32_t enbTeid) { return TunnelIndex::firstSlotIn(gIndex.enbTeid(enbTeid), sgw); }

int gtp_find_teid_index_with_sgw_teid(int sgw, std::uint32_t sgwTeid) {
  return TunnelIndex::firstSlotIn(gIndex.sgwTeid(sgwTeid), sgw);
}

int gtp_fwd_find_teid(int enb, std::uint16_t ue, std::uint8_t rab) {
  return firstIndex(gstGtpFwdInfo[enb], kFwdPerEnb,
                    [&](const GtpFwdInfo& f) { return f.bUsedFlag == 1 && f.u16UeId == ue && f.u8RabIndex == rab; });
}

int gtp_fwd_find_target_teid(int enb, std::uint32_t teid, bool& dl, bool& ul) {
  dl = ul = false;
  for (int i = 0; i < kFwdPerEnb; ++i) {
    const GtpFwdInfo& f = gstGtpFwdInfo[enb][i];
    if (f.bUsedFlag != 1) continue;
    if (f.bDlFwdInfo != 0 && f.u32DlFwdTeid == teid) {
      dl = true;
      return i;
    }
    if (f.bUlFwdInfo != 0 && f.u32UlFwdTeid == teid) {
      ul = true;
      return i;
    }
  }
  return -1;
}

int gtp_find_gtpinfo_with_ueid(std::uint16_t ue, std::uint8_t rbId, int& sgw, int& slot) {
  if (const std::set<int>* positions = gIndex.ueRb(ue, rbId)) {
    for (int pos : *positions) {
      sgw = pos / kTunnelsPerSgw;
      slot = pos % kTunnelsPerSgw;
      if (gstSGwInfo[sgw].used == 1) return 0;
    }
  }
  sgw = kMaxSgw;
  slot = -1;
  if (gtpuLogLevel.load() != 0)
    print("Fail=> gtp_find_gtpinfo_with_ueid:Not Find  SgwIndex[%d],TeidIndex[%d]\n", sgw, slot);
  return -1;
}

bool enbHasAddress(const ENbInfo& e, std::uint32_t address) {
  return e.used == 1 && ((e.bDlAddrValid == 1 && e.u32DlPeerAddr == address) ||
                         (e.bUlAddrValid == 1 && e.u32UlPeerAddr == address));
}

bool gtp_sgw_serves_bearer(int sgw, std::uint16_t ue, std::uint8_t rbId) {
  if (sgw < 0 || sgw >= kMaxSgw || gstSGwInfo[sgw].used != 1) return false;
  return TunnelIndex::firstSlotIn(gIndex.ueRb(ue, rbId), sgw) >= 0;
}

int gtp_find_gtpfwdinfo_with_ueid(std::uint16_t ue, std::uint8_t rbId, int& enb, int& slot) {
  for (enb = 0; enb < kMaxPeerEnb; ++enb) {
    if (gstENbInfo[enb].used != 1) continue;
    slot = firstIndex(gstGtpFwdInfo[enb], kFwdPerEnb,
                      [&](const GtpFwdInfo& f) { return f.bUsedFlag == 1 && f.u16UeId == ue && f.u8RbId == rbId; });
    if (slot >= 0) return 0;
  }
  slot = -1;
  return -1;
}

// ---- per-item operations ----

int gtp_setup_request_by_teid(std::uint16_t ue, const std::uint8_t* item) {
  using namespace setup;
  std::uint32_t enbValue = loadBe32(item + kEnbValue), enbTeid = loadBe32(item + kEnbTeid);
  std::uint32_t sgwAddr = loadBe32(item + kSgwAddr), sgwTeid = loadBe32(item + kSgwTeid);
  std::uint8_t rab = item[kRab];
  // The first tunnel in table order with the same eNB side or the same SGW side.
  int duplicate = -1;
  auto firstOf = [&](const std::set<int>* positions, auto same) {
    if (positions == nullptr) return;
    for (int pos : *positions) {
      if (duplicate >= 0 && pos >= duplicate) return;
      if (same(gstGtpInfo[pos / kTunnelsPerSgw][pos % kTunnelsPerSgw])) {
        duplicate = pos;
        return;
      }
    }
  };
  firstOf(gIndex.enbTeid(enbTeid), [&](const GtpInfo& g) { return g.u32ENbAddr == enbValue; });
  firstOf(gIndex.sgwTeid(sgwTeid), [&](const GtpInfo& g) { return g.u32SGwIpAddr == sgwAddr; });
  if (duplicate >= 0) {
    const GtpInfo& g = gstGtpInfo[duplicate / kTunnelsPerSgw][duplicate % kTunnelsPerSgw];
    print("gtp_setup_request_by_teid:UeId[%d],Request sGwTeid[%d]eNbTeid[%d], config sGwTeid[%d]eNbTeid[%d] \n", ue,
            static_cast<int>(sgwTeid), static_cast<int>(enbTeid), static_cast<int>(g.u32SGwTeid),
            static_cast<int>(g.u32ENbTeid));
      print("Error: gtp_setup_request_by_teid:UeId[%d],Request sGwTeid[%d]eNbTeid[%d], config sGwTeid[%d]eNbTeid[%d] *** "
            "Config UEID %d \n",
            ue, static_cast<int>(sgwTeid), static_cast<int>(enbTeid), static_cast<int>(g.u32SGwTeid),
            static_cast<int>(g.u32ENbTeid), g.u16UeId);
    return -1;
  }
  int sgw = 0;
  if (gtp_ip_check(sgwAddr, sgw) == 1) {
    if (gtp_teid_check(sgw, ue, rab) < 0) {
      printTwice("[gtp_setup]Failure :gtp_teid_check: not find TeidIndex");
      return -1;
    }
    gstSGwInfo[sgw].s32TunnelCnt += 1;
  } else {
    sgw = gtp_ip_check_new_ip_address();
    if (sgw < 0) {
      print("[gtp_setup]Failure :gtp_ip_check_new_ip_address: not find SgwIndex");
      print("[gtp_setup]Failure :gtp_ip_check_new_ip_address: not find SgwIndex %x \n", sgwAddr);
      print("[gtp_setup]Failure :gtp_ip_check_new_ip_address: not find SgwIndex");
      print("[gtp_setup]Failure :gtp_ip_check_new_ip_address: not find SgwIndex %x \n", sgwAddr);
      return -1;
    }
    SGwInfo& e = gstSGwInfo[sgw];
    e = SGwInfo{};
    e.used = 1;
    e.u32SGwIpAddr = sgwAddr;
    e.s32TunnelCnt = 1;
    e.stPeerAddr = peerAddress(sgwAddr, gtp_getToSgw_port());
  }
  int slot = gtp_search_empty_teid_index(sgw);
  if (slot < 0) {
    SGwInfo& e = gstSGwInfo[sgw];
    e.s32TunnelCnt -= 1;
    if (e.s32TunnelCnt < 0) e = SGwInfo{};
    printTwice("[gtp_setup]Failure :gtp_search_empty_teid_index: not find TeidIndex");
    return -1;
  }
  GtpInfo g;
  g.bUsedFlag = 1;
  g.u16UeId = ue;
  g.u8RabIndex = rab;
  g.u8RbId = item[kRb];
  g.u32SGwIpAddr = sgwAddr;
  g.u32SGwTeid = sgwTeid;
  g.u32ENbAddr = enbValue;
  g.u32ENbTeid = enbTeid;
  bindTunnel(sgw, slot, g);
  return 0;
}

int gtp_fwd_setup_request_by_teid(std::uint16_t ue, const std::uint8_t* item) {
  FwdRequest r = fwdFromSetupItem(item);
  if (r.dlFlag != 0 && r.ulFlag != 0 && r.dlTeid == r.ulTeid) {
    print("gtp_setup_request_by_teid:UeId[%d],Request DlFwdTeid[%d],UlFwdTeid[%d] \n", ue, static_cast<int>(r.dlTeid),
          static_cast<int>(r.ulTeid));
    print("gtp_setup_request_by_teid:Error:UeId[%d],Request DlFwdTeid[%d],UlFwdTeid[%d] \n", ue, static_cast<int>(r.dlTeid),
          static_cast<int>(r.ulTeid));
    return -1;
  }
  if (r.dlFlag != 0 || r.ulFlag != 0) {
    for (int e = 0; e < kMaxPeerEnb; ++e) {
      for (const GtpFwdInfo& f : gstGtpFwdInfo[e]) {
        // The bearer's own tunnel of before is replaced, not a tunnel of another bearer.
        if (f.bUsedFlag == 0 || sameBearer(f, ue, r.rab)) continue;
        bool dl = r.dlFlag != 0 && f.bDlFwdInfo != 0 && f.u32DlFwdTeid == r.dlTeid;
        bool ul = r.ulFlag != 0 && f.bUlFwdInfo != 0 && f.u32UlFwdTeid == r.ulTeid;
        if (!dl && !ul) continue;
        print("gtp_setup_request_by_teid:UeId[%d],Request DlFwdTeid[%d], config DlFwdTeid[%d] Request UlFwdTeid[%d], config "
              "UlFwdTeid[%d]\n",
              ue, static_cast<int>(r.dlTeid), static_cast<int>(f.u32DlFwdTeid), static_cast<int>(r.ulTeid),
              static_cast<int>(f.u32UlFwdTeid));
        print("gtp_setup_request_by_teid:Error:UeId[%d],Request DlFwdTeid[%d], config DlFwdTeid[%d] Request UlFwdTeid[%d], "
              "config UlFwdTeid[%d]\n",
              ue, static_cast<int>(r.dlTeid), static_cast<int>(f.u32DlFwdTeid), static_cast<int>(r.ulTeid),
              static_cast<int>(f.u32UlFwdTeid));
        return -1;
      }
    }
  }
  return fwdSetup(ue, r, false);
}

int gtp_fwd_config_setup_request_by_teid(std::uint16_t ue, const std::uint8_t* item) {
  return fwdSetup(ue, fwdFromConfigItem(item), true);
}

int gtp_release_request_by_teid(std::uint16_t ue, const std::uint8_t* item) {
  using namespace release;
  std::uint32_t teid = loadBe32(item + kEnbTeid);
  for (int s = 0; s < kMaxSgw; ++s) {
    if (gstSGwInfo[s].used == 0) continue;
    int slot = gtp_find_teid(s, teid);
    if (slot < 0) continue;
    GtpInfo& g = gstGtpInfo[s][slot];
    if (g.u8RabIndex != item[kRab] || g.u16UeId != ue) {
      print(" gtp_release_request_by_teid : information mismatch for Teid[0x%x]. configuredUeId[%d], configuredRabIndex[%d], "
            "receivedUeId[%d], receivedRabIndex[%d] \n",
            teid, g.u16UeId, g.u8RabIndex, ue, item[kRab]);
      return -1;
    }
    unbindTunnel(s, slot);
    SGwInfo& e = gstSGwInfo[s];
    e.s32TunnelCnt -= 1;
    if (e.s32TunnelCnt <= 0) e = SGwInfo{};
    return 0;
  }
  print(" gtp_release_request_by_teid : cannot find the mapped Teid[0x%x], UeId[%d] \n", teid, ue);
  return -1;
}

int gtp_fwd_release_request_by_teid(std::uint16_t ue, const std::uint8_t* item) {
  FwdRequest bearer{};
  bearer.rab = item[0];
  return fwdRelease(ue, bearer, false);
}
int gtp_fwd_config_release_request_by_teid(std::uint16_t ue, const std::uint8_t* item) {
  return fwdRelease(ue, fwdFromConfigItem(item), true);
}

// ---- handlers ----

void gtp_setup_request_handler(const std::uint8_t* payload, std::size_t length) {
  handleRequest(payload, length, 3, 2, setup::kBytes, GtpSetupCnf, "GtpSetupReq",
                [](std::uint16_t ue, const std::uint8_t* item) {
                  if (gtp_setup_request_by_teid(ue, item) != 0) {
                    print("Failure : gtp_setup_request_by_teid");
                    return -1;
                  }
                  if (gtp_fwd_setup_request_by_teid(ue, item) != 0) {
                    print("Failure : gtp_fwd_setup_request_by_teid ");
                    return -1;
                  }
                  return 0;
                });
}

void gtp_release_request_handler(const std::uint8_t* payload, std::size_t length) {
  handleRequest(payload, length, 3, 2, release::kBytes, GtpReleaseCnf, "GtpReleaseReq",
                [](std::uint16_t ue, const std::uint8_t* item) {
                  if (gtp_release_request_by_teid(ue, item) != 0) return -1;
                  return gtp_fwd_release_request_by_teid(ue, item);
                });
}

void gtp_datafwdconf_request_handler(const std::uint8_t* payload, std::size_t length) {
  if (length < 4) {
    print("GtpDataFwdConfigReq: payload of %zu bytes is shorter than its head, ignored\n", length);
    return;
  }
  bool setUp = payload[2] == 1;
  handleRequest(payload, length, 4, 3, fwd::kBytes, GtpDataFwdConfigCnf, "GtpDataFwdConfigReq",
                [setUp](std::uint16_t ue, const std::uint8_t* item) {
                  int r = setUp ? gtp_fwd_config_setup_request_by_teid(ue, item)
                                : gtp_fwd_config_release_request_by_teid(ue, item);
                  if (r != 0) {
                    if (setUp)
                      print("[ERROR]gtp_datafwdconf_request_handler[SET_UP]:UeId=[%d] u8RabIndex[%d] \n", ue, item[0]);
                    else
                      print("[ERROR]gtp_datafwdconf_request_handler[REL]:UeId=[%d] u8RabIndex[%d] \n", ue, item[0]);
                  }
                  return r;
                });
}

void gtp_reconfig_request_handler(const std::uint8_t* payload, std::size_t length) {
  handleRequest(payload, length, 3, 2, reconf::kBytes, GtpReconfCnf, "GtpReconfReq",
                [](std::uint16_t ue, const std::uint8_t* item) {
                  using namespace reconf;
                  int sgw = 0, slot = 0;
                  if (gtp_find_gtpinfo_with_ueid(ue, item[kRb], sgw, slot) != 0) {
                    print("Fail => gtp_reconfig_request_handler: Not find at local DB UeId[%d],RabIndex[%d],RbId[%d] !!\n",
                          ue, item[kRab], item[kRb]);
                    return -1;
                  }
                  GtpInfo& g = gstGtpInfo[sgw][slot];
                  if (g.u16UeId != ue || g.u8RabIndex != item[kRab]) {
                    print(" gtp_reconfig_request_handler : information mismatch for Teid[0x%x]. configuredUeId[%d], "
                          "configuredRabIndex[%d], receivedUeId[%d], receivedRabIndex[%d] \n",
                          g.u32ENbTeid, g.u16UeId, g.u8RabIndex, ue, item[kRab]);
                    return -1;
                  }
                  if (item[kNewSgw] == 0) {
                    if (gtpuLogLevel.load() != 0) print("gtp_reconfig_request_handler: bSGwConfigInfo is FALSE !!");
                    return 0;
                  }
                  std::uint32_t addr = loadBe32(item + kSgwAddr);
                  gstSGwInfo[sgw].u32SGwIpAddr = addr;
                  gstSGwInfo[sgw].stPeerAddr = peerAddress(addr, gtp_getToSgw_port());
                  GtpInfo changed = g;
                  changed.u32SGwIpAddr = addr;
                  changed.u32SGwTeid = loadBe32(item + kSgwTeid);
                  unbindTunnel(sgw, slot);
                  bindTunnel(sgw, slot, changed);
                  return 0;
                });
}

}  // namespace upcore
