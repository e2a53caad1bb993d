// cellcore through the failures of the peers it stands on, as an operator meets them: each
// peer (here the datastore) is killed by its process id (SIGKILL, only servers this test
// program started), left down for a while, and started again on the same port; what cellcore
// owns must be right again afterwards.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "CellcoreOnStack.h"
#include "PeerFaults.h"
#include "framework/distributeddata/DataDistribution.h"
#include "sim/controllers/EnvironmentController.h"
#include "sim/devices/GnssModel.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);

// The leaves of the datastore object at `path` (namespace "test"); empty when unreadable.
std::map<std::string, std::string> datastoreObject(std::string const& path) {
  auto& dd = DistributedData::DataDistributionInterface::get();
  std::map<std::string, std::string> out;
  DistributedData::DDconnection* conn = dd.openConnection();
  GBL::KeyValueSet fields(8);
  char ns[37] = "test";
  if (dd.getObject(*conn, ns, path.c_str(), fields) == GBL::RESULT_SUCCESS) {
    for (std::uint64_t i = 0; i < fields.getSize(); ++i) out[fields.getKey(i)] = fields.getValue(i);
  }
  (void)dd.releaseConnection(conn);
  return out;
}

std::string ppsState() {
  auto gnss = datastoreObject("/enb-internal/gnss-internal");
  return gnss.count("pps-state") != 0 ? gnss["pps-state"] : "";
}

using e2etest::eventually;
using e2etest::killByPid;

class CellcorePeerFaultTest : public e2etest::CellcoreOnStack {
 protected:
  void SetUp() override {
    prepare("tarvok-eeprom-01");  // a Q300: its receiver on /dev/ttyS1, its EEPROM a model
    root_.writeFile("/var/lib/eeprom.bin", simfix::q300EepromImage("HX47", 7, "ORV0000TEST0001"));
    extraEnvironment_.emplace_back("ENB_SIM_EEPROM_IMAGE", root_.pathOf("/var/lib/eeprom.bin"));
    root_.makeDir("/dev");
    ASSERT_TRUE(gnss_.open(root_.pathOf("/dev/ttyS1"))) << gnss_.lastError();
    gnss_.setNoFix();
    gnss_.start(250);
    launch({"--create"}, "10.1.2.6");
  }
  void TearDown() override {
    CellcoreOnStack::TearDown();
    gnss_.stop();
  }
  // The environment started: the GPS controller reads the receiver.
  void startEnvironment() {
    ASSERT_TRUE(waitFor("Successfully started sending out beacons")) << text();
    SimCtrl::EnvironmentController controller;
    ASSERT_TRUE(controller.connect(enbtest::sharedNats().url(), "test")) << controller.lastError();
    ASSERT_TRUE(CellcoreOnStack::startEnvironment(controller)) << text();
  }
  Sim::GnssModel gnss_{Sim::GnssModel::Protocol::kTsip};
};

// The PPS state changes while the datastore is down; the datastore comes back with what it
// had saved (the old state): cellcore writes the receiver's state again.
TEST_F(CellcorePeerFaultTest, ThePpsStateThatChangedWhileTheDatastoreWasDownIsStoredWhenItIsBack) {
  ASSERT_NO_FATAL_FAILURE(startEnvironment());
  ASSERT_TRUE(eventually([] { return ppsState() == "pps-bad"; }, 60s)) << ppsState() << "\n" << text();

  enbtest::RedisServer& redis = enbtest::sharedRedis();
  ddtest::RawRedis(redis.port()).run({"SAVE"});  // what the restarted server will load
  ASSERT_TRUE(killByPid(redis));
  const std::size_t changes = count("PPS state change");
  gnss_.setFix(47.285226, 8.565265, 499.6);
  ASSERT_TRUE(eventually([&] { return count("PPS state change") > changes; }, 30s)) << text();
  std::this_thread::sleep_for(1s);  // a few reports without a datastore (nothing depends on it)
  ASSERT_TRUE(redis.start()) << redis.lastError();
  ASSERT_EQ("pps-bad", ppsState()) << "the server came back with its saved state";

  EXPECT_TRUE(eventually([] { return ppsState() == "pps-good"; }, 30s)) << ppsState() << "\n" << text();
  EXPECT_TRUE(eventually([] { return datastoreObject("/enb/gnss")["status"] == "available"; }, 30s)) << text();
  EXPECT_NE(std::string::npos, text().find("Datastore reachable again")) << text();
}

}  // namespace
