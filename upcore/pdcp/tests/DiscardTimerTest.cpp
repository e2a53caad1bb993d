// PDCP discard timer on an injected monotonic clock.

#include "upcore/pdcp/Handover.h"
#include "upcore/pdcp/tests/PdcpFixture.h"
#include "upcore/rlc/RlcUpper.h"

namespace {

using namespace pdcptest;
using namespace upcore;
using upcoretest::BearerConf;

class DiscardTimerTest : public PdcpFixture {
 protected:
  void store(PdcpDrbDbInfo& d, std::uint16_t sn, std::uint64_t atNs) {
    gNowNs = atNs;
    std::uint8_t x = 1;
    ASSERT_EQ(fn_FirstInputQue(d.storage, 1, &x, sn, 0), 0);
  }
};

TEST_F(DiscardTimerTest, AgesAgainstTheBearersDiscardTime) {
  BearerConf am;
  am.discardCode = 6;  // 1,500 ms
  setUpUe(1, {am});
  auto& d = drb(1, 1);
  // The QCI counters outlive a start: the discard count goes on from what earlier tests left.
  const std::uint32_t base = gstpdcpqcistats().get(4 * 9);
  auto tmbr = [base](std::uint32_t n) { return "TMBR QCI = 9  QCI DISCARD COUNT = " + std::to_string(base + n) + " \n"; };
  const std::uint64_t t0 = 10'000'000'000ull;
  store(d, 1, t0);
  store(d, 2, t0 + 50'000'000ull);
  store(d, 3, t0 + 400'000'000ull);
  store(d, 4, t0 + 1'000'000'000ull);
  gNowNs = t0 + 1'600'000'000ull;  // SNs 1 and 2 are older than 1.5 s; SN 3 is exactly 1.2 s
  fn_checkPdcpDiscardTimer(1);
  EXPECT_EQ(d.storage.count, 2);
  EXPECT_EQ(nodeSn(d.storage.head), 3);
  EXPECT_EQ(stat(kDlTimerDiscard), 2u);
  EXPECT_EQ(lines_.count(tmbr(1)), 1u);
  EXPECT_EQ(lines_.count(tmbr(2)), 1u);
  gNowNs = t0 + 1'900'000'000ull;  // SN 3 exactly 1.5 s old: stays
  fn_checkPdcpDiscardTimer(1);
  EXPECT_EQ(d.storage.count, 2);
}

// Each discard time (codes 0..6: 50, 100, 150, 300, 500, 750 and 1,500 ms) at its edge: an SDU
// exactly that old stays, one a nanosecond older is discarded. A code past the table (8) ages
// against 4,294,967,295 ns.
TEST_F(DiscardTimerTest, EachDiscardTimeKeepsAnSduOfItsAgeAndDiscardsOnePast) {
  const struct {
    std::uint32_t code;
    std::uint64_t ns;
  } rows[] = {{0, 50'000'000ull},  {1, 100'000'000ull}, {2, 150'000'000ull},   {3, 300'000'000ull},
              {4, 500'000'000ull}, {5, 750'000'000ull}, {6, 1'500'000'000ull}, {8, 4'294'967'295ull}};
  const std::uint64_t t0 = 20'000'000'000ull;
  for (const auto& r : rows) {
    const std::uint32_t code = r.code;
    SCOPED_TRACE(code);
    BearerConf am;
    am.discardCode = code;
    const auto u = static_cast<std::uint16_t>(10 + code);
    setUpUe(u, {am});
    auto& d = drb(u, 1);
    store(d, 1, t0);
    gNowNs = t0 + r.ns;
    fn_checkPdcpDiscardTimer(u);
    EXPECT_EQ(d.storage.count, 1);
    gNowNs += 1;
    fn_checkPdcpDiscardTimer(u);
    EXPECT_EQ(d.storage.count, 0);
  }
}

// An SDU sent again (a re-establishment resends what an AM bearer stores) ages from the resend:
// 600 ms after it, with 1,500 ms gone since the SDU came, it stays; 1,500 ms and 1 ns after it,
// it goes.
TEST_F(DiscardTimerTest, AnSduSentAgainAgesFromItsResend) {
  BearerConf am;
  am.discardCode = 6;  // 1,500 ms
  setUpUe(4, {am});
  auto& d = drb(4, 1);
  const std::uint64_t t0 = 30'000'000'000ull;
  gNowNs = t0;
  gtp_send_dl_data_to_pdcp(pdcpDataIndKey(4, 1, 10), upcoretest::sdu(10, 1).data());
  ASSERT_EQ(d.storage.count, 1);
  gNowNs = t0 + 1'000'000'000ull;
  auto req = upcoretest::ueOnlyReq(4);
  fn_pdcpReEstablishmentReqProc(req.data(), req.size());
  EXPECT_EQ(core2_.drainDl(d.dlQueue).size(), 1u) << "sent again";
  gNowNs = t0 + 1'600'000'000ull;
  fn_checkPdcpDiscardTimer(4);
  EXPECT_EQ(d.storage.count, 1);
  gNowNs = t0 + 2'500'000'001ull;
  fn_checkPdcpDiscardTimer(4);
  EXPECT_EQ(d.storage.count, 0);
}

// The discard lines come in bursts under their limits: of 26 SDUs discarded in one pass the
// first 20 print their line, and the next discard a second later prints its own with the count
// held back; a bearer of a discard code past the table prints its line at the first 10 passes.
TEST_F(DiscardTimerTest, DiscardLinesComeInBurstsUnderTheirLimits) {
  BearerConf am, odd;
  am.discardCode = 0;  // 50 ms
  odd.rbId = 2;
  odd.discardCode = 8;
  odd.qci = 5;
  setUpUe(5, {am, odd});
  auto& d = drb(5, 1);
  const std::uint32_t base = gstpdcpqcistats().get(4 * 9);
  const std::uint64_t t0 = 40'000'000'000ull;
  for (std::uint16_t sn = 0; sn < 27; ++sn) store(d, sn, sn < 26 ? t0 : t0 + 1'000'000'000ull);
  lines_.clear();
  gNowNs = t0 + 60'000'000ull;
  fn_checkPdcpDiscardTimer(5);
  auto tmbr = [](std::uint32_t count) { return "TMBR QCI = 9  QCI DISCARD COUNT = " + std::to_string(count) + " \n"; };
  std::vector<std::string> expected;
  for (std::uint32_t i = 1; i <= 20; ++i) expected.push_back(tmbr(base + i));
  expected.push_back("Unsupported PDCP Discard Timer");
  EXPECT_EQ(lines_.all(), expected);
  EXPECT_EQ(d.storage.count, 1);
  lines_.clear();
  gNowNs = t0 + 1'060'000'000ull;
  for (int pass = 0; pass < 14; ++pass) fn_checkPdcpDiscardTimer(5);
  std::string held = tmbr(base + 27);
  held.insert(held.size() - 1, " [6 more suppressed]");
  expected = {held};
  for (int pass = 0; pass < 9; ++pass) expected.push_back("Unsupported PDCP Discard Timer");
  EXPECT_EQ(lines_.all(), expected) << "the unsupported code's burst of 10 is spent after its tenth pass";
  gstpdcpqcistats().set(4 * 9, base);  // the QCI counters outlive a start: later tests count from here
}

TEST_F(DiscardTimerTest, DiscardedSdusAreMarkedForCore2) {
  BearerConf am;
  am.discardCode = 0;  // 50 ms
  setUpUe(2, {am});
  auto& d = drb(2, 1);
  gNowNs = 5'000'000'000ull;
  for (int i = 0; i < 3; ++i) gtp_send_dl_data_to_pdcp(pdcpDataIndKey(2, 1, 10), upcoretest::sdu(10, 1).data());
  gNowNs += 60'000'000ull;
  fn_checkPdcpDiscardTimer(2);
  EXPECT_EQ(d.storage.count, 0);
  EXPECT_TRUE(core2_.drainDl(d.dlQueue).empty()) << "all three marked for discard";
}

TEST_F(DiscardTimerTest, InfiniteUmAndHandoverBearersKeepTheirSdus) {
  BearerConf inf, um, odd;
  inf.rbId = 1;
  inf.discardCode = 7;
  um.rbId = 2;
  um.rlcMode = 1;
  um.discardCode = 0;
  um.qci = 8;
  odd.rbId = 3;
  odd.discardCode = 8;
  odd.qci = 5;
  setUpUe(3, {inf, um, odd});
  for (std::uint8_t rb : {1, 2, 3}) store(drb(3, rb), 1, 1'000'000'000ull);
  gNowNs = 3'000'000'000ull;
  fn_checkPdcpDiscardTimer(3);
  EXPECT_EQ(drb(3, 1).storage.count, 1);
  EXPECT_EQ(drb(3, 2).storage.count, 1);
  EXPECT_EQ(drb(3, 3).storage.count, 1) << "code 8: 4.29 s";
  EXPECT_EQ(lines_.count("Unsupported PDCP Discard Timer"), 1u);
  // In handover the main-task pass does not run the timer.
  ue(3).eHoStatus = 2;
  gNowNs = 100'000'000'000ull;
  installPdcpAsRlcUpper();
  fn_Rlc_Reassembly_Self_Notify();
  EXPECT_EQ(drb(3, 3).storage.count, 1);
  ue(3).eHoStatus = 0;
  fn_Rlc_Reassembly_Self_Notify();
  EXPECT_EQ(drb(3, 3).storage.count, 0);
}

// The main-task pass over a UE RLC may hold but PDCP does not (index 40), or past PDCP's table
// (64, and the largest index, far beyond it), touches nothing and prints nothing; the timer asked
// for UE 40 itself says it has none.
TEST_F(DiscardTimerTest, APassOverAUeWithoutPdcpEntityLeavesItAlone) {
  installPdcpAsRlcUpper();
  lines_.clear();
  rlcUpper()->mainTaskPass(40);
  rlcUpper()->mainTaskPass(kPdcpMaxUes);
  rlcUpper()->mainTaskPass(0xFFFF);
  EXPECT_TRUE(lines_.all().empty());
  fn_checkPdcpDiscardTimer(40);
  EXPECT_EQ(lines_.all(), (std::vector<std::string>{"UE does not have been established: ueid: 40\n",
                                                    "CPDCP UE DB Getting Failure  UE ID = 40 \n"}));
}

// A bearer handed in ages its stored SDUs against the discard time its handover set-up named:
// one a nanosecond past it is discarded, one exactly that old stays.
TEST_F(DiscardTimerTest, ABearerHandedInAgesAgainstTheDiscardTimeItsSetUpNamed) {
  const struct {
    std::uint32_t code;
    std::uint8_t statusReport;
    std::uint64_t ns;
  } rows[] = {{3, 0, 300'000'000ull}, {0, 1, 50'000'000ull}, {5, 1, 750'000'000ull}};
  std::uint16_t u = 50;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    upcoretest::HoBearer srb1, am;
    srb1.conf.type = 0;
    am.conf.discardCode = r.code;
    am.conf.statusReport = r.statusReport;
    auto ho = upcoretest::hoSetupReq(u, {}, {srb1, am});
    fn_pdcpHoSetupReqProc(ho.data(), ho.size());
    ASSERT_EQ(ue(u).eHoStatus, 3u);
    auto& d = drb(u, 1);
    const std::uint64_t t0 = 30'000'000'000ull;
    store(d, 1, t0);
    store(d, 2, t0 + 1);
    gNowNs = t0 + r.ns + 1;
    fn_checkPdcpDiscardTimer(u);
    EXPECT_EQ(d.storage.count, 1);
    EXPECT_EQ(nodeSn(d.storage.head), 2);
    ++u;
  }
}

}  // namespace
