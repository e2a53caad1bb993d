// A reconfiguration notice published on the broker by one process drops the general
// configuration cache (and the SIB1 cache) of another process of that instance; without
// the notice the other process keeps its cached copy.


#include <chrono>
#include <thread>

#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "application/proxy/ProxyRPC.h"
#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/PeerProcess.h"

namespace {

using namespace std::chrono_literals;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);

class BrokerInvalidation : public rectest::RecordsTest {
 public:
  void store(const std::string& path, const rectest::Leaves& leaves, const char* ns) { seed(path, leaves, ns); }

 protected:
  // A peer process of `instance` (its bootstrap file names it when `named`, else it has no
  // instance filter) reads the general configuration through its cache; a notice sent to
  // peer `instance` must make it read the changed value.
  void noticeDropsThePeersCache(const char* instance, bool named) {
    enbtest::TempRoot root;
    ASSERT_TRUE(root.ok());
    root.writeFile("/peer/bootstrap.txt", "redis.hostname: 127.0.0.1\nredis.port: " +
                                              std::to_string(enbtest::sharedRedis().port()) + "\n" +
                                              (named ? "instance.filter: " + std::string(instance) + "\n" : ""));
    const std::string output = root.pathOf("/peer/events.txt");
    seed("/enb-internal/feature-flags", {{"channel-dimensioning-enabled", "true"}, {"mocn-enabled", "false"}}, instance);
    seed("/enb-internal/start-restart", {{"start-type", "restart"}}, instance);
    seed("/enb-internal/timers", {{"guard-timeout-con", "7"}}, instance);

    ProxyRPC::BrokerUrlFixed url(enbtest::sharedNats().url());
    GBL::ScopedOverride useUrl(ProxyRPC::BrokerUrlInterface::get(), url);
    enbtest::PeerProcess peer(CACHE_PEER, {enbtest::sharedNats().url(), output, "9"},
                              {{"BOOTSTRAP_FILENAME", root.pathOf("/peer/bootstrap.txt")}});
    ASSERT_TRUE(enbtest::waitForText(output, "VALUE 7")) << enbtest::readFile(output);

    // Written without a notice: the peer keeps serving its cached copy.
    seed("/enb-internal/timers", {{"guard-timeout-con", "9"}}, instance);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(enbtest::readFile(output).find("VALUE 9"), std::string::npos) << enbtest::readFile(output);

    LifecycleMgmt::_ReconfiguratonRequest notice{};
    std::snprintf(notice.xPath, sizeof notice.xPath, "/enb-internal/timers");
    ASSERT_EQ(LifecycleMgmt::LifecycleMgmtInterface::get().getBase()->sendReconfigurationRequest(notice, instance),
              GBL::RESULT_SUCCESS);
    EXPECT_TRUE(enbtest::waitForText(output, "VALUE 9")) << enbtest::readFile(output);
    EXPECT_EQ(peer.waitExit(15s), 0) << enbtest::readFile(output);
  }
};

TEST_F(BrokerInvalidation, ANoticeFromAnotherProcessDropsTheCache) { noticeDropsThePeersCache("cache-peer", true); }

// Without an instance filter a process keeps its data under the shared instance "default"
// and listens on the subjects of that same instance.
TEST_F(BrokerInvalidation, ANoticeToTheSharedInstanceReachesAProcessWithoutFilter) {
  noticeDropsThePeersCache("default", false);
}

// A record of another process read through its cache: the peer's mode (CachePeer.cpp),
// whether it needs the UE fixture beside the default cells, the value the peer reads
// first, the leaf then stored with a new value, and the notice sent for it through the
// broker by this process.
struct PeerRecord {
  const char* mode;
  bool ueFixture;
  int first;
  const char* container;
  const char* leaf;
  int changed;
  const char* notice;
};

void noticeDropsThePeersRecord(BrokerInvalidation& test, const PeerRecord& r) {
  const std::string instance = std::string(r.mode) + "-peer";
  enbtest::TempRoot root;
  ASSERT_TRUE(root.ok());
  root.writeFile("/peer/bootstrap.txt", "redis.hostname: 127.0.0.1\nredis.port: " +
                                            std::to_string(enbtest::sharedRedis().port()) +
                                            "\ninstance.filter: " + instance + "\n");
  const std::string output = root.pathOf("/peer/events.txt");
  std::string error;
  ASSERT_TRUE(r.ueFixture ? dsfixture::loadDefaultCellsAndUeConfig(instance.c_str(), &error)
                          : dsfixture::loadDefaultCells(instance.c_str(), &error))
      << error;
  ProxyRPC::BrokerUrlFixed url(enbtest::sharedNats().url());
  GBL::ScopedOverride useUrl(ProxyRPC::BrokerUrlInterface::get(), url);
  enbtest::PeerProcess peer(CACHE_PEER, {enbtest::sharedNats().url(), output, std::to_string(r.changed), r.mode},
                            {{"BOOTSTRAP_FILENAME", root.pathOf("/peer/bootstrap.txt")}});
  ASSERT_TRUE(enbtest::waitForText(output, "VALUE " + std::to_string(r.first))) << enbtest::readFile(output);
  test.store(r.container, {{r.leaf, std::to_string(r.changed)}}, instance.c_str());
  LifecycleMgmt::_ReconfiguratonRequest notice{};
  std::snprintf(notice.xPath, sizeof notice.xPath, "%s", r.notice);
  ASSERT_EQ(LifecycleMgmt::LifecycleMgmtInterface::get().getBase()->sendReconfigurationRequest(notice, instance.c_str()),
            GBL::RESULT_SUCCESS);
  EXPECT_TRUE(enbtest::waitForText(output, "VALUE " + std::to_string(r.changed))) << enbtest::readFile(output);
  EXPECT_EQ(peer.waitExit(15s), 0) << enbtest::readFile(output);
}

// A notice for a keyed path inside one of SIB1's containers drops the peer's SIB1 copy of
// the default cell.
TEST_F(BrokerInvalidation, ANoticeForAContainerOfSib1DropsThePeersSib1) {
  noticeDropsThePeersRecord(
      *this, {"sib1", false, 23, "/enb/cu-cell-list/cell[local-cell-id='1']/radio-resource-common/cell-selection",
              "p-max", 10,
              "/orvanta-enb:enb/cu-cell-list/cell[local-cell-id='1']/radio-resource-common/cell-selection/p-max"});
}

// A notice for a bearer container (none of which the old fixed list named) drops the
// peer's copy of that bearer.
TEST_F(BrokerInvalidation, ANoticeForABearerContainerDropsThePeersBearer) {
  noticeDropsThePeersRecord(*this, {"drb9", true, 15, "/enb/bearer-configs/drb-qci-9", "priority", 16,
                                    "/orvanta-enb:enb/bearer-configs/drb-qci-9/priority"});
}

// A notice for a dedicated PHY container of a cell drops the peer's PHY copy of that cell.
TEST_F(BrokerInvalidation, ANoticeForAPhyContainerDropsThePeersPhy) {
  noticeDropsThePeersRecord(
      *this, {"phy", true, 9, "/enb/cu-cell-list/cell[local-cell-id='1']/radio-resource-dedicated/phy/pusch",
              "beta-offset-ack-index", 12,
              "/orvanta-enb:enb/cu-cell-list/cell[local-cell-id='1']/radio-resource-dedicated/phy/pusch/"
              "beta-offset-ack-index"});
}

// A notice for a measurement container (the old fixed list named only the feature flags)
// drops the peer's measurement configuration of the cell.
TEST_F(BrokerInvalidation, ANoticeForAMeasurementContainerDropsThePeersMeasurement) {
  noticeDropsThePeersRecord(*this, {"meas", true, 2, "/enb-internal/ue-measurements/a3-handover", "hysteresis", 21,
                                    "/orvanta-enb-internal:enb-internal/ue-measurements/a3-handover/hysteresis"});
}

}  // namespace
