#pragma once
// Fixture of the handover tests: the PDCP fixture with the handover data path installed
// (PDCP's handover port, GTP-U's forwarded-data and end-marker sinks).

#include "upcore/app/HandoverWiring.h"
#include "upcore/pdcp/Handover.h"
#include "upcore/gtpu/Gtpu.h"
#include "upcore/gtpu/Tunnels.h"
#include "upcore/pdcp/tests/PdcpFixture.h"

namespace pdcptest {

class HandoverFixture : public PdcpFixture {
 protected:
  void SetUp() override {
    PdcpFixture::SetUp();
    upcore::installHandover();
  }
  void TearDown() override {
    upcore::setForwardedDataSink(nullptr);
    upcore::setEndMarkerSink(nullptr);
    upcore::setForwardingTunnelSink(nullptr);
    PdcpFixture::TearDown();
  }
};

}  // namespace pdcptest
