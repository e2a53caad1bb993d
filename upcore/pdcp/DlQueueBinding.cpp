// A bearer's downlink SDU queue towards core 2, as PDCP reaches it through the bearer's
// record: attach, put, discard mark, and empty-and-detach at release.

#include "upcore/main/DlSduQueues.h"
#include "upcore/pdcp/PdcpPaths.h"

namespace upcore {

int pdcp_get_srb_external_shm(PdcpSrbDbInfo& srb) {
  srb.dlQueue = dlAttach(srb.ueIndex, 0, srb.rbId);
  return srb.dlQueue != nullptr ? 0 : -1;
}

int pdcp_get_drb_external_shm(PdcpDrbDbInfo& drb) {
  drb.dlQueue = dlAttach(drb.ueIndex, drb.qci, drb.rbId);
  return drb.dlQueue != nullptr ? 0 : -1;
}

int srb_put_data_to_dl_shm(PdcpSrbDbInfo& srb, std::uint16_t /*sn*/, std::uint16_t length, const std::uint8_t* pdu) {
  if (srb.dlQueue == nullptr) return -1;
  return dlPutSrb(srb.dlQueue, length, pdu);
}

bool wantsDeliveryConfirm(const PdcpDrbDbInfo& drb, std::uint16_t sn) {
  return drb.rlcMode == 0 && gStoreAlways && sn <= drb.sn.Maximum_PDCP_SN;
}

int drb_put_data_to_dl_shm(PdcpDrbDbInfo& drb, std::uint16_t sn, std::uint16_t length, const std::uint8_t* pdu) {
  if (drb.dlQueue == nullptr) return -1;
  return dlPutDrb(drb.dlQueue, drb.qci, drb.rlcMode == 1, wantsDeliveryConfirm(drb, sn), sn, length, pdu);
}

int fn_DiscardSdu_Shm(PdcpDrbDbInfo& drb, std::uint16_t sn) {
  return drb.dlQueue != nullptr ? dlDiscardSn(drb.dlQueue, sn) : 0;
}

void pdcp_rel_srb_external_shm(PdcpSrbDbInfo& srb) {
  if (srb.dlQueue != nullptr) dlEmpty(srb.dlQueue, true, srb.ueIndex);
}

void pdcp_rel_drb_external_shm(PdcpDrbDbInfo& drb) {
  if (drb.dlQueue != nullptr) {
    dlEmpty(drb.dlQueue, false, drb.ueIndex);
    dlDetachArea(drb.dlQueue, drb.qci);  // also while core 2 discards: the area is free again
  }
  drb.qci = 0;
}

}  // namespace upcore
