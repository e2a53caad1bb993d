// The relay end to end: the data session control's requests on the broker reach the relay's
// hook, channel 18 on a reactor, the GTP records cross the real rings to the user-plane
// side, and its confirms come back through the ring receiver to the completions the
// controller reads. The same script runs against the user-plane stand-in (sim/uplane_relay)
// and against the real upcore in this process; a raw NATS subscriber counts one completion
// per request.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/proxy/ProxyRPC.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "application/stacks/cavium/uplaneuser/UplaneUser.h"
#include "application/stacks/generic/psrelay/PsRelay.h"
#include "application/stacks/generic/psrelay/PsRelayHooks.h"
#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "sim/controllers/DscRelayController.h"
#include "sim/controllers/tests/PsRelayScript.h"
#include "sim/uplane_relay/UplaneRelaySim.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "upcore/app/Ring.h"
#include "upcore/app/Tasks.h"
#include "upcore/gtpu/Gtpu.h"
#include "upcore/main/BufPool.h"
#include "upcore/pdcp/PdcpDb.h"
#include "upcore/pdcp/Ports.h"
#include "upcore/testing/GtpPayloads.h"

namespace {

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);

// The user-plane side, either peer: started after the link laid the rings out.
class UplanePeer {
 public:
  virtual ~UplanePeer() = default;
  virtual bool start() = 0;
  virtual void stop() = 0;
};

class StandInPeer final : public UplanePeer {
 public:
  bool start() override { return sim_.start(); }
  void stop() override { sim_.stop(); }

 private:
  simrelay::UplaneRelaySim sim_;
};

// upcore's own start-up and main task in this process (as its program runs them), on a
// loopback address of its own.
class UpcorePeer final : public UplanePeer {
 public:
  ~UpcorePeer() override { stop(); }
  bool start() override {
    if (!root_.ok()) return false;
    if (!root_.writeScript("/bin/fprintenv", upcoretest::bootEnvironmentScript(upcoretest::testAddress(230)))) {
      return false;
    }
    upcore::poolCounts() = {400, 100, 400};
    upcore::gtp_main();
    upcore::pdcp_init_shm_C0_C1();
    upcore::pdcp_main();
    upcore::resetRingJoin();
    upcore::setCellcorePort(&upcore::ringCellcorePort());
    running_.store(true);
    thread_ = std::thread([this] {
      upcore::MainTask task;
      while (running_.load()) (void)task.turn(1000);
    });
    return true;
  }
  void stop() override {
    if (!running_.exchange(false)) return;
    if (thread_.joinable()) thread_.join();
    upcore::setCellcorePort(nullptr);
    if (upcore::gs32GtpUdpSockFd >= 0) ::close(upcore::gs32GtpUdpSockFd);
    upcore::gs32GtpUdpSockFd = -1;
    upcore::poolCounts() = upcore::PoolCounts{};
  }

 private:
  enbtest::TempRoot root_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// The relay's hook subscribes once per process, as in cellcore (each peer's test shares it).
void subscribeHookOnce() { static StackUPlanePSRelayService::StackUPlanePSRelayServiceHook hook; }

template <class Peer>
class PsRelayLinkTest : public linktest::LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    StackUplaneUser::caviumPsRelayInstall();
    setenv("LEFTIP", upcoretest::dotted(upcoretest::testAddress(230)).c_str(), 1);
    boot_.port = static_cast<std::uint16_t>(enbtest::sharedRedis().port());
    DistributedData::RedisClientImplementation::get().reloadSettings();
    std::string error;
    ASSERT_TRUE(dsfixture::loadDefaultCells("test", &error)) << error;
    std::string ue = dsfixture::defaultCellsFile();
    ue.replace(ue.rfind("default-cells.conf"), std::string::npos, "ue-config.conf");
    ASSERT_TRUE(dsfixture::loadFile(ue.c_str(), "test", &error)) << error;
    ASSERT_TRUE(dsfixture::storeObjects({{"/enb-internal/platform",
                                          {{"platform-type", "tarvok-eeprom-01"}, {"number-of-sectors", "1"}}}},
                                        "test", &error))
        << error;
    ASSERT_EQ(SysSchedule::resetTables(), GBL::RESULT_SUCCESS);
    {
      std::lock_guard<std::mutex> hold(StackUplaneUser::psRelayTableLock());
      for (auto& entry : StackUplaneUser::psRelayUeTable) entry = StackUplaneUser::PsRelayUeEntry{};
    }
  }
  void TearDown() override { (void)SysSchedule::resetTables(); }

  rectest::Boot boot_;
  GBL::ScopedOverride useBoot_{Bootstrap::BootstrapInterface::get(), boot_};
  ProxyRPC::BrokerUrlFixed url_{enbtest::sharedNats().url()};
  GBL::ScopedOverride useUrl_{ProxyRPC::BrokerUrlInterface::get(), url_};
  SimCtrl::DscRelayController dsc_;
  Peer peer_;
  unsigned requests_ = 0;
};

using Peers = ::testing::Types<StandInPeer, UpcorePeer>;
class PeerNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same<T, StandInPeer>::value ? "StandIn" : "Upcore";
  }
};
TYPED_TEST_SUITE(PsRelayLinkTest, Peers, PeerNames);

TYPED_TEST(PsRelayLinkTest, SetsUpHandsOverForwardsAndReleasesTunnelsOfSeveralUes) {
  ASSERT_EQ(Cavium::ShmMgrInterface::get().getBase()->init(GBL::ChannelId_stackManager), GBL::RESULT_SUCCESS);
  ASSERT_TRUE(this->peer_.start());
  GBL::SchChannelTable channels[] = {
      {GBL::ChannelId_stackUplane, StackUplaneUser::psrelayInit, StackUplaneUser::psrelayCleanup,
       StackUplaneUser::psrelayHandler},
      {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  enbtest::SchedulerRun run(table);
  subscribeHookOnce();
  ASSERT_TRUE(this->dsc_.connect(enbtest::sharedNats().url(), "test")) << this->dsc_.lastError();
  relayscript::RawCompletionCounter raw;
  ASSERT_TRUE(raw.start(enbtest::sharedNats().port(), "test", enbtest::sharedNats().password("test")));

  this->requests_ = relayscript::runScript(this->dsc_, upcoretest::testAddress(231), upcoretest::testAddress(232));

  EXPECT_TRUE(raw.waitFor(this->requests_));
  EXPECT_EQ(raw.count(), this->requests_);
  for (auto const& entry : StackUplaneUser::psRelayUeTable) {
    for (auto const& slot : entry.bearer) EXPECT_EQ(slot.bearerState, StackUplaneUser::PsRelayBearer_free);
  }
  run.stop();
  this->peer_.stop();
}

}  // namespace
