#pragma once
// One cell end to end, as the UE tests share it: Redis with the default cells and the
// UE-specific fixture, NATS, the real link on a private arena, the layer-2/PHY simulator
// (another process, with its user-plane role and the scripted UEs), channels 14 (RRC lower)
// and 15 (generic RRC) on reactor 3, the cell's request hooks (connection, local, handover,
// peer messages), and the data session / stack configuration controllers with their rules.
//
//   class MyTest : public uetest::UeCellTest {};
//   TEST_F(MyTest, X) { uetest::Cell cell; cell.sim.command("ue add ..."); ... cell.run.stop(); }

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/proxy/ProxyRPC.h"
#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnectionHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverHooks.h"
#include "application/stacks/generic/rrc/StackRrc.h"
#include "application/stacks/generic/rrc/StackRrcPeerHooks.h"
#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "sim/controllers/UeControllers.h"
#include "sim/controllers/tests/StandaloneCell.h"
#include "sim/l2phy/tests/SimProcess.h"
#include "tests/fixtures/datastore/DsFixture.h"

namespace uetest {

inline auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);

inline std::vector<std::uint8_t> fromHex(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The records a cell test starts from (namespace "test"): the default cells, and with them the
// UE-specific records a UE's connection setup reads.
enum class CellRecords { cells, cellsAndUeConfig };

// The link fixture of the cell tests: the records on the shared Redis, the broker at the shared
// NATS, the RRC lower link, the RRC codec set up once per suite, and the schedule tables reset
// around each test.
class UeCellTest : public linktest::LinkFixture {
 protected:
  explicit UeCellTest(CellRecords records = CellRecords::cellsAndUeConfig) : records_(records) {}
  static void SetUpTestSuite() { Cavium::Asn1UtilsInterface::get().getBase()->rrcInit(); }
  void SetUp() override {
    LinkFixture::SetUp();
    boot_.port = static_cast<std::uint16_t>(enbtest::sharedRedis().port());
    DistributedData::RedisClientImplementation::get().reloadSettings();
    std::string error;
    const bool loaded = records_ == CellRecords::cells ? dsfixture::loadDefaultCells("test", &error)
                                                       : dsfixture::loadDefaultCellsAndUeConfig("test", &error);
    ASSERT_TRUE(loaded) << error;
    ASSERT_EQ(SysSchedule::resetTables(), GBL::RESULT_SUCCESS);
  }
  void TearDown() override { (void)SysSchedule::resetTables(); }
  // The cell takes `ues` UEs ("max-ues-served"; the fixture's cell takes 32). Before the
  // first UE: the admission reads the value once and keeps it.
  static void serveUes(unsigned ues) {
    std::string error;
    ASSERT_TRUE(dsfixture::storeObjects({{"/enb/cu-cell-list/cell[local-cell-id='1']/cell-access",
                                          {{"max-ues-served", std::to_string(ues)}}}},
                                        "test", &error))
        << error;
  }

  rectest::Boot boot_;
  GBL::ScopedOverride useBoot_{Bootstrap::BootstrapInterface::get(), boot_};
  ProxyRPC::BrokerUrlFixed url_{enbtest::sharedNats().url()};
  GBL::ScopedOverride useUrl_{ProxyRPC::BrokerUrlInterface::get(), url_};
  Cavium::LinkRrcLowerProd lower_;
  GBL::ScopedOverride useLower_{Cavium::LinkRrcLowerInterface::get(), static_cast<Cavium::LinkRrcLowerBase&>(lower_)};

 private:
  const CellRecords records_;
};

// One cell as in cellcore: the link, the simulator with its UEs (started with `simArgs`),
// channels 14 and 15 on reactor 3, the hooks, and the controllers with their rules.
struct Cell {
  explicit Cell(const std::vector<std::string>& simArgs = {"--uplane"}) : sim(simArgs) {
    EXPECT_EQ(Cavium::ShmMgrInterface::get().getBase()->init(GBL::ChannelId_stackManager), GBL::RESULT_SUCCESS);
    EXPECT_EQ("ok", sim.command("attach 5000"));
    // As in cellcore: one object of each hook per process.
    static StackRRCUserHandler::StackRRCUserConnectionServiceHook connectionHook;
    static StackRRCUserHandler::StackRRCUserLocalServiceHook localHook;
    static StackRRCUserPeerMsgService::StackRRCUserPeerMsgServiceHook peerHook;
    EXPECT_TRUE(link.connect(enbtest::sharedNats().url(), "test")) << link.lastError();
    EXPECT_TRUE(controllers.start());
  }
  l2phytest::SimProcess sim;
  std::array<GBL::SchChannelTable, 3> channels = rrcChannels();
  GBL::SchReactorTable table[2] = {enbtest::reactorRow(GBL::ReactorId_3, channels.data()), enbtest::endRow()};
  enbtest::SchedulerRun run{table};
  SimCtrl::ControllerLink link;
  SimCtrl::UeControllers controllers{link};
};

}  // namespace uetest
