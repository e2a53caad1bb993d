/*
 * Holds the neighbour pointers that the setters install and the getters hand out; the objects stay
 * the installer's, since nothing here deletes them.
 */
#include "upcore/pdcp/Ports.h"

#include "upcore/pdcp/Handover.h"
#include "upcore/pdcp/PdcpDb.h"
#include "upcore/pdcp/SduQueue.h"

namespace upcore {

namespace {
CellcorePort* gCellcore = nullptr;
GtpuPort* gGtpu = nullptr;
HandoverPort* gHandover = nullptr;
}  // namespace

void RecordingHandover::fn_HfnNumberingForwardedULData(PdcpDrbDbInfo& drb) { numbered.push_back(drb.rbId); }

int RecordingHandover::holdNewSdu(PdcpDrbDbInfo& drb, std::uint16_t length, const std::uint8_t* sdu) {
  // Recorded before the SDU is queued, so an SDU that the held queue refuses is listed too.
  heldFor.push_back(drb.rbId);
  return fn_FirstInputQueSdu(drb.held, length, sdu);
}

void setCellcorePort(CellcorePort* port) { gCellcore = port; }
void setGtpuPort(GtpuPort* port) { gGtpu = port; }
void setHandoverPort(HandoverPort* port) { gHandover = port; }
CellcorePort* cellcorePort() { return gCellcore; }
GtpuPort* gtpuPort() { return gGtpu; }
HandoverPort& handoverPort() { return gHandover != nullptr ? *gHandover : pdcpHandover(); }

// Without a port the result is -1, the same as when the ring cannot take the message.
int postToCellcore(std::uint16_t sigId, const std::uint8_t* payload, std::size_t length) {
  return gCellcore != nullptr ? gCellcore->post(sigId, payload, length) : -1;
}

}  // namespace upcore
