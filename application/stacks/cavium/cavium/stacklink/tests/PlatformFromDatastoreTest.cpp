// The link on the platform record the datastore holds: type 4 with two sectors, read from
// Redis through the production reader, drives the memory-block allocator, polling, the
// rings of every sector and a status request to every sector.

#include <thread>

#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/stacks/cavium/cavium/stacklink/ShMemUtils.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "platform/octeon/Cvmx.h"

namespace {

using namespace Cavium;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

// PHY controller stand-in for platform type 4: counts the polling passes.
class PollCountingPhyController : public LinkPhyControllerBase {
 public:
  GBL::CmnResult configShmem() override { return GBL::RESULT_SUCCESS; }
  GBL::CmnResult handlePhyInitRsp() override {
    ++passes;
    return GBL::RESULT_SUCCESS;
  }
  std::atomic<int> passes{0};
};

// The link fixture with its platform read from the shared test Redis by the production reader.
class PlatformFromDatastore : public linktest::LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    raw_ = std::make_unique<ddtest::RawRedis>(enbtest::sharedRedis().port());
    ASSERT_TRUE(raw_->ok());
    raw_->flush();
    boot_.port = static_cast<std::uint16_t>(enbtest::sharedRedis().port());
    DistributedData::RedisClientImplementation::get().reloadSettings();
  }
  void seedPlatform(const char* type, const char* sectors) {
    auto& dd = DistributedData::DataDistributionInterface::get();
    DistributedData::DDconnection* conn = dd.openConnection();
    GBL::KeyValueSet set(1);
    (void)set.bindString("platform-type", type);
    (void)set.bindString("number-of-sectors", sectors);
    static const char ns[37] = "test";
    ASSERT_EQ(GBL::RESULT_SUCCESS, dd.storeObject(*conn, ns, "/enb-internal/platform", set));
    (void)dd.releaseConnection(conn);
  }
  ShmMgrBase& mgr() { return *ShmMgrInterface::get().getBase(); }

  rectest::Boot boot_;
  GBL::ScopedOverride bootOverride_{Bootstrap::BootstrapInterface::get(), boot_};
  PlatformConfigProd datastorePlatform_;
  GBL::ScopedOverride platformFromDatastore_{PlatformConfigInterface::get(), datastorePlatform_};
  std::unique_ptr<ddtest::RawRedis> raw_;
};

TEST_F(PlatformFromDatastore, TypeFourWithTwoSectorsPollsFromPoolsAndAsksEverySector) {
  seedPlatform("nerith-73xx", "2");
  PlatformConfig read;
  ASSERT_EQ(GBL::RESULT_SUCCESS, PlatformConfigInterface::get().getBase()->getPlatformConfig(read));
  EXPECT_EQ(kPlatformTypeNerith73xx, read.platformType);
  EXPECT_EQ(2, read.numberOfSectors);

  PollCountingPhyController phyc;
  GBL::ScopedOverride usePhyc(LinkPhyControllerInterface::get(), phyc);
  ASSERT_EQ(GBL::RESULT_SUCCESS, ShMemUtilsInterface::get().initMemBlocks());
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().init(GBL::ChannelId_stackManager));
  EXPECT_EQ(0, cavMemBlkFindTry("shmem_c2_c0"));  // the allocator's pools, not boot memory
  EXPECT_EQ(nullptr, cvmx_bootmem_find_named_block("shmem_c2_c0"));
  ASSERT_NE(nullptr, txHeader(1, 1));  // the second sector's rings
  ASSERT_NE(nullptr, rxHeader(1, 1));

  std::uint8_t body[2] = {1, 1};
  ASSERT_EQ(Ring::TxStatus::Ok, Ring::post(rxHeader(1, 1), {2052, 192}, 0x2002, body, 2, nullptr, 0));
  ASSERT_TRUE(peers.waitFor("statusCnf", 1));  // drained by polling: no mailbox was raised
  EXPECT_GE(phyc.passes.load(), 1);

  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().sendStatusReq(GBL::ChannelId_stackManager));
  for (unsigned sector = 0; sector < 2; ++sector) {
    EXPECT_EQ(1u, field(txHeader(1, sector), Ring::kPuts)) << sector;
    EXPECT_EQ(0x2001, octeon::loadBe16(txHeader(1, sector) + 40)) << sector;
  }
  shmLinkShutdown();
}

TEST_F(PlatformFromDatastore, NoPlatformRecordMeansNoLink) {
  EXPECT_EQ(GBL::RESULT_FAILURE, mgr().sendStatusReq(GBL::ChannelId_stackManager));
  EXPECT_EQ(GBL::RESULT_FAILURE, ShMemUtilsInterface::get().initMemBlocks());
  EXPECT_EQ(GBL::RESULT_FAILURE, mgr().init(GBL::ChannelId_stackManager));
  EXPECT_EQ(nullptr, cvmx_bootmem_find_named_block("shmem_c0_c1"));
}

}  // namespace
