// PDCP discard timer and the bridge that makes PDCP the layer above the RLC receive side.

#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/Stats.h"
#include "upcore/pdcp/Handover.h"
#include "upcore/pdcp/PdcpPaths.h"
#include "upcore/pdcp/SduQueue.h"
#include "upcore/rlc/RlcUpper.h"

namespace upcore {

namespace {

constexpr std::uint64_t kDiscardNs[7] = {50000000ull, 100000000ull, 150000000ull, 300000000ull,
                                         500000000ull, 750000000ull, 1500000000ull};
RateLimit gUnsupportedLines{10};
RateLimit gDiscardLines{20};

// PDCP as the layer above RLC: the uplink entry points, delivery confirms, and the main-task
// pass (received status reports, then the discard timer), all with the UE's mutex held.
class PdcpAboveRlc : public RlcUpper {
 public:
  void amSrbDataInd(std::uint16_t ue, std::uint8_t rb, std::uint16_t n, const std::uint8_t* s) override {
    fn_CulbAmSrbRlcDataInd(ue, rb, n, s);
  }
  void amDrbDataInd(std::uint16_t ue, std::uint8_t rb, std::uint16_t n, const std::uint8_t* s) override {
    fn_CulbAmDrbRlcDataInd(ue, rb, n, s);
  }
  void umDataInd(std::uint16_t ue, std::uint8_t rb, std::uint16_t n, const std::uint8_t* s) override {
    fn_CulbUmRlcDataInd(ue, rb, n, s);
  }
  void dataCnf(const std::uint8_t record[6]) override { fn_CulbRlcDataCnf(record); }
  void mainTaskPass(std::uint16_t ueIndex) override {
    if (pstShmPdcp == nullptr || ueIndex >= kPdcpMaxUes) return;
    PdcpUeDbInfo& ue = pstShmPdcp[ueIndex];
    if (!ue.inUse) return;
    for (auto& d : ue.drb) {
      if (d.inUse) applyReceivedStatusReport(d);
    }
    if (ue.eHoStatus == 0) {
      fn_checkEndMarkerWait(ue);
      fn_checkPdcpDiscardTimer(ueIndex);
    }
  }
};

}  // namespace

void installPdcpAsRlcUpper() {
  static PdcpAboveRlc bridge;
  setRlcUpper(&bridge);
}

void fn_checkPdcpDiscardTimer(std::uint16_t ueIndex) {
  PdcpUeDbInfo* ue = nullptr;
  std::uint32_t cause = 0;
  if (fn_GetPdcpUeDbInfo(ue, ueIndex, cause) != 0) {
    print("CPDCP UE DB Getting Failure  UE ID = %d \n", ueIndex);
    return;
  }
  std::uint64_t now = monotonicNs();  // ages never follow the wall clock
  for (auto& d : ue->drb) {
    if (!d.inUse || d.rlcMode != 0 || d.discardTimer == 7) continue;
    std::uint64_t limit = 4294967295ull;
    if (d.discardTimer < 7) {
      limit = kDiscardNs[d.discardTimer];
    } else {
      printLimited(gUnsupportedLines, "Unsupported PDCP Discard Timer");
    }
    while (d.storage.head != nullptr) {
      std::uint64_t stored = nodeStoredNs(d.storage.head);
      if (now < stored || now - stored <= limit) break;
      std::uint16_t sn = nodeSn(d.storage.head);
      if (pdcpLevelSet()) print("PDCP SDU Discarded due to Timer Expired, SN:%d\n", sn);
      pdcpCount(kDlTimerDiscard);
      fn_FirstOutQue(d.storage);
      qciCount(d.qci);
      printLimited(gDiscardLines, "TMBR QCI = %d  QCI DISCARD COUNT = %d \n", d.qci, gstpdcpqcistats().get(4u * d.qci));
      fn_DiscardSdu_Shm(d, sn);
    }
  }
}

}  // namespace upcore
