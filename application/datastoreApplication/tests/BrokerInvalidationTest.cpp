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

// A notice for a keyed path inside one of SIB1's containers, sent by this process through
// the broker, drops the peer's SIB1 copy of the default cell.
TEST_F(BrokerInvalidation, ANoticeForAContainerOfSib1DropsThePeersSib1) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.ok());
  root.writeFile("/peer/bootstrap.txt", "redis.hostname: 127.0.0.1\nredis.port: " +
                                            std::to_string(enbtest::sharedRedis().port()) +
                                            "\ninstance.filter: sib1-peer\n");
  const std::string output = root.pathOf("/peer/events.txt");
  ASSERT_TRUE(dsfixture::loadDefaultCells("sib1-peer"));
  ProxyRPC::BrokerUrlFixed url(enbtest::sharedNats().url());
  GBL::ScopedOverride useUrl(ProxyRPC::BrokerUrlInterface::get(), url);
  enbtest::PeerProcess peer(CACHE_PEER, {enbtest::sharedNats().url(), output, "10", "sib1"},
                            {{"BOOTSTRAP_FILENAME", root.pathOf("/peer/bootstrap.txt")}});
  ASSERT_TRUE(enbtest::waitForText(output, "VALUE 23")) << enbtest::readFile(output);
  seed("/enb/cu-cell-list/cell[local-cell-id='1']/radio-resource-common/cell-selection", {{"p-max", "10"}}, "sib1-peer");
  LifecycleMgmt::_ReconfiguratonRequest notice{};
  std::snprintf(notice.xPath, sizeof notice.xPath, "%s",
                "/orvanta-enb:enb/cu-cell-list/cell[local-cell-id='1']/radio-resource-common/cell-selection/p-max");
  ASSERT_EQ(LifecycleMgmt::LifecycleMgmtInterface::get().getBase()->sendReconfigurationRequest(notice, "sib1-peer"),
            GBL::RESULT_SUCCESS);
  EXPECT_TRUE(enbtest::waitForText(output, "VALUE 10")) << enbtest::readFile(output);
  EXPECT_EQ(peer.waitExit(15s), 0) << enbtest::readFile(output);
}

// A notice for a bearer container (none of which the old fixed list named), sent through
// the broker, drops the peer's copy of that bearer.
TEST_F(BrokerInvalidation, ANoticeForABearerContainerDropsThePeersBearer) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.ok());
  root.writeFile("/peer/bootstrap.txt", "redis.hostname: 127.0.0.1\nredis.port: " +
                                            std::to_string(enbtest::sharedRedis().port()) +
                                            "\ninstance.filter: drb-peer\n");
  const std::string output = root.pathOf("/peer/events.txt");
  std::string error;
  ASSERT_TRUE(dsfixture::loadFile(UE_FIXTURE, "drb-peer", &error)) << error;
  ProxyRPC::BrokerUrlFixed url(enbtest::sharedNats().url());
  GBL::ScopedOverride useUrl(ProxyRPC::BrokerUrlInterface::get(), url);
  enbtest::PeerProcess peer(CACHE_PEER, {enbtest::sharedNats().url(), output, "40", "drb9"},
                            {{"BOOTSTRAP_FILENAME", root.pathOf("/peer/bootstrap.txt")}});
  ASSERT_TRUE(enbtest::waitForText(output, "VALUE 29")) << enbtest::readFile(output);
  seed("/enb/bearer-configs/drb-qci-9", {{"priority", "40"}}, "drb-peer");
  LifecycleMgmt::_ReconfiguratonRequest notice{};
  std::snprintf(notice.xPath, sizeof notice.xPath, "%s", "/orvanta-enb:enb/bearer-configs/drb-qci-9/priority");
  ASSERT_EQ(LifecycleMgmt::LifecycleMgmtInterface::get().getBase()->sendReconfigurationRequest(notice, "drb-peer"),
            GBL::RESULT_SUCCESS);
  EXPECT_TRUE(enbtest::waitForText(output, "VALUE 40")) << enbtest::readFile(output);
  EXPECT_EQ(peer.waitExit(15s), 0) << enbtest::readFile(output);
}

}  // namespace
