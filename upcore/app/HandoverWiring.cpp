#include "upcore/app/HandoverWiring.h"

#include "upcore/gtpu/Gtpu.h"
#include "upcore/gtpu/Tunnels.h"
#include "upcore/pdcp/Handover.h"

namespace upcore {

namespace {

void forwardedDataSink(bool dl, SduKey key, const std::uint8_t* payload) {
  if (dl) {
    gtp_send_dl_fwd_data_to_pdcp(key, payload);
  } else {
    gtp_send_ul_fwd_data_to_pdcp(key, payload);
  }
}

}  // namespace

void installHandover() {
  setHandoverPort(&pdcpHandover());
  setForwardedDataSink(forwardedDataSink);
  setEndMarkerSink(pdcpEndMarkerInd);
  setForwardingTunnelSink(pdcpForwardingTunnelInd);
}

}  // namespace upcore
