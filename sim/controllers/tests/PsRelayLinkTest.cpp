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

// Counts the relay's completions on the broker with the plain text protocol: every MSG
// whose subject starts with "DSC_PSRELAY_" and ends with the instance.
class RawCompletionCounter {
 public:
  bool start(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(0x7F000001);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    const std::string hello = "CONNECT {\"verbose\":false}\r\nSUB *.test 1\r\nPING\r\n";
    if (::send(fd_, hello.data(), hello.size(), 0) != static_cast<ssize_t>(hello.size())) return false;
    if (!readUntil("PONG\r\n")) return false;
    reader_ = std::thread([this] {
      while (readUntil("\r\n")) {
        std::size_t end = buffer_.find("\r\n");
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        if (line.rfind("MSG DSC_PSRELAY_", 0) != 0) continue;
        count_.fetch_add(1);
        std::size_t bytes = std::stoul(line.substr(line.rfind(' ') + 1));
        while (buffer_.size() < bytes + 2 && readMore()) {
        }
        buffer_.erase(0, std::min(buffer_.size(), bytes + 2));
      }
    });
    return true;
  }
  ~RawCompletionCounter() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  unsigned count() const { return count_.load(); }

 private:
  bool readMore() {
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  bool readUntil(const char* mark) {
    while (buffer_.find(mark) == std::string::npos) {
      if (!readMore()) return false;
    }
    if (std::string(mark) == "PONG\r\n") buffer_.clear();
    return true;
  }
  int fd_ = -1;
  std::thread reader_;
  std::string buffer_;
  std::atomic<unsigned> count_{0};
};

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
    if (!root_.writeScript("/bin/fprintenv", "case \"$1\" in gtpip) echo " +
                                                 upcoretest::dotted(upcoretest::testAddress(230)) + " ;; esac\n")) {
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

GBL::IpAddressH ipv4(std::uint32_t address) {
  GBL::IpAddressH a{};
  a.type = GBL::IpAddrType_IPv4;
  a.in4Addr = address;
  return a;
}

GBL::StackPsRelay_tunnelSetupReq setupOf(std::uint8_t ue, std::vector<std::uint8_t> bearers, bool first) {
  GBL::StackPsRelay_tunnelSetupReq r{};
  r.ueIdx = ue;
  r.crnti = static_cast<std::uint16_t>(0x100 + ue);
  r.first = first ? 1 : 0;
  for (auto b : bearers) {
    GBL::TunnelSetupConfig& c = r.tunnelList.config[r.tunnelList.numConfigs++];
    c.bearerId = b;
    c.remoteIpAddr = ipv4(upcoretest::testAddress(231));
    c.remoteTeId = 0x1000u * ue + b;
    c.qci = 9;
    c.rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
  }
  return r;
}

// The relay's hook subscribes once per process, as in cellcore (each peer's test shares it).
void subscribeHookOnce() { static StackUPlanePSRelayService::StackUPlanePSRelayServiceHook hook; }

template <class Peer>
class PsRelayLinkTest : public linktest::LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    setenv("LEFTIP", upcoretest::dotted(upcoretest::testAddress(230)).c_str(), 1);
    boot_.port = static_cast<std::uint16_t>(enbtest::sharedRedis().port());
    DistributedData::RedisClientImplementation::get().reloadSettings();
    std::string error;
    ASSERT_TRUE(dsfixture::loadDefaultCells("test", &error)) << error;
    std::string ue = dsfixture::defaultCellsFile();
    ue.replace(ue.rfind("default-cells.conf"), std::string::npos, "ue-specific.conf");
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

  // Sends one request and expects its completion.
  template <class Record>
  void expect(Record const& request, const std::string& completion) {
    ASSERT_TRUE(dsc_.send(request)) << dsc_.lastError();
    SimCtrl::RelayCompletion done;
    ASSERT_TRUE(dsc_.next(done, std::chrono::seconds(10))) << "no completion for " << completion;
    EXPECT_EQ(done.text(), completion);
    EXPECT_EQ(done.channelId, GBL::ChannelId_stackUplane);
    ++requests_;
  }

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
  RawCompletionCounter raw;
  ASSERT_TRUE(raw.start(enbtest::sharedNats().port()));

  this->expect(setupOf(1, {5, 6}, true), "setup ue=1 result=0 [5:50001] [6:60001]");
  this->expect(setupOf(2, {5}, true), "setup ue=2 result=0 [5:50002]");

  GBL::StackPsRelay_tunnelHoSetupReq ho{};
  ho.ueIdx = 3;
  ho.first = 1;
  ho.tunnelList.numBearers = 1;
  ho.tunnelList.bearer[0] = {7, ipv4(upcoretest::testAddress(231)), 0x3007, {}, 0, 0};
  this->expect(ho, "hoSetup ue=3 result=0 [7:70003]");

  GBL::StackPsRelay_tunnelDataFwdSetupReq_t fwd{};
  fwd.ueIdx = 3;
  fwd.tunnelList.numBearers = 1;
  fwd.tunnelList.bearer[0].bearerId = 7;
  fwd.tunnelList.bearer[0].gtpFwdInfo.presence = GBL::kFwdDlPresent | GBL::kFwdUlPresent;
  fwd.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo = {ipv4(upcoretest::testAddress(232)), 0x7701};
  fwd.tunnelList.bearer[0].gtpFwdInfo.ulGtpFwdInfo = {ipv4(upcoretest::testAddress(232)), 0x7702};
  this->expect(fwd, "fwdSetup ue=3 result=0");

  GBL::StackPsRelay_tunnelDataFwdReleaseReq_t fwdRelease{};
  fwdRelease.ueIdx = 3;
  fwdRelease.tunnelList.numBearers = 1;
  fwdRelease.tunnelList.bearer[0] = {7, GBL::kFwdDlPresent | GBL::kFwdUlPresent, ipv4(upcoretest::testAddress(232)),
                                     0x7702, 0x7701};
  this->expect(fwdRelease, "fwdRelease ue=3 result=0");

  GBL::StackPsRelay_tunnelReleaseReq one{};
  one.ueIdx = 1;
  one.tunnelList.numBearers = 1;
  one.tunnelList.bearerId[0] = 6;
  this->expect(one, "tunnelRelease ue=1 result=0");
  for (std::uint8_t u : {1, 2, 3}) {
    GBL::StackPsRelay_ueReleaseReq all{u};
    this->expect(all, "ueRelease ue=" + std::to_string(u) + " result=0");
  }
  // A UE outside the table is refused at the hook and answered at once.
  this->expect(setupOf(70, {5}, true), "setup ue=70 result=1");

  for (int i = 0; i < 200 && raw.count() < this->requests_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(raw.count(), this->requests_);
  for (auto const& entry : StackUplaneUser::psRelayUeTable) {
    for (auto const& slot : entry.bearer) EXPECT_EQ(slot.bearerState, StackUplaneUser::PsRelayBearer_free);
  }
  run.stop();
  this->peer_.stop();
}

}  // namespace
