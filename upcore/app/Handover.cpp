#include "upcore/app/Handover.h"

#include <mutex>
#include <vector>

#include "platform/octeon/BigEndian.h"
#include "upcore/main/Log.h"
#include "upcore/pdcp/PdcpPaths.h"
#include "upcore/pdcp/Ports.h"
#include "upcore/pdcp/SduQueue.h"
#include "upcore/rlc/RlcDb.h"

namespace upcore {

namespace {
RateLimit gHandoverLines(4, 256);

// The rest of handover is not part of this build: each such request is refused with a line
// and changes nothing.
void notBuilt(const char* request, std::size_t length) {
  printLimited(gHandoverLines, "%s: handover is not supported by this upcore (%zu bytes ignored)\n", request, length);
}
}  // namespace

void fn_pdcpHoSetupReqProc(const std::uint8_t*, std::size_t length) { notBuilt("PdcpHoSetupReq", length); }

void fn_sendCPdcpDataFwdSnResponse(PdcpUeDbInfo& ue) {
  ue.eHoStatus = 1;
  std::vector<std::uint8_t> rsp(3, 0);
  octeon::storeBe16(rsp.data(), ue.ueIndex);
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
    e[0] = d.rbId;
    octeon::storeBe16(e + 1, static_cast<std::uint16_t>(fms));
    octeon::storeBe32(e + 3, hfn);
    octeon::storeBe16(e + 7, d.sn.Next_PDCP_TX_SN);
    octeon::storeBe32(e + 9, d.sn.TX_HFN);
    if (d.ulForwarding) {
      // Receive status as a PDCP status report has it: bit 7 of octet 0 is FMS + 1.
      for (const unsigned char* n = d.stRlcRxQue.head; n != nullptr; n = nodeNext(n)) {
        e[13] = 1;
        std::uint32_t k = (nodeSn(n) + 4096u - fms % 4096u) % 4096u;
        if (k == 0) continue;
        e[14 + (k - 1) / 8] |= static_cast<std::uint8_t>(0x80u >> ((k - 1) % 8));
      }
    }
    d.dlForwarding = d.ulForwarding = false;
    rsp.insert(rsp.end(), e, e + kSnEntryBytes);
    ++entries;
  }
  rsp[2] = entries;
  postToCellcore(kPdcpDataFwdSnResponse, rsp.data(), rsp.size());
}

void fn_pdcpDataFwdSNEnquiryProc(const std::uint8_t* payload, std::size_t length) {
  if (length < 3) {
    print("PdcpDataFwdSNEnquiry: payload of %zu bytes is shorter than its head, ignored\n", length);
    return;
  }
  std::uint16_t ueIndex = octeon::loadBe16(payload);
  PdcpUeDbInfo* ue = nullptr;
  std::uint32_t cause = 0;
  if (fn_GetPdcpUeDbInfo(ue, ueIndex, cause) != 0) {
    print("UE DB Assigning Failure UE ID = %d \n", ueIndex);
    return;
  }
  std::size_t count = payload[2];
  if (count > (length - 3) / 2) {
    print("PdcpDataFwdSNEnquiry: UE %d announces %zu entries, %zu fit the payload\n", ueIndex, count, (length - 3) / 2);
    count = (length - 3) / 2;
  }
  std::lock_guard<std::mutex> hold(mutexLock[ueIndex]);  // the uplink task works on the same queues
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = payload + 3 + 2 * i;
    PdcpDrbDbInfo* d = nullptr;
    if (fn_GetPdcpDrbDbInfo(d, *ue, entry[0], cause) != 0) {
      print("DRB DB Assigning Failure ");
      continue;
    }
    d->dlForwarding = true;
    if (entry[1] == 1) d->ulForwarding = true;
  }
  fn_sendCPdcpDataFwdSnResponse(*ue);
}
void fn_pdcpDataFwdIndProc(const std::uint8_t*, std::size_t length) { notBuilt("PdcpDataFwdInd", length); }
void fn_pdcpDataFwdSNIndProc(const std::uint8_t*, std::size_t length) { notBuilt("PdcpDataFwdSNInd", length); }
void fn_pdcpFwdResumeIndProc(const std::uint8_t*, std::size_t length) { notBuilt("PdcpFwdResumeInd", length); }

}  // namespace upcore
