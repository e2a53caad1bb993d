#pragma once
// The fixture of the UE procedure tests: a real Redis holding the default cells (and, when
// asked, the UE-specific containers) in a namespace of the test's own, the codec ready, the
// STCK_RRC log captured, and the ring to the user-plane core replaced by a recorder of PDCP
// data requests.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/tests/RrcUserTestSupport.h"
#include "platform/octeon/BigEndian.h"
#include "tests/fixtures/datastore/DsFixture.h"

namespace rrcusertest {

using Bytes = std::vector<std::uint8_t>;

// The ring: every PDCP data request as {5-byte header, PDU}; refused while `full`.
class PdcpLink : public Cavium::ShmMgrProd {
 public:
  GBL::CmnResult sendPdcpDataReq(GBL::ChannelId_e from, void* header, void* data) override {
    EXPECT_EQ(from, GBL::ChannelId_stacksRrc);
    if (full) return GBL::RESULT_FAILURE;
    Bytes p(static_cast<std::uint8_t*>(header), static_cast<std::uint8_t*>(header) + 5);
    const std::uint16_t n = octeon::loadBe16(p.data() + 3);
    p.insert(p.end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + n);
    sent.push_back(p);
    return GBL::RESULT_SUCCESS;
  }
  std::vector<Bytes> sent;
  bool full = false;
};

class UeProcedureTest : public rectest::RecordsTest {
 protected:
  explicit UeProcedureTest(bool withUeConfig) : withUeConfig_(withUeConfig) {}
  static void SetUpTestSuite() { Cavium::Asn1UtilsInterface::get().getBase()->rrcInit(); }
  void SetUp() override {
    rectest::RecordsTest::SetUp();
    freeEveryIndex();
    log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_INFO);
    static int counter = 0;
    boot_.ns = "uep" + std::to_string(++counter);
    boot_.port = static_cast<std::uint16_t>(enbtest::sharedRedis().port());
    override_ = std::make_unique<GBL::ScopedOverride>(Bootstrap::BootstrapInterface::get(), boot_);
    DistributedData::RedisClientImplementation::get().reloadSettings();
    std::string error;
    ASSERT_TRUE(withUeConfig_ ? dsfixture::loadDefaultCellsAndUeConfig(boot_.ns.c_str(), &error)
                              : dsfixture::loadDefaultCells(boot_.ns.c_str(), &error))
        << error;
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "---- log ----\n%s\n", log_.text().c_str());
    override_.reset();
    freeEveryIndex();
    rectest::RecordsTest::TearDown();
  }

  enbtest::LogCapture log_;
  rectest::NamespaceBoot boot_;
  std::unique_ptr<GBL::ScopedOverride> override_;
  PdcpLink link_;
  GBL::ScopedOverride useLink_{Cavium::ShmMgrInterface::get(), static_cast<Cavium::ShmMgrBase&>(link_)};

 private:
  bool withUeConfig_;
};

}  // namespace rrcusertest
