// The fuzz targets under the mutation driver for a bounded run (CTest runs this in the plain
// and the AddressSanitizer + UBSan builds; a report ends the process and fails the test). The
// seeds are checked to reach the deep paths first: a harness whose inputs all die at the
// first check would fuzz nothing. UPCORE_FUZZ_INPUTS and UPCORE_FUZZ_SECONDS set a longer run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "upcore/fuzz/FuzzTargets.h"
#include "upcore/fuzz/Mutator.h"
#include "upcore/gtpu/Gtpu.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Stats.h"

namespace {

using upcorefuzz::Bytes;

upcorefuzz::Budget budget() {
  upcorefuzz::Budget b;
  b.maxInputs = 1000000;
  b.maxSeconds = 12;
  if (const char* n = std::getenv("UPCORE_FUZZ_INPUTS")) b.maxInputs = std::strtoull(n, nullptr, 10);
  if (const char* s = std::getenv("UPCORE_FUZZ_SECONDS")) b.maxSeconds = std::strtod(s, nullptr);
  return b;
}

TEST(FuzzMutations, RepeatForOneGeneratorSeedAndStayBounded) {
  std::vector<Bytes> seeds = {Bytes(20, 1), Bytes{1, 2, 3}, Bytes(4000, 9)};
  std::uint64_t a = 42, b = 42, c = 43;
  std::size_t differs = 0;
  for (int i = 0; i < 2000; ++i) {
    Bytes x = upcorefuzz::mutate(seeds, a);
    EXPECT_EQ(x, upcorefuzz::mutate(seeds, b));
    EXPECT_LE(x.size(), 4096u);
    if (x != upcorefuzz::mutate(seeds, c)) ++differs;
  }
  EXPECT_GT(differs, 1900u);
}

TEST(FuzzGtpu, SeedsReachPdcpAndTheForwardingPath) {
  ASSERT_TRUE(upcorefuzz::setUp());
  upcore::resetGtpuCounters();
  for (const Bytes& s : upcorefuzz::gtpuSeeds()) upcorefuzz::gtpuInput(s.data(), s.size());
  const upcore::GtpuCounters& c = upcore::gtpuCounters();
  EXPECT_GE(c.dlToPdcp.load(), 4u);  // three S1-U tunnels and the UE without entity
  EXPECT_GE(c.fwdToPdcp.load(), 2u);
  EXPECT_GE(c.unknownPeer.load(), 1u);
  EXPECT_GE(c.unsupported.load(), 1u);
}

TEST(FuzzGtpu, MutatedDatagramsForABoundedRun) {
  ASSERT_TRUE(upcorefuzz::setUp());
  auto seeds = upcorefuzz::gtpuSeeds();
  std::uint64_t fed = upcorefuzz::runMutations(upcorefuzz::gtpuInput, seeds, 0x6770, budget(), upcorefuzz::gtpuFixLength);
  EXPECT_GT(fed, seeds.size());
  const upcore::GtpuCounters& c = upcore::gtpuCounters();
  EXPECT_GT(c.malformed.load(), 0u);
  EXPECT_GT(c.dlToPdcp.load() + c.fwdToPdcp.load(), fed / 100);  // a share of the mutants gets past the checks
  RecordProperty("inputs", std::to_string(fed));
}

TEST(FuzzPdcp, SeedsReachGtpuAndCellcore) {
  ASSERT_TRUE(upcorefuzz::setUp());
  std::uint32_t toGtp = upcore::gstpdcpglobalstats().get(upcore::kUlSduToGtp);
  std::uint32_t received = upcore::gstpdcpglobalstats().get(upcore::kUlPduRecv);
  for (const Bytes& s : upcorefuzz::pdcpSeeds()) upcorefuzz::pdcpInput(s.data(), s.size());
  EXPECT_GE(upcore::gstpdcpglobalstats().get(upcore::kUlSduToGtp) - toGtp, 4u);
  EXPECT_GE(upcore::gstpdcpglobalstats().get(upcore::kUlPduRecv) - received, 8u);
}

TEST(FuzzPdcp, MutatedPdusForABoundedRun) {
  ASSERT_TRUE(upcorefuzz::setUp());
  auto seeds = upcorefuzz::pdcpSeeds();
  std::uint64_t fed = upcorefuzz::runMutations(upcorefuzz::pdcpInput, seeds, 0x7064, budget());
  EXPECT_GT(fed, seeds.size());
  RecordProperty("inputs", std::to_string(fed));
}

// The seeds reach reassembly (SDUs to PDCP on the SRB and both kinds of DRB), and every
// buffer core 2 took comes back to the pool.
TEST(FuzzUlQueue, SeedsReachReassemblyAndGiveEveryBufferBack) {
  ASSERT_TRUE(upcorefuzz::setUp());
  const std::uint32_t am = upcore::gRlcStats().get(4 * upcore::kRlcAmSduToPdcp);
  const std::uint32_t um = upcore::gRlcStats().get(4 * upcore::kRlcUmSduToPdcp);
  const std::uint32_t free = upcore::poolFreeCount(upcore::rlc_pdu_pool);
  for (const Bytes& s : upcorefuzz::ulQueueSeeds()) upcorefuzz::ulQueueInput(s.data(), s.size());
  EXPECT_GE(upcore::gRlcStats().get(4 * upcore::kRlcAmSduToPdcp) - am, 4u);
  EXPECT_GE(upcore::gRlcStats().get(4 * upcore::kRlcUmSduToPdcp) - um, 3u);
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_pdu_pool), free);
}

TEST(FuzzUlQueue, MutatedQueuesForABoundedRun) {
  ASSERT_TRUE(upcorefuzz::setUp());
  auto seeds = upcorefuzz::ulQueueSeeds();
  const std::uint32_t free = upcore::poolFreeCount(upcore::rlc_pdu_pool);
  std::uint64_t fed = upcorefuzz::runMutations(upcorefuzz::ulQueueInput, seeds, 0x756c, budget());
  EXPECT_GT(fed, seeds.size());
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_pdu_pool), free) << "a buffer core 2 took is lost";
  RecordProperty("inputs", std::to_string(fed));
}

// The seeds put PDUs, have core 2 read them and return buffers twice, early, from receive
// slots and from nowhere: every wrong return is refused or held, and every buffer comes back.
TEST(FuzzSduReturn, SeedsRefuseTheWrongReturnsAndGiveEveryBufferBack) {
  ASSERT_TRUE(upcorefuzz::setUp());
  const std::uint32_t refused = upcore::gRlcStats().get(4 * upcore::kRlcDlReturnRefused);
  const std::uint32_t put = upcore::gRlcStats().get(4 * upcore::kRlcUmDlPut) + upcore::gRlcStats().get(4 * upcore::kRlcAmDlPut);
  const std::uint32_t free = upcore::poolFreeCount(upcore::rlc_sdu_pool);
  for (const Bytes& s : upcorefuzz::sduReturnSeeds()) upcorefuzz::sduReturnInput(s.data(), s.size());
  EXPECT_GE(upcore::gRlcStats().get(4 * upcore::kRlcUmDlPut) + upcore::gRlcStats().get(4 * upcore::kRlcAmDlPut) - put, 10u);
  EXPECT_GE(upcore::gRlcStats().get(4 * upcore::kRlcDlReturnRefused) - refused, 12u);
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_sdu_pool), free);
}

TEST(FuzzSduReturn, MutatedReturnsForABoundedRun) {
  ASSERT_TRUE(upcorefuzz::setUp());
  auto seeds = upcorefuzz::sduReturnSeeds();
  const std::uint32_t free = upcore::poolFreeCount(upcore::rlc_sdu_pool);
  std::uint64_t fed = upcorefuzz::runMutations(upcorefuzz::sduReturnInput, seeds, 0x7372, budget());
  EXPECT_GT(fed, seeds.size());
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_sdu_pool), free) << "a downlink buffer is lost";
  RecordProperty("inputs", std::to_string(fed));
}

// The seeds overwrite a queue's depth (3, as in the endless walk), write index (1.4 MB on) and
// base: the puts are refused, the release walks by upcore's own copy, every buffer comes back.
TEST(FuzzDlQueue, SeedsRefuseTheOverwrittenQueuesAndGiveEveryBufferBack) {
  ASSERT_TRUE(upcorefuzz::setUp());
  const std::uint32_t damaged = upcore::gRlcStats().get(4 * upcore::kRlcDlQueueControlRefused);
  const std::uint32_t free = upcore::poolFreeCount(upcore::rlc_sdu_pool);
  for (const Bytes& s : upcorefuzz::dlQueueSeeds()) upcorefuzz::dlQueueInput(s.data(), s.size());
  EXPECT_GE(upcore::gRlcStats().get(4 * upcore::kRlcDlQueueControlRefused) - damaged, 4u);
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_sdu_pool), free);
}

TEST(FuzzDlQueue, MutatedControlWordsForABoundedRun) {
  ASSERT_TRUE(upcorefuzz::setUp());
  auto seeds = upcorefuzz::dlQueueSeeds();
  const std::uint32_t free = upcore::poolFreeCount(upcore::rlc_sdu_pool);
  std::uint64_t fed = upcorefuzz::runMutations(upcorefuzz::dlQueueInput, seeds, 0x6471, budget());
  EXPECT_GT(fed, seeds.size());
  EXPECT_EQ(upcore::poolFreeCount(upcore::rlc_sdu_pool), free) << "a downlink buffer is lost";
  RecordProperty("inputs", std::to_string(fed));
}

TEST(FuzzRing, SeedsReachPdcpAndGtpu) {
  ASSERT_TRUE(upcorefuzz::setUp());
  std::uint32_t dlRecv = upcore::gstpdcpglobalstats().get(upcore::kDlSduRecv);
  std::uint32_t failed = upcore::gstpdcpglobalstats().get(upcore::kDlFailed);
  for (const Bytes& s : upcorefuzz::ringSeeds()) upcorefuzz::ringInput(s.data(), s.size());
  EXPECT_GE(upcore::gstpdcpglobalstats().get(upcore::kDlSduRecv) - dlRecv, 3u);
  EXPECT_GE(upcore::gstpdcpglobalstats().get(upcore::kDlFailed) - failed, 1u) << "the SRB SDU too long for a PDU";
}

TEST(FuzzRing, MutatedRequestsForABoundedRun) {
  ASSERT_TRUE(upcorefuzz::setUp());
  auto seeds = upcorefuzz::ringSeeds();
  std::uint64_t fed = upcorefuzz::runMutations(upcorefuzz::ringInput, seeds, 0x7269, budget());
  EXPECT_GT(fed, seeds.size());
  RecordProperty("inputs", std::to_string(fed));
}

}  // namespace
