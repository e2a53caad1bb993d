// The cell under bursts of messages that meet at once inside the eNB: cellcore on the
// simulated board, the real upcore, l2phy_sim (the firmware, core 2 beside upcore) on the test
// program's Redis and NATS, the controllers' rules attaching the UEs. A burst is written to
// the firmware stand-in in one go, so that its messages reach upcore together; every one of
// them must reach the controllers.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "dscRrc.pb.h"
#include "sim/controllers/ControllerLink.h"
#include "sim/controllers/UeControllers.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/TestSupport.h"
#include "PeerFaults.h"
#include "TwoEnbs.h"

namespace {

using namespace std::chrono_literals;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
// Generous: the sanitizer builds on a loaded machine run the three programs many times slower.
constexpr auto kBound = 120s;

class CellcoreBurstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(enb_.prepareBoard({{"/enb/cu-cell-list/cell[local-cell-id='1']/cell-access", {{"max-ues-served", "64"}}}}))
        << enb_.error;
    ASSERT_TRUE(enb_.start()) << enb_.error;
    ASSERT_TRUE(link_.connect(e2etest::EnbServers::shared().controllerUrl, enb_.instance)) << link_.lastError();
    ASSERT_TRUE(controllers_.start());
  }
  void TearDown() override {
    enb_.stop();
    EXPECT_EQ(enb_.cellcoreStatus, 0);
    EXPECT_EQ(enb_.upcoreStatus, 0);
  }

  std::string fw(std::string const& line) { return enb_.sim->command(line); }
  std::string upcoreLog() const { return enbtest::readFile(enb_.root.pathOf("/var/log/upcore.log")); }
  std::string nasLine(unsigned crnti) const { return "ue nas " + std::to_string(crnti) + " 1 6"; }
  // The uplink NAS messages that reached the controllers, per UE index.
  std::map<unsigned, unsigned> uplinkNasPerUe() const {
    std::map<unsigned, unsigned> out;
    for (std::string const& body : controllers_.reports("DSC_RRC_UL_INFORMATION_TRANSFER")) {
      DscRRCPB::StackRrcUser_ulInfoTx up;
      if (up.ParseFromString(body)) ++out[up.ueid().ueidx()];
    }
    return out;
  }
  std::size_t uplinkNas() const { return controllers_.reports("DSC_RRC_UL_INFORMATION_TRANSFER").size(); }
  // `count` UEs from C-RNTI `first` attached by the rules, each with one more uplink NAS message
  // at the controllers (a fresh UE's first one may not come through: sent again until one does).
  ::testing::AssertionResult attach(unsigned first, unsigned count) {
    const std::size_t completes = controllers_.reports("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE").size();
    std::map<unsigned, unsigned> before = uplinkNasPerUe();
    const std::string answer = fw("ue many " + std::to_string(first) + " " + std::to_string(count));
    if (answer != "ok " + std::to_string(count)) return ::testing::AssertionFailure() << "ue many: " << answer;
    if (!controllers_.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", completes + count, kBound)) {
      return ::testing::AssertionFailure() << controllers_.reports("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE").size() - completes
                                           << " of " << count << " set-up completes";
    }
    for (unsigned c = first; c < first + count; ++c) {
      std::uint32_t ueIdx = 0;
      if (!controllers_.ueIndexOf(c, ueIdx)) return ::testing::AssertionFailure() << "no UE index for C-RNTI " << c;
      const bool came = e2etest::sentUntilSeen([&] { return fw(nasLine(c)) == "ok"; },
                                               [&] { return uplinkNasPerUe()[ueIdx] > before[ueIdx]; }, 2s, kBound);
      if (!came) return ::testing::AssertionFailure() << "UE " << c << ": no uplink NAS";
    }
    return ::testing::AssertionSuccess();
  }

  // Releases the UEs of C-RNTIs `first`... as the data session control does (RRC connection
  // release, lower layers, PDCP): every confirm reported, every UE of the firmware released.
  ::testing::AssertionResult release(unsigned first, unsigned count) {
    static const char* const kConfirms[] = {"STCK_CFG_CTRL_RRC_CONNECTION_RELEASE_COMPLETE",
                                            "STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", "STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM"};
    std::vector<std::size_t> before;
    for (const char* topic : kConfirms) before.push_back(controllers_.reports(topic).size());
    for (unsigned c = first; c < first + count; ++c) {
      std::uint32_t ueIdx = 0;
      if (!controllers_.ueIndexOf(c, ueIdx) || !controllers_.publishRelease(c, ueIdx)) {
        return ::testing::AssertionFailure() << "UE " << c << ": release not sent";
      }
    }
    for (std::size_t t = 0; t < 3; ++t) {
      if (!controllers_.waitFor(kConfirms[t], before[t] + count, kBound)) {
        return ::testing::AssertionFailure() << controllers_.reports(kConfirms[t]).size() - before[t] << " of " << count
                                             << " " << kConfirms[t];
      }
    }
    for (unsigned c = first; c < first + count; ++c) {
      const std::string state = "ue state " + std::to_string(c);
      if (!e2etest::eventually([&] { return fw(state).rfind("ok released", 0) == 0; }, kBound)) {
        return ::testing::AssertionFailure() << "UE " << c << " did not take its release: " << fw(state);
      }
    }
    return ::testing::AssertionSuccess();
  }

  e2etest::Enb enb_{"enb-burst", 101, 41};
  SimCtrl::ControllerLink link_;
  SimCtrl::UeControllers controllers_{link_};
};

// 63 UEs connected, then 10 uplink NAS messages of each written to the firmware at once: upcore
// gets 630 SRB PDUs together and hands them to cellcore faster than cellcore's reader takes its
// ring, which then is full for a while. upcore waits for room instead of dropping: all 630
// reach the controllers, 10 of each UE, and upcore refused none.
TEST_F(CellcoreBurstTest, EveryUplinkNasMessageOfABurstReachesTheController) {
  constexpr unsigned kUes = 63, kPerUe = 10, kFirst = 9000;
  controllers_.setFirstUeIndex(1);
  ASSERT_TRUE(attach(kFirst, kUes));
  const std::map<unsigned, unsigned> before = uplinkNasPerUe();
  ASSERT_EQ(before.size(), kUes);
  const std::size_t total = uplinkNas();

  std::vector<std::string> burst;
  for (unsigned round = 0; round < kPerUe; ++round) {
    for (unsigned c = kFirst; c < kFirst + kUes; ++c) burst.push_back(nasLine(c));
  }
  const std::vector<std::string> answers = enb_.sim->commands(burst);
  for (std::size_t i = 0; i < answers.size(); ++i) ASSERT_EQ(answers[i], "ok") << burst[i];

  const bool all = controllers_.waitFor("DSC_RRC_UL_INFORMATION_TRANSFER", total + kUes * kPerUe, kBound);
  EXPECT_TRUE(all) << uplinkNas() - total << " of " << kUes * kPerUe << " arrived";
  std::map<unsigned, unsigned> got = uplinkNasPerUe();
  for (auto const& [ueIdx, n] : before) EXPECT_EQ(got[ueIdx] - n, kPerUe) << "UE index " << ueIdx;
  EXPECT_EQ(upcoreLog().find("QUE is full"), std::string::npos) << "upcore refused a message";
}

// 64 UEs (every index the user plane holds) attached, released together and attached again at
// once: the MAC gives each its C-RNTI again and the controllers the lowest free index, so each
// comes back onto the very index its release freed with the C-RNTI that release named. Its
// RRCConnectionRequest tells it from that released UE's set-up delivered late: every UE is set
// up again, on its old index, and gets its uplink NAS through; the cell refuses none.
TEST_F(CellcoreBurstTest, SixtyFourUesReleasedTogetherAttachAgainWithTheirCrntisOnTheirIndexes) {
  constexpr unsigned kUes = 64, kFirst = 9100;
  controllers_.setFirstUeIndex(0);
  ASSERT_TRUE(attach(kFirst, kUes));
  std::map<unsigned, std::uint32_t> indexOf;
  for (unsigned c = kFirst; c < kFirst + kUes; ++c) ASSERT_TRUE(controllers_.ueIndexOf(c, indexOf[c]));
  ASSERT_TRUE(release(kFirst, kUes));
  controllers_.setFirstUeIndex(0);
  ASSERT_TRUE(attach(kFirst, kUes));
  for (unsigned c = kFirst; c < kFirst + kUes; ++c) {
    std::uint32_t ueIdx = 0;
    EXPECT_TRUE(controllers_.ueIndexOf(c, ueIdx) && ueIdx == indexOf[c]) << "UE " << c << " on index " << ueIdx;
  }
  const std::string log = enbtest::readFile(enb_.log());
  const std::size_t refused = log.find("refused");
  EXPECT_EQ(refused, std::string::npos) << log.substr(refused - std::min<std::size_t>(refused, 300), 600);
}

}  // namespace
