// A bearer without its downlink queue: what PDCP hands to it is refused, not taken for sent.

#include "upcore/pdcp/PdcpPaths.h"
#include "upcore/pdcp/tests/PdcpFixture.h"

namespace {

using namespace pdcptest;
using namespace upcore;

class DlQueueBindingTest : public PdcpFixture {};

// A DRB whose downlink queue is not there (core 2 gave none at its set-up) refuses a PDU put
// to it, and an SDU from GTP-U for it takes no SN and leaves no stored copy behind (a copy
// of a PDU never queued would be sent later under an SN the next SDU takes).
TEST_F(DlQueueBindingTest, ADrbWithoutItsQueueRefusesWhatItIsGiven) {
  setUpUe(3, {upcoretest::BearerConf{}});
  PdcpDrbDbInfo& d = drb(3, 1);
  ASSERT_NE(d.dlQueue, nullptr);
  d.dlQueue = nullptr;
  const Bytes pdu(10, 1);
  EXPECT_NE(drb_put_data_to_dl_shm(d, 0, static_cast<std::uint16_t>(pdu.size()), pdu.data()), 0);
  const std::uint16_t next = d.sn.Next_PDCP_TX_SN;
  const Bytes sdu(20, 2);
  gtp_send_dl_data_to_pdcp(pdcpDataIndKey(3, 1, static_cast<std::uint16_t>(sdu.size())), sdu.data());
  EXPECT_EQ(d.sn.Next_PDCP_TX_SN, next);
  EXPECT_EQ(d.storage.count, 0);
}

}  // namespace
