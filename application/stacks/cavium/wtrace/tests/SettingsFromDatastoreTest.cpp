// The trace and the FAPI filter read their settings from the datastore (the shared test
// Redis, through the production readers): the trace starts towards the stored peer and
// port, the filter takes the stored address, ports and message flags.

#include <gtest/gtest.h>

#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/stacks/cavium/fapi/module/tdd/FapiFilter.h"
#include "application/stacks/cavium/wtrace/module/Wtrace.h"
#include "tests/support/UdpTshark.h"

namespace {

using namespace Cavium;

// Initialised at namespace scope, so the environment is requested before main starts running the
// tests.
static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

class SettingsFromDatastore : public rectest::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    // The trace's state belongs to the process, not to the fixture. Without this reset, a trace
    // started by an earlier test could still be active when a later one expects it to be off.
    wtraceResetForTest();
  }
  void TearDown() override {
    wtraceResetForTest();
    RecordsTest::TearDown();
    // The filter is also shared by the whole process. It is reloaded after the base fixture's
    // tear-down, because an earlier reload could take this test's seeded settings again.
    FapiFilter::reloadForTest();
  }
  // Only the RRC switch varies. Its port is the one the receiver really holds, and the other four
  // ports differ from each other so that a mixed-up key shows in the checks.
  void seedSettings(bool rrcEnabled) {
    seed("/enb-internal/wireshark-logging",
         {{"trace-ip-address", "127.0.0.1"}, {"rrc-logging-enabled", rrcEnabled ? "true" : "false"},
          {"fapi-logging-enabled", "true"}, {"son-logging-enabled", "false"}, {"stats-logging-enabled", "false"},
          {"rrc-logging-port", std::to_string(peer_.port())}, {"fapi-logging-port", "4001"},
          {"mac-logging-port", "4002"}, {"son-logging-port", "4003"}, {"stats-logging-port", "4004"}});
    // Four flags are true and six false, so a filter that ignored the record and set them all
    // alike would fail.
    seed("/enb-internal/fapi-logging",
         {{"hi-dci0-req", "false"}, {"harq-ind", "true"}, {"crc-ind", "false"}, {"rach-ind", "true"},
          {"rx-sr-ind", "false"}, {"rx-cqi-ind", "false"}, {"vs-srs-ind", "false"}, {"downlink", "true"},
          {"uplink", "false"}, {"system-information", "true"}});
  }
  // Constructed with the fixture, so its port is known before seedSettings stores it.
  enbtest::UdpReceiver peer_;
};

TEST_F(SettingsFromDatastore, TheTraceStartsTowardsTheStoredPeer) {
  seedSettings(true);
  wtrace_init();
  ASSERT_TRUE(wtraceActive());
  // With an empty body the datagram is just its four header bytes: platform code, then trace
  // identifier.
  wtrace(0x2001, nullptr, 0);
  auto got = peer_.receive(1, 5000);
  ASSERT_EQ(got.size(), 1u);
  // no cell stored: the platform code stays unknown
  EXPECT_EQ(got[0], (std::vector<std::uint8_t>{0xFF, 0xFF, 0x20, 0x01}));
}

TEST_F(SettingsFromDatastore, TheTraceStaysOffWhenNotEnabledOrNotStored) {
  // Two ways to stay off, in sequence: first with no settings seeded, then with settings stored
  // but the RRC switch false.
  wtrace_init();
  EXPECT_FALSE(wtraceActive());
  seedSettings(false);
  wtrace_init();
  EXPECT_FALSE(wtraceActive());
}

TEST_F(SettingsFromDatastore, TheFapiFilterTakesTheStoredSettings) {
  // RRC logging is off here while FAPI logging is stored as on, so the filter must not depend on
  // the trace's own switch.
  seedSettings(false);
  FapiFilter::reloadForTest();
  const FapiFilter* f = FapiFilter::instance();
  EXPECT_TRUE(f->enabled);
  EXPECT_STREQ(f->traceIpAddress, "127.0.0.1");
  EXPECT_EQ(f->fapiLoggingPort, 4001);
  EXPECT_EQ(f->macLoggingPort, 4002);
  EXPECT_TRUE(f->harqInd && f->rachInd && f->downlink && f->systemInformation);
  EXPECT_FALSE(f->hiDci0Req || f->crcInd || f->rxSrInd || f->rxCqiInd || f->vsSrsInd || f->uplink);
}

}  // namespace
