// SON blocks: CQI hand-over, throughput differences and the sub-band mask layout.

#include <cstring>

#include "application/stacks/cavium/cavium/stacklink/ShmSon.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "platform/octeon/Cvmx.h"

namespace {

using namespace Cavium;
using linktest::LinkFixture;

class SonTest : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    ASSERT_EQ(GBL::RESULT_SUCCESS, shmCoreBootmemConfigSon());
    cqi = block(Son::kCqiBlock);
    mask = block(Son::kMaskBlock);
  }
  static unsigned char* block(const char* name) {
    const auto* d = cvmx_bootmem_find_named_block(name);
    return d ? static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::loadBe64(d->bytes))) : nullptr;
  }
  void report(unsigned entry, std::uint16_t crnti, std::uint8_t ri, std::uint16_t count, std::uint32_t flag = 1) {
    unsigned char* e = cqi + 4 + 69 * entry;
    octeon::storeBe16(e + 8, crnti);
    e[10] = ri;
    octeon::storeBe16(e + 13, count);
    e[17] = 9;
    for (unsigned i = 0; i < 50; ++i) e[19 + i] = static_cast<unsigned char>(i + 1);
    octeon::storeBe32(e, flag);
  }
  unsigned char* cqi = nullptr;
  unsigned char* mask = nullptr;
};

TEST_F(SonTest, SetUpCreatesZeroedBlocksAndReopensThemUntouched) {
  ASSERT_TRUE(cqi && mask && block(Son::kAlgoBlock));
  EXPECT_EQ(4822u, octeon::loadBe64(cvmx_bootmem_find_named_block(Son::kCqiBlock)->bytes + 8));
  cqi[100] = 7;
  shmSonForget();
  ASSERT_EQ(GBL::RESULT_SUCCESS, shmCoreBootmemConfigSon());
  EXPECT_EQ(7, cqi[100]);
}

// A block found smaller than what the set-up reads and writes in it is not used; the firmware's
// statistics block, of which cellcore touches nothing, is used whatever size the firmware made
// it with.
struct FoundBlock {
  const char* block;
  std::uint64_t bytes;
  GBL::CmnResult result;
};
class SonFoundBlockTest : public LinkFixture, public ::testing::WithParamInterface<FoundBlock> {};

TEST_P(SonFoundBlockTest, IsUsedWhenItHoldsWhatCellcoreTouchesInIt) {
  const FoundBlock& c = GetParam();
  ASSERT_NE(nullptr, cvmx_bootmem_alloc_named(c.bytes, 8, c.block));
  EXPECT_EQ(c.result, shmCoreBootmemConfigSon());
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, SonFoundBlockTest,
    ::testing::Values(FoundBlock{Son::kAlgoBlock, 4096, GBL::RESULT_SUCCESS},
                      FoundBlock{Son::kAlgoBlock, 8, GBL::RESULT_SUCCESS},
                      FoundBlock{Son::kAlgoBlock, Son::kAlgoBlockBytes, GBL::RESULT_SUCCESS},
                      FoundBlock{Son::kCqiBlock, Son::kCqiBlockBytes - 1, GBL::RESULT_FAILURE},
                      FoundBlock{Son::kMaskBlock, Son::kMaskBlockBytes - 1, GBL::RESULT_FAILURE}));

TEST_F(SonTest, CqiReadTakesAtMost64ReportsAndHandsEntriesBack) {
  for (unsigned j = 0; j < 66; ++j) report(j, static_cast<std::uint16_t>(100 + j), 0, 4);
  report(5, 105, 3, 4);
  report(6, 106, 1, 300);
  report(7, 107, 0, 4, 2);
  GBL::StackRrcUser_cqiReportValues values{};
  shmMgrReadCqiReportValues(values);
  ASSERT_EQ(64, values.numUes);
  EXPECT_EQ(100, values.report[0].crnti);
  EXPECT_EQ(9, values.report[0].widebandCqi);
  EXPECT_EQ(4u, values.report[0].cqiListSize);
  EXPECT_EQ(4, values.report[0].cqiList[3]);
  EXPECT_EQ(0, values.report[0].cqiList[4]);
  EXPECT_EQ(1, values.report[0].ri);
  EXPECT_EQ(0, values.report[0].codeBlockId);
  EXPECT_EQ(3, values.report[0].transmissionMode);
  EXPECT_EQ(1, values.report[0].edgeU);
  EXPECT_EQ(1, values.report[5].ri);               // rank indication 3: taken as rank 1
  EXPECT_EQ(2, values.report[6].ri);
  EXPECT_EQ(16u, values.report[6].cqiListSize);   // 300 announced, 16 kept
  EXPECT_EQ(108, values.report[7].crnti);          // entry 7 (flag 2) skipped
  EXPECT_EQ(2u, octeon::loadBe32(cqi + 4 + 69 * 7));
  EXPECT_EQ(0u, octeon::loadBe32(cqi + 4));
  EXPECT_EQ(164, values.report[63].crnti);
  EXPECT_EQ(1u, octeon::loadBe32(cqi + 4 + 69 * 65));
  shmMgrReadCqiReportValues(values);
  ASSERT_EQ(1, values.numUes);
  EXPECT_EQ(165, values.report[0].crnti);
}

TEST_F(SonTest, ThroughputIsTheWrappedDifferenceDividedBy125) {
  GBL::StackRrcUser_throughputValues values{};
  octeon::storeBe32(cqi + 4558, 4294967000u);
  octeon::storeBe32(cqi + 4558 + 4 * 63, 124);
  shmMgrReadThroughputValues(values);
  EXPECT_EQ(4294967000u / 125, values.ueThroughput[0]);
  EXPECT_EQ(0u, values.ueThroughput[63]);
  octeon::storeBe32(cqi + 4558, 250);
  octeon::storeBe32(cqi + 4558 + 4 * 63, 248);
  shmMgrReadThroughputValues(values);
  EXPECT_EQ(4u, values.ueThroughput[0]);
  EXPECT_EQ(0u, values.ueThroughput[63]);
}

struct MaskCase {
  const char* name;
  std::uint8_t numSubBands;
  std::uint32_t numBands;
  std::vector<unsigned> masked;
  std::uint32_t bitmap, count;
  std::uint8_t last;
};

TEST_F(SonTest, SubBandMaskLayout) {
  const MaskCase cases[] = {
      {"20 MHz all usable", 13, 13, {}, 0x1FFFFFF, 24, 1},
      {"20 MHz sub-band 0 masked", 13, 13, {0}, 0x07FFFFF, 22, 1},
      {"20 MHz sub-band 12 masked", 13, 13, {12}, 0x1FFFFFE, 24, 0},
      {"15 MHz odd sub-bands masked", 9, 9, {1, 3, 5, 7}, (1u << 16) | (1u << 15) | (1u << 12) | (1u << 11) | (1u << 8) |
                                                              (1u << 7) | (1u << 4) | (1u << 3) | 1u, 8, 1},
      {"20 MHz five bands", 13, 5, {}, 0x1FF8000, 10, 0},
      {"no bands", 13, 0, {}, 0, 0, 0},
      {"unsupported bandwidth", 10, 10, {}, 0, 0, 0},
      {"more bands than the mask holds", 13, 200, {}, 0x1FFFFFF, 24, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(mask, 0x5A, 21);
    GBL::StackRrcUser_subBandMask m{};
    m.numSubBands = c.numSubBands;
    m.numBands = c.numBands;
    for (unsigned k : c.masked) m.mask[k] = 1;
    const bool laidOut = c.numSubBands == 9 || c.numSubBands == 13;  // 15 and 20 MHz
    EXPECT_EQ(shmMgrSetSubBandMask(m), laidOut ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE);
    EXPECT_EQ(c.bitmap, octeon::loadBe32(mask));
    EXPECT_EQ(c.count, octeon::loadBe32(mask + 4));
    EXPECT_EQ(1, mask[8]);
    EXPECT_EQ(c.last, mask[9]);
    EXPECT_EQ(0x5A, mask[10]);
  }
}

TEST_F(SonTest, WithoutBlocksReadsReportNothingAndTheMaskTouchesNothing) {
  shmSonForget();
  GBL::StackRrcUser_cqiReportValues values{};
  values.numUes = 9;
  shmMgrReadCqiReportValues(values);
  EXPECT_EQ(0, values.numUes);
  GBL::StackRrcUser_subBandMask m{};
  m.numSubBands = 13;
  EXPECT_EQ(shmMgrSetSubBandMask(m), GBL::RESULT_FAILURE);
  EXPECT_EQ(0, mask[8]);
}

}  // namespace
