// The link manager: every sender's signal, destination and payload; the status request over
// sectors; the start-up and its failures; the receiver thread woken by the mailbox.

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/ShMemUtils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmSon.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/VirtualSlot.h"
#include "platform/octeon/Cvmx.h"

namespace {

using namespace Cavium;
using linktest::LinkFixture;

// One row for each sender: the call to make and where its message must be found afterwards.
struct SenderCase {
  const char* name;
  // Takes the manager, the record and the separate data. Senders without a data piece ignore the
  // last argument.
  std::function<GBL::CmnResult(ShmMgrBase&, unsigned char*, unsigned char*)> send;
  std::uint16_t sigId;
  // Index of the transmit ring: 0 is the user-plane ring, 1 the rings that exist once for each
  // sector.
  unsigned entry;
  unsigned sector;
  // The length expected in the slot, header and data together: 5 + 32 = 37 for PDCP data.
  std::uint16_t payloadLength;
};

// Calls the manager's senders and its start-up, and reads the results straight from the ring
// headers and slots, or from the calls the peers recorded.
class ShmMgrTest : public LinkFixture {
 protected:
  // Looked up through the interface at every call, so the tests reach the manager as its users do.
  ShmMgrBase& mgr() { return *ShmMgrInterface::get().getBase(); }
  // Sets the put counts and indices back to 0, so the next message is the first and lands in slot
  // 0. The rings of both sectors must exist already, as after setUpRings(2).
  static void resetTxRings() {
    for (unsigned s = 0; s < 2; ++s) Ring::initHeader(txHeader(1, s), {2052, 192});
    Ring::initHeader(txHeader(0), {2052, 96});
  }
};

// The service's operations stand after the two destructors in the service's order of 31,
// from init to setSubBandMask; the deletion on a sector only this link has comes after them,
// and the implementation's own sendPdcpHoDataResumeReq last.
TEST(ShmMgrSlots, TheOperationsKeepTheServicesOrder) {
  struct Row {
    const char* operation;
    std::size_t slot;
  };
// The name in the row comes from the operation itself, so a failure message cannot drift from the
// slot it reports.
#define SHM_SLOT(Class, op) Row{#op, enbtest::virtualSlotOf(&Class::op)}
  const std::vector<Row> rows = {
      SHM_SLOT(ShmMgrBase, init), SHM_SLOT(ShmMgrBase, sendStatusReq), SHM_SLOT(ShmMgrBase, sendSnifferReq),
      SHM_SLOT(ShmMgrBase, sendFapiConfigReq), SHM_SLOT(ShmMgrBase, sendCellSetupReq),
      SHM_SLOT(ShmMgrBase, sendCellDeleteReq), SHM_SLOT(ShmMgrBase, sendMacTmDataReq),
      SHM_SLOT(ShmMgrBase, sendRlcMacPhySetupReq), SHM_SLOT(ShmMgrBase, sendRlcMacPhyHoSetupReq),
      SHM_SLOT(ShmMgrBase, sendRlcMacPhyHoPrepareReq), SHM_SLOT(ShmMgrBase, sendRlcMacPhyReconfReq),
      SHM_SLOT(ShmMgrBase, sendRlcMacReEstReq), SHM_SLOT(ShmMgrBase, sendRlcReEstReq),
      SHM_SLOT(ShmMgrBase, sendRlcMacPhyReleaseReq), SHM_SLOT(ShmMgrBase, sendPagingDataReq),
      SHM_SLOT(ShmMgrBase, sendPdcpDataReq), SHM_SLOT(ShmMgrBase, sendPdcpSetupReq),
      SHM_SLOT(ShmMgrBase, sendPdcpHoSetupReq), SHM_SLOT(ShmMgrBase, sendPdcpReconfReq),
      SHM_SLOT(ShmMgrBase, sendPdcpReEstReq), SHM_SLOT(ShmMgrBase, sendPdcpReleaseReq),
      SHM_SLOT(ShmMgrBase, sendPdcpDataFwdSnReq), SHM_SLOT(ShmMgrBase, sendPdcpDataFwdSnInd),
      SHM_SLOT(ShmMgrBase, sendPdcpDataFwdInd), SHM_SLOT(ShmMgrBase, sendPdcpDataFwdResumeInd),
      SHM_SLOT(ShmMgrBase, sendGtpSetupReq), SHM_SLOT(ShmMgrBase, sendGtpDataFwdConfigReq),
      SHM_SLOT(ShmMgrBase, sendGtpReleaseReq), SHM_SLOT(ShmMgrBase, getCqiReportValues),
      SHM_SLOT(ShmMgrBase, getUeThroughputValues), SHM_SLOT(ShmMgrBase, setSubBandMask),
      SHM_SLOT(ShmMgrBase, sendCellDeleteReqOnSector), SHM_SLOT(ShmMgrProd, sendPdcpHoDataResumeReq),
  };
#undef SHM_SLOT
  // Guards the list itself: a row left out would shift every later expectation. The 31 operations
  // are followed by the two additional ones.
  ASSERT_EQ(rows.size(), 31u + 2u);
  // Two table entries go to the destructors, so row 0, init, stands at slot 2 and the last row,
  // 32, at slot 34.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].slot, i + 2) << rows[i].operation;
}

TEST_F(ShmMgrTest, EverySenderWritesItsSignalToItsCoreAndSector) {
  // Two sectors, because the cell setup goes to sector 1 and the check at the end of the loop
  // needs a second ring to find empty.
  setUpRings(2);
  constexpr unsigned kC1 = 0, kC2 = 1;
  // Cell setup is the row that passes sector 1; the others must end up in sector 0. The two resume
  // rows share signal 0x302d, and the second casts to ShmMgrProd because that operation belongs to
  // the implementation, so the production manager must be installed here.
  const SenderCase cases[] = {
      {"sniffer", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendSnifferReq(GBL::ChannelId_stacksRrc, 6, r); }, 0x7020, kC2, 0, 6},
      {"fapi config", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendFapiConfigReq(GBL::ChannelId_stackManager, 1, r); }, 0x3078, kC2, 0, 1},
      {"cell setup", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendCellSetupReq(GBL::ChannelId_stacksRrc, 300, r, 1); }, 0x3000, kC2, 1, 300},
      {"cell delete", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendCellDeleteReq(GBL::ChannelId_stacksRrc, 1, r); }, 0x3004, kC2, 0, 1},
      {"mac tm data", [](ShmMgrBase& m, unsigned char* r, unsigned char* d) { return m.sendMacTmDataReq(GBL::ChannelId_stacksRrc, r, d); }, 0x300f, kC2, 0, 14 + 48},
      {"ue setup", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendRlcMacPhySetupReq(GBL::ChannelId_stacksRrc, 50, r); }, 0x3006, kC2, 0, 50},
      {"ue ho setup", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendRlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, 50, r); }, 0x3030, kC2, 0, 50},
      {"ho prepare", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendRlcMacPhyHoPrepareReq(GBL::ChannelId_stacksRrc, 5, r); }, 0x3036, kC2, 0, 5},
      {"ue reconf", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendRlcMacPhyReconfReq(GBL::ChannelId_stacksRrc, 40, r); }, 0x3008, kC2, 0, 40},
      {"rlc mac re-est", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendRlcMacReEstReq(GBL::ChannelId_stacksRrc, 8, r); }, 0x300c, kC2, 0, 8},
      {"rlc re-est", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendRlcReEstReq(GBL::ChannelId_stacksRrc, 2, r); }, 0x3026, kC2, 0, 2},
      {"ue release", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendRlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, 4, r); }, 0x300a, kC2, 0, 4},
      {"paging", [](ShmMgrBase& m, unsigned char* r, unsigned char* d) { return m.sendPagingDataReq(GBL::ChannelId_stacksRrc, r, d); }, 0x3010, kC2, 0, 14 + 48},
      {"pdcp data", [](ShmMgrBase& m, unsigned char* r, unsigned char* d) { return m.sendPdcpDataReq(GBL::ChannelId_stacksRrc, r, d); }, 0x3014, kC1, 0, 5 + 32},
      {"pdcp setup", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendPdcpSetupReq(GBL::ChannelId_stacksRrc, 40, r); }, 0x3015, kC1, 0, 40},
      {"pdcp ho setup", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendPdcpHoSetupReq(GBL::ChannelId_stacksRrc, 40, r); }, 0x3027, kC1, 0, 40},
      {"pdcp reconf", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendPdcpReconfReq(GBL::ChannelId_stacksRrc, 40, r); }, 0x3017, kC1, 0, 40},
      {"pdcp re-est", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendPdcpReEstReq(GBL::ChannelId_stacksRrc, 8, r); }, 0x301b, kC1, 0, 8},
      {"pdcp release", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendPdcpReleaseReq(GBL::ChannelId_stacksRrc, 2, r); }, 0x3019, kC1, 0, 2},
      {"fwd sn enquiry", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendPdcpDataFwdSnReq(GBL::ChannelId_stacksRrc, 9, r); }, 0x3029, kC1, 0, 9},
      {"fwd sn ind", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendPdcpDataFwdSnInd(GBL::ChannelId_stacksRrc, 9, r); }, 0x302c, kC1, 0, 9},
      {"fwd ind", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendPdcpDataFwdInd(GBL::ChannelId_stacksRrc, 9, r); }, 0x302b, kC1, 0, 9},
      {"fwd resume", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendPdcpDataFwdResumeInd(GBL::ChannelId_stacksRrc, 2, r); }, 0x302d, kC1, 0, 2},
      {"ho data resume", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return static_cast<ShmMgrProd&>(m).sendPdcpHoDataResumeReq(GBL::ChannelId_stacksRrc, 2, r); }, 0x302d, kC1, 0, 2},
      {"gtp setup", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendGtpSetupReq(GBL::ChannelId_stacksRrc, 60, r); }, 0x301c, kC1, 0, 60},
      {"gtp fwd config", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendGtpDataFwdConfigReq(GBL::ChannelId_stacksRrc, 60, r); }, 0x302e, kC1, 0, 60},
      {"gtp release", [](ShmMgrBase& m, unsigned char* r, unsigned char*) { return m.sendGtpReleaseReq(GBL::ChannelId_stacksRrc, 60, r); }, 0x3020, kC1, 0, 60},
  };
  std::vector<unsigned char> record(512), data(4096, 0xDD);
  // Each byte holds its own index, modulo 256, so a payload copied from a shifted address would
  // not match.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<unsigned char>(i);
  // These senders read the data length from the header, big-endian. Left as the pattern, bytes 3
  // and 4 would read 0x0304, which is 772 bytes and not 32.
  record[3] = 0, record[4] = 32;   // data length of a 5-byte PDCP header
  // Lies behind the five PDCP header bytes, so both lengths can stand in the same record.
  record[12] = 0, record[13] = 48; // data length of a 14-byte MAC TM / paging header
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the second case would find a put count of 2 and its message in slot 1.
    resetTxRings();
    ASSERT_EQ(GBL::RESULT_SUCCESS, c.send(mgr(), record.data(), data.data()));
    unsigned char* h = txHeader(c.entry, c.sector);
    ASSERT_EQ(1u, field(h, Ring::kPuts));
    // The ring header takes 40 bytes, so this is slot 0.
    const unsigned char* slot = h + 40;
    EXPECT_EQ(c.sigId, octeon::loadBe16(slot));
    EXPECT_EQ(c.payloadLength, octeon::loadBe16(slot + 2));
    // Compares at most five bytes, the part that comes from the record in every case. A shorter
    // payload, such as the one-byte cell delete, is compared only over its own length.
    EXPECT_EQ(0, std::memcmp(slot + 4, record.data(), std::min<std::size_t>(c.payloadLength, 5)));
    unsigned other = c.sector == 0 ? 1 : 0;
    // Only entry 1 has a ring for each sector here, so only there can a message land in the wrong
    // one.
    if (c.entry == 1) {
      EXPECT_EQ(0u, field(txHeader(1, other), Ring::kPuts));
    }
  }
}

TEST_F(ShmMgrTest, HeaderAndDataRequestsJoinTheirPiecesInTheSlot) {
  setUpRings();
  // The last two bytes give 0x0010 = 16 bytes of data, so the slot must hold 5 + 16 = 21.
  unsigned char header[5] = {9, 8, 7, 0x00, 0x10};
  std::vector<unsigned char> data(64, 0x42);
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().sendPdcpDataReq(GBL::ChannelId_stacksRrc, header, data.data()));
  const unsigned char* slot = txHeader(0) + 40;
  EXPECT_EQ(21, octeon::loadBe16(slot + 2));
  EXPECT_EQ(0, std::memcmp(slot + 4, header, 5));
  // The last data byte, index 15, right behind the five header bytes.
  EXPECT_EQ(0x42, slot[4 + 5 + 15]);
  // The source has 64 bytes of 0x42, yet the byte after the sixteenth is untouched: the header's
  // length decides, not the buffer.
  EXPECT_EQ(0, slot[4 + 5 + 16]);
  unsigned char tmHeader[14] = {};
  // An all-zero header announces no data, so a null data pointer is accepted and only the 14
  // header bytes go out.
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().sendMacTmDataReq(GBL::ChannelId_stacksRrc, tmHeader, nullptr));
  EXPECT_EQ(14, octeon::loadBe16(txHeader(1) + 40 + 2));
  unsigned char tooLong[14] = {};
  // 0x08 in the high byte is 0x0800 = 2048. With the header that makes 2062 bytes, 14 more than a
  // slot carries, although the data alone would fit.
  tooLong[12] = 0x08;  // 2048 bytes of data behind a 14-byte header
  std::vector<unsigned char> big(2048);
  EXPECT_EQ(GBL::RESULT_FAILURE, mgr().sendPagingDataReq(GBL::ChannelId_stacksRrc, tooLong, big.data()));
  // A null header is refused even though there is data to send.
  EXPECT_EQ(GBL::RESULT_FAILURE, mgr().sendPdcpDataReq(GBL::ChannelId_stacksRrc, nullptr, data.data()));
}

// The link stops (its rings forgotten, as at exit) while a send is between filling its slot
// and publishing it: the send publishes into the ring it filled, and does not look the ring
// up again (it is gone from the table by then).
TEST_F(ShmMgrTest, ASendWhoseLinkStopsMidwayPublishesIntoTheRingItFilled) {
  setUpRings();
  // Kept from before the stop, because txHeader returns null afterwards while the ring's memory
  // can still be read.
  unsigned char* ring = txHeader(1);
  // The trace comes after the slot is filled and before it is published, which makes it the place
  // to stop the link in mid-send.
  peers.duringTrace = [] { shmCoreForgetRings(); };
  unsigned char record[4] = {1, 2, 3, 4};
  EXPECT_EQ(GBL::RESULT_SUCCESS, mgr().sendRlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, 4, record));
  EXPECT_EQ(nullptr, txHeader(1)) << "the link was stopped";
  // The write index moved from 0 to 1 in the old ring: the message was published there.
  EXPECT_EQ(1u, field(ring, Ring::kInpo));
  EXPECT_EQ(1u, field(ring, Ring::kPuts));
  EXPECT_EQ(0x300a, octeon::loadBe16(ring + 40));
  // Removed so that the next send fails because its ring is gone, not through anything the hook
  // does.
  peers.duringTrace = nullptr;
  EXPECT_EQ(GBL::RESULT_FAILURE, mgr().sendRlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, 4, record));
}

// A burst of requests larger than the ring toward upcore (96 slots): a request that finds the
// ring full waits for its consumer to take a slot, and every request arrives, in order. The
// consumer starts taking only once a send has found the ring full (its _full count). Nothing
// was lost, so nothing is an error: the full ring is a warning naming the signal that waited.
TEST_F(ShmMgrTest, ABurstBeyondTheRingWaitsForItsConsumerAndLosesNoRequest) {
  setUpRings(1);
  enbtest::LogCapture capture;
  capture.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_INFO);
  // More than the 95 messages a ring of 96 slots can hold, so the sender has to wait at least
  // once.
  constexpr unsigned kRequests = 150;
  unsigned char* ring = txHeader(0);
  const Ring::Geometry g{2052, 96};
  // Written by the consumer thread alone and read by the test only after the join, so it needs no
  // lock.
  std::vector<unsigned> taken;
  std::thread consumer([&] {
    // Bounds both loops, so that a lost message fails the test and does not hang it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (field(ring, Ring::kFull) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    while (taken.size() < kRequests && std::chrono::steady_clock::now() < deadline) {
      unsigned char* slot = nullptr;
      if (Ring::rxTake(ring, g, &slot) == Ring::RxStatus::Taken) {
        // A wrong signal is noted as 0xffff, which no request number below 150 can match.
        taken.push_back(octeon::loadBe16(slot) == 0x3019 ? octeon::loadBe16(slot + 4) : 0xffff);
      } else {
        std::this_thread::yield();
      }
    }
  });
  unsigned refused = 0;
  for (unsigned i = 0; i < kRequests; ++i) {
    unsigned char record[2];
    // The payload is the request's own number, which lets the end of the test check the order.
    octeon::storeBe16(record, static_cast<std::uint16_t>(i));
    if (mgr().sendPdcpReleaseReq(GBL::ChannelId_stacksRrc, 2, record) != GBL::RESULT_SUCCESS) ++refused;
  }
  // Must come before the checks: the sender may finish while the last messages are still being
  // taken.
  consumer.join();
  EXPECT_EQ(0u, refused);
  EXPECT_GE(field(ring, Ring::kFull), 1u);  // the burst did fill the ring
  EXPECT_EQ(0, capture.count("user.error")) << capture.text();
  // Each time the ring was found full: the ring's warning and the one naming the signal.
  const int full = static_cast<int>(field(ring, Ring::kFull));
  // Each full ring gives two warning lines, hence the halving. The next two checks count each kind
  // by itself.
  EXPECT_EQ(full, capture.count("user.warn |") / 2) << capture.text();
  EXPECT_EQ(full, capture.count("tx queue is full.")) << capture.text();
  EXPECT_EQ(full, capture.count("|Can't get send buffer for signal 0x3019")) << capture.text();
  ASSERT_EQ(kRequests, taken.size());
  for (unsigned i = 0; i < kRequests; ++i) EXPECT_EQ(i, taken[i]) << i;
}

// A ring whose consumer takes nothing: the request is refused once the wait is over.
TEST_F(ShmMgrTest, ARequestOnARingThatStaysFullIsRefused) {
  setUpRings(1);
  unsigned char record[2] = {0, 1};
  unsigned sent = 0;
  while (sent < 95 && mgr().sendPdcpReleaseReq(GBL::ChannelId_stacksRrc, 2, record) == GBL::RESULT_SUCCESS) ++sent;
  // One of the 96 slots always stays free, so 95 messages fill the ring.
  ASSERT_EQ(95u, sent);
  // Returns only after the sender has given up waiting for a free slot.
  EXPECT_EQ(GBL::RESULT_FAILURE, mgr().sendPdcpReleaseReq(GBL::ChannelId_stacksRrc, 2, record));
  // The refused request left the put count alone.
  EXPECT_EQ(95u, field(txHeader(0), Ring::kPuts));
}

TEST_F(ShmMgrTest, StatusRequestAsksEverySectorAndStopsAtTheFirstFailure) {
  // Three sectors, so that one stands before the failing sector and one after it.
  setUpRings(3);
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().sendStatusReq(GBL::ChannelId_stackManager));
  for (unsigned s = 0; s < 3; ++s) {
    unsigned char* h = txHeader(1, s);
    EXPECT_EQ(1u, field(h, Ring::kPuts)) << s;
    EXPECT_EQ(0x2001, octeon::loadBe16(h + 40));
    // A status request carries no payload, only the signal.
    EXPECT_EQ(0, octeon::loadBe16(h + 42));
  }
  // Sector 1's ring full (its consumer took nothing): sector 0 is asked, sector 2 is not.
  unsigned filled = 1;
  while (filled < 192 && shmMgrSendToCore2(SIG_StatusReq, 0, nullptr, 0, nullptr, 1) == GBL::RESULT_SUCCESS) ++filled;
  // The count starts at 1 for the status request already in the ring; 190 more fill the 191 usable
  // slots of 192.
  ASSERT_EQ(191u, filled);
  EXPECT_EQ(GBL::RESULT_FAILURE, mgr().sendStatusReq(GBL::ChannelId_stackManager));
  // Two by now, one from each status request: sector 0 was asked before the failure in sector 1.
  EXPECT_EQ(2u, field(txHeader(1, 0), Ring::kPuts));
  // Still the one from the first request, since the loop over the sectors ended at sector 1.
  EXPECT_EQ(1u, field(txHeader(1, 2), Ring::kPuts));
  // No sector: nothing to ask, so no confirm would come; the request fails with a line.
  platform.sectors = 0;
  {
    enbtest::LogCapture capture;
    capture.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_INFO);
    EXPECT_EQ(GBL::RESULT_FAILURE, mgr().sendStatusReq(GBL::ChannelId_stackManager));
    EXPECT_TRUE(capture.contains("|sendStatusReq|The platform has no sector (number-of-sectors 0): no status to request"))
        << capture.text();
    EXPECT_EQ(2u, field(txHeader(1, 0), Ring::kPuts)) << "nothing sent";
  }
  platform.fail = true;
  EXPECT_EQ(GBL::RESULT_FAILURE, mgr().sendStatusReq(GBL::ChannelId_stackManager));
}

TEST_F(ShmMgrTest, InitRefusesAnyCoreButTheFirstAndTouchesNothing) {
  // Makes the calling thread appear to run on core 1, which init must refuse.
  octeon::setCoreNumber(1);
  EXPECT_EQ(GBL::RESULT_FAILURE, mgr().init(GBL::ChannelId_stackManager));
  octeon::setCoreNumber(-1);
  EXPECT_EQ(ShmLinkState::Stopped, shmLinkState());
  // Neither the ring memory nor the block for the CQI values was allocated, so the refusal comes
  // before any set-up.
  EXPECT_EQ(nullptr, cvmx_bootmem_find_named_block("shmem_c0_c1"));
  EXPECT_EQ(nullptr, cvmx_bootmem_find_named_block(Son::kCqiBlock));
}

TEST_F(ShmMgrTest, InitReportsSetUpFailuresAndCanBeRetried) {
  platform.fail = true;
  EXPECT_EQ(GBL::RESULT_FAILURE, mgr().init(GBL::ChannelId_stackManager));
  platform.fail = false;
  // Takes the block's name first with only 10 bytes, so init meets an existing block that cannot
  // hold its ring.
  ASSERT_NE(nullptr, cvmx_bootmem_alloc_named(10, 8, "shmem_c1_c0"));  // too small for its ring
  EXPECT_EQ(GBL::RESULT_FAILURE, mgr().init(GBL::ChannelId_stackManager));
  // After a failure the state is Stopped again and no receive ring is left registered.
  EXPECT_EQ(ShmLinkState::Stopped, shmLinkState());
  EXPECT_EQ(nullptr, rxHeader(0));
}

TEST_F(ShmMgrTest, InitSetsEverythingUpOnceAndASecondInitStartsNoSecondReceiver) {
  platform.sectors = 2;
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().init(GBL::ChannelId_stackManager));
  EXPECT_EQ(ShmLinkState::Running, shmLinkState());
  ASSERT_NE(nullptr, txHeader(1, 1));
  ASSERT_NE(nullptr, cvmx_bootmem_find_named_block(Son::kAlgoBlock));
  unsigned char* c2 = rxHeader(1, 1);
  std::uint8_t body[2] = {1, 1};
  // Posted before the second init on purpose: if that call initialised the rings again, this
  // message would be lost and the wait below would fail.
  ASSERT_EQ(Ring::TxStatus::Ok, Ring::post(c2, {2052, 192}, 0x2002, body, 2, nullptr, 0));
  // A repeated init reports success while leaving the running link as it is.
  EXPECT_EQ(GBL::RESULT_SUCCESS, mgr().init(GBL::ChannelId_stackManager));
  // Bit 0x20 announces the rings of entry 1, in every sector.
  octeon::mailboxRaise(0, 0x20);
  ASSERT_TRUE(peers.waitFor("statusCnf", 1));
  // Only one receiver drained the ring: the message was taken exactly once.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(1u, peers.calls("statusCnf").size());
  // The ring's own count agrees: one take, with no second reader on the same slot.
  EXPECT_EQ(1u, field(c2, Ring::kGets));
}

TEST_F(ShmMgrTest, TheMailboxBitsSayWhichRingsAreDrained) {
  platform.sectors = 2;
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().init(GBL::ChannelId_stackManager));
  std::uint8_t body[2] = {1, 1};
  ASSERT_EQ(Ring::TxStatus::Ok, Ring::post(rxHeader(0), {2052, 96}, 0x3016, body, 2, nullptr, 0));
  ASSERT_EQ(Ring::TxStatus::Ok, Ring::post(rxHeader(1, 1), {2052, 192}, 0x2002, body, 2, nullptr, 0));
  // Both rings hold a message by now, so a receiver that drained on any wake-up would deliver
  // something.
  octeon::mailboxRaise(0, 0x01);  // no ring's bit
  // Nothing can signal that no delivery happened, so the test gives the receiver 30 ms to do the
  // wrong thing.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(peers.calls().empty());
  octeon::mailboxRaise(0, 0x20);
  ASSERT_TRUE(peers.waitFor("statusCnf", 1));
  // The user-plane ring still holds its message: bit 0x20 does not cover entry 0.
  EXPECT_TRUE(peers.calls("shmDataInd").empty());
  // Exactly one empty look, which also shows that the earlier 0x01 did not touch this ring.
  EXPECT_EQ(1u, field(rxHeader(1, 0), Ring::kEmpty));  // sector 0 was looked at and empty
  // Bit 0x10 is the one for entry 0 and releases the message that has waited since the start.
  octeon::mailboxRaise(0, 0x10);
  ASSERT_TRUE(peers.waitFor("shmDataInd", 1));
}

// A mailbox whose reads always fail.
class BrokenMailbox : public MailboxDeviceBase {
 public:
  // Opening succeeds, so init passes and the failure shows only in the receiver's reads.
  int open() override { return 0; }
  int read() override {
    ++reads;
    return -1;
  }
  void wake() override {}
  // Atomic because the receiver thread counts while the test reads.
  std::atomic<int> reads{0};
};

TEST_F(ShmMgrTest, AFailingMailboxStillDrainsEveryRingWithoutSpinning) {
  BrokenMailbox mailbox;
  GBL::ScopedOverride useBroken(MailboxDeviceInterface::get(), mailbox);
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().init(GBL::ChannelId_stackManager));
  std::uint8_t body[2] = {1, 1};
  ASSERT_EQ(Ring::TxStatus::Ok, Ring::post(rxHeader(1), {2052, 192}, 0x2002, body, 2, nullptr, 0));
  // No mailbox bit was raised: the message arrives because a failed read is treated as a reason to
  // look at the rings.
  ASSERT_TRUE(peers.waitFor("statusCnf", 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // At most ten reads in over 300 ms means the receiver pauses after a failure; a loop without a
  // pause would make far more.
  EXPECT_LE(mailbox.reads.load(), 10);
  // Stops the receiver thread while the local mailbox still exists; the thread reads from it until
  // then.
  shmLinkShutdown();
}

// PHY controller stand-in for platform type 4: counts its calls, fails on request.
class CountingPhyController : public LinkPhyControllerBase {
 public:
  GBL::CmnResult configShmem() override { return failConfig ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS; }
  // Called from the polling loop. The count shows that polling runs, and a failure returned here
  // ends it.
  GBL::CmnResult handlePhyInitRsp() override {
    ++passes;
    return stop.load() ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
  }
  // A plain flag is enough, as it changes only before the polling has started.
  bool failConfig = false;
  std::atomic<int> passes{0};
  // Atomic, unlike failConfig, because the test sets it while the receiver is polling.
  std::atomic<bool> stop{false};
};

TEST_F(ShmMgrTest, OnPlatformType4TheRingsComeFromPoolsAndArePolledWithoutMailbox) {
  CountingPhyController phyc;
  GBL::ScopedOverride usePhyc(LinkPhyControllerInterface::get(), phyc);
  platform.platformType = kPlatformTypeNerith73xx;
  platform.sectors = 2;
  // On this platform type the rings are carved from pools, so init fails until initMemBlocks has
  // made them.
  ASSERT_EQ(GBL::RESULT_FAILURE, mgr().init(GBL::ChannelId_stackManager));  // the pools are not there yet
  ASSERT_EQ(GBL::RESULT_SUCCESS, ShMemUtilsInterface::get().initMemBlocks());
  phyc.failConfig = true;
  // The pools exist now, so this failure comes from configShmem alone.
  EXPECT_EQ(GBL::RESULT_FAILURE, mgr().init(GBL::ChannelId_stackManager));
  phyc.failConfig = false;
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().init(GBL::ChannelId_stackManager));
  EXPECT_EQ(0, cavMemBlkFindTry("shmem_c2_c0"));  // carved by the allocator, not a boot-memory block
  EXPECT_EQ(nullptr, cvmx_bootmem_find_named_block("shmem_c2_c0"));
  std::uint8_t body[2] = {1, 1};
  ASSERT_EQ(Ring::TxStatus::Ok, Ring::post(rxHeader(1, 1), {2052, 192}, 0x2002, body, 2, nullptr, 0));
  ASSERT_EQ(Ring::TxStatus::Ok, Ring::post(rxHeader(0), {2052, 96}, 0x3016, body, 2, nullptr, 0));
  // Both messages arrive although nothing raised the mailbox, so polling must have found them, in
  // sector 1 as well.
  ASSERT_TRUE(peers.waitFor("statusCnf", 1));
  ASSERT_TRUE(peers.waitFor("shmDataInd", 1));
  EXPECT_GE(phyc.passes.load(), 1);
  phyc.stop = true;
  // Lets a pass already under way finish before the count is read; otherwise the two readings
  // could differ by that pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int passes = phyc.passes.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(passes, phyc.passes.load());  // a failed PHY check ends the polling
  // Ends the link before the local controller and its override are destroyed.
  shmLinkShutdown();
}

}  // namespace
