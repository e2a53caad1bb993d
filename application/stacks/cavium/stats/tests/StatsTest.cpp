// The statistics module and its collection: the shared blocks in a private arena, the user
// plane and the firmware stood in for by scripted peers that answer the state words during
// the collection's 1 ms sleeps (so the 50-poll limit is met exactly, without real time), and
// the publisher replaced by a recorder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "application/common/tests/Fakes.h"
#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "application/stacks/cavium/stats/StackStats.h"
#include "application/stacks/cavium/stats/StatsBlocks.h"
#include "application/stacks/cavium/stats/tests/StatsRecorders.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/utils/SysUtil.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "tests/support/LogCapture.h"

namespace {

namespace B = L2Stats::Blocks;

class Platform final : public Cavium::PlatformConfigBase {
 public:
  GBL::CmnResult getPlatformConfig(Cavium::PlatformConfig& config) override {
    config.platformType = 1;
    config.numberOfSectors = 1;
    return GBL::RESULT_SUCCESS;
  }
};

// The answering cores. A peer answers a request `delay` sleeps after it first saw it (the
// answer is written during that sleep); a negative delay never answers.
class Cores final : public SysUtil::SysUtilProd {
 public:
  struct Peer {
    std::size_t word;
    std::map<std::uint32_t, std::uint32_t> answers;  // request -> answer
    std::map<std::uint32_t, int> delay;              // request -> sleeps (default 1)
    std::uint32_t seen = 0;
    int count = 0;
  };
  std::uint32_t usleep(std::uint32_t) override {
    ++sleeps;
    if (block == nullptr) return 0;
    for (Peer* peer : {&core1, &core2}) {
      std::uint32_t w = octeon::loadBe32(block + peer->word);
      auto answer = peer->answers.find(w);
      if (answer == peer->answers.end()) {
        peer->seen = 0;
        continue;
      }
      if (peer->seen != w) {
        peer->seen = w;
        peer->count = 0;
      }
      int delay = peer->delay.count(w) ? peer->delay[w] : 1;
      if (delay < 0 || ++peer->count < delay) continue;
      if (w == B::kCollectSecond && onSecondStep) onSecondStep();
      octeon::storeBe32(block + peer->word, answer->second);
      peer->seen = 0;
    }
    return 0;
  }
  unsigned char* block = nullptr;
  Peer core1{B::kCore1State, {{B::kCollect, B::kCollected}, {B::kReset, B::kIdle}}, {}};
  Peer core2{B::kCore2State, {{B::kCollect, B::kCollected}, {B::kCollectSecond, B::kCollectedSecond}, {B::kReset, B::kIdle}}, {}};
  void (*onSecondStep)() = nullptr;
  unsigned sleeps = 0;
};

using statstest::answers;
using statstest::Publisher;
constexpr auto firstRequester = &statstest::requester<1>;
constexpr auto secondRequester = &statstest::requester<2>;

class StatsTest : public ::testing::Test {
 protected:
  StatsTest() {
    auto* log = LoggingUtils::LoggingUtilsInterface::get().getBase();
    for (auto id : {LoggingUtils::LOG_APPL_PMC, LoggingUtils::LOG_STCK_CMN, LoggingUtils::LOG_STCK_SM,
                    LoggingUtils::LOG_FRM_TIMER}) {
      log->setLogLevel(id, LoggingUtils::LEVEL_OFF);
    }
    answers.clear();
  }
  ~StatsTest() override {
    StackStats::resetForTest();
    L2Stats::detachForTest();
  }
  void SetUp() override { ASSERT_TRUE(arena.ok()); }

  void attach() {
    ASSERT_EQ(0u, L2Stats::caviuml2statsInitShardMem());
    stats = L2Stats::attachedStatsBlock();
    perf = L2Stats::attachedPerfBlock();
    ASSERT_NE(nullptr, stats);
    ASSERT_NE(nullptr, perf);
    cores.block = stats;
  }
  // The module's init on the timers in place; true when it attached the blocks (the cores'
  // models then answer on them).
  bool initModule() {
    StackStats::init(GBL::ChannelId_stackStats);
    cores.block = L2Stats::attachedStatsBlock();
    return cores.block != nullptr;
  }
  std::uint32_t word(std::size_t offset) { return octeon::loadBe32(stats + offset); }
  void ue(unsigned slot, std::uint16_t crnti, std::uint32_t dl, std::uint32_t ul, float dlBler, float ulBler) {
    octeon::storeBe16(stats + B::ulUe(slot) + B::kUlUeCrnti, crnti);
    octeon::storeBe32(stats + B::dlUe(slot) + B::kDlUeThroughput, dl);
    octeon::storeBe32(stats + B::ulUe(slot) + B::kUlUeThroughput, ul);
    B::storeFloatBe(stats + B::dlUe(slot) + B::kDlUeBler, dlBler);
    B::storeFloatBe(stats + B::ulUe(slot) + B::kUlUeBler, ulBler);
  }

  octeon::testing::ScopedArena arena{256ull << 20};
  Platform platform;
  Cores cores;
  Publisher publisher;
  unsigned char* stats = nullptr;
  unsigned char* perf = nullptr;

 private:
  GBL::ScopedOverride platform_{Cavium::PlatformConfigInterface::get(), platform};
  GBL::ScopedOverride cores_{SysUtil::SysUtilInterface::get(), cores};
  GBL::ScopedOverride publisher_{L2Stats::L2StatsPublisherInterface::get(), publisher};
};

TEST_F(StatsTest, AttachCreatesBothBlocksClearedWithTheirFullSizes) {
  attach();
  for (auto [name, size] : {std::pair{B::kStatsName, B::kStatsBytes}, std::pair{B::kPerfName, B::kPerfBytes}}) {
    auto const* d = cvmx_bootmem_find_named_block(name);
    ASSERT_NE(nullptr, d) << name;
    EXPECT_EQ(size, octeon::namedBlockSize(d->bytes)) << name;
  }
  std::vector<unsigned char> zeros(B::kStatsBytes, 0);
  EXPECT_EQ(0, std::memcmp(stats, zeros.data(), B::kStatsBytes));
  EXPECT_EQ(0, std::memcmp(perf, zeros.data(), B::kPerfBytes));
}

TEST_F(StatsTest, AttachToExistingBlocksClearsOnlyTheStateWords) {
  auto* s = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(B::kStatsBytes, 8, B::kStatsName));
  auto* p = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(B::kPerfBytes, 8, B::kPerfName));
  ASSERT_NE(nullptr, s);
  ASSERT_NE(nullptr, p);
  std::memset(s, 0x5A, B::kStatsBytes);
  std::memset(p, 0x5A, B::kPerfBytes);
  attach();
  EXPECT_EQ(s, stats);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(0, s[i]) << i;
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(0, p[i]) << i;
  EXPECT_EQ(0x5A, s[8]);
  EXPECT_EQ(0x5A, s[B::kStatsBytes - 1]);
  EXPECT_EQ(0x5A, p[4]);
}

// A block made smaller by another program (upcore once made "ENB_STATS_SHM" shorter) would
// be read past its end: it is not used, and every operation reports the missing memory.
TEST_F(StatsTest, AStatsBlockSmallerThanItsLayoutIsNotUsed) {
  ASSERT_NE(nullptr, cvmx_bootmem_alloc_named(1725716, 8, B::kStatsName));
  EXPECT_EQ(0u, L2Stats::caviuml2statsInitShardMem());
  EXPECT_EQ(nullptr, L2Stats::attachedStatsBlock());
  EXPECT_EQ(GBL::RESULT_FAILURE, L2Stats::publishL2Stats());
  EXPECT_EQ(GBL::RESULT_FAILURE, L2Stats::caviumResetL2Stats());
  EXPECT_TRUE(publisher.lists.empty());
}

// The same for the performance block, whose values lie at 340..371: neither pointer is set,
// and not a byte of the short block is written (not even its first word).
TEST_F(StatsTest, APerformanceBlockSmallerThanItsLayoutIsNeitherUsedNorWritten) {
  auto* perfBlock = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(340, 8, B::kPerfName));
  ASSERT_NE(nullptr, perfBlock);
  std::memset(perfBlock, 0x5A, 340);
  EXPECT_EQ(0u, L2Stats::caviuml2statsInitShardMem());
  EXPECT_EQ(nullptr, L2Stats::attachedStatsBlock());
  EXPECT_EQ(nullptr, L2Stats::attachedPerfBlock());
  for (std::size_t i = 0; i < 340; ++i) ASSERT_EQ(0x5A, perfBlock[i]) << i;
  L2Stats::L2StatsMessage request(StackStats::StackStatsMessageBase::MessageId_request, firstRequester);
  EXPECT_EQ(GBL::RESULT_FAILURE, L2Stats::caviumRequestL2Stats(&request));
  EXPECT_EQ(GBL::RESULT_FAILURE, L2Stats::publishL2Stats());
  EXPECT_TRUE(publisher.lists.empty());
}

TEST_F(StatsTest, FillTurnsTheBlocksIntoTheRecordOfSectorZero) {
  attach();
  ue(0, 0x1001, 1000, 2000, 0.25f, 1.0f);
  ue(5, 0x1005, 5, 6, 0.0f, 0.5f);
  ue(6, 0xFFFF, 7, 8, 0.125f, 0.0f);
  // A slot without C-RNTI is skipped whatever else it holds.
  octeon::storeBe32(stats + B::dlUe(2) + B::kDlUeThroughput, 99);
  octeon::storeBe32(stats + B::kDlAreaValue, 1000);
  octeon::storeBe32(stats + B::kUlAreaValue, 0xFFFFFFFF);
  octeon::storeBe32(stats + B::kSectorValue, 1999);
  for (unsigned k = 0; k < 15; ++k) octeon::storeBe32(stats + B::kSectorCounters + 8 * k, 100 + k);
  for (unsigned i = 0; i < 4; ++i) octeon::storeBe64(perf + B::kPerfValues + 8 * i, i + 1);

  L2Stats::_l2Ststats record{};
  L2Stats::caviumL2FillStats(record, stats, perf, 0);
  auto const& sector = record.sectors[0];
  struct Expected {
    std::uint8_t ueIdx;
    std::uint16_t crnti;
    std::uint32_t dl, ul, dlBler, ulBler;
  };
  const Expected expected[] = {{0, 0x1001, 1000, 2000, 250000, 1000000},
                               {5, 0x1005, 5, 6, 0, 500000},
                               {6, 0xFFFF, 7, 8, 125000, 0}};
  for (unsigned i = 0; i < 3; ++i) {
    auto const& got = sector.ues[i];
    EXPECT_EQ(expected[i].ueIdx, got.ueIdx) << i;
    EXPECT_EQ(expected[i].crnti, got.crnti) << i;
    EXPECT_EQ(expected[i].dl, got.dlThroughput) << i;
    EXPECT_EQ(expected[i].ul, got.ulThroughput) << i;
    EXPECT_EQ(expected[i].dlBler, got.dlBler) << i;
    EXPECT_EQ(expected[i].ulBler, got.ulBler) << i;
  }
  EXPECT_EQ(L2Stats::kEndOfList, sector.ues[3].ueIdx);
  EXPECT_EQ(0, sector.ues[4].ueIdx);  // past the end mark: the caller's zeros
  EXPECT_EQ(8000u, sector.dlAreaBits);
  EXPECT_EQ(8ull * 0xFFFFFFFFull, sector.ulAreaBits);  // formed in 64 bits
  EXPECT_EQ(1u, sector.sectorValueThousands);
  for (unsigned k = 0; k < 15; ++k) EXPECT_EQ(100 + k, sector.counters[k]);
  EXPECT_EQ((std::vector<std::uint64_t>{2, 1, 4, 3}),
            std::vector<std::uint64_t>(record.perfCounters, record.perfCounters + 4));
  EXPECT_EQ(0u, sector.spare);
}

TEST_F(StatsTest, FillWithNoUeOrAllSlotsInUse) {
  attach();
  L2Stats::_l2Ststats none{};
  L2Stats::caviumL2FillStats(none, stats, perf, 0);
  EXPECT_EQ(L2Stats::kEndOfList, none.sectors[0].ues[0].ueIdx);
  for (unsigned slot = 0; slot < 64; ++slot) ue(slot, static_cast<std::uint16_t>(slot + 1), slot, slot, 0, 0);
  L2Stats::_l2Ststats all{};
  L2Stats::caviumL2FillStats(all, stats, perf, 0);
  for (unsigned i = 0; i < 64; ++i) ASSERT_EQ(i, all.sectors[0].ues[i].ueIdx);
  EXPECT_EQ(L2Stats::kEndOfList, all.sectors[0].ues[64].ueIdx);
}

// The 50-poll limit: an answer written during the 49th sleep is seen by the 50th poll; one
// written during the 50th sleep comes too late, stays in the word and fails the next
// collection at its first check until a reset clears it.
TEST_F(StatsTest, AnswersJustWithinAndJustAfterTheFiftyPollsOfAWait) {
  attach();
  struct Case {
    int core1Delay, core2FirstDelay, core2SecondDelay;
    bool collected;
    std::uint32_t core1After, core2After;
  };
  const Case cases[] = {
      {1, 1, 1, true, 0, 0},
      {49, 49, 49, true, 0, 0},
      {50, 1, 1, false, B::kCollected, 0},
      {1, 50, 1, false, 0, B::kCollected},
      {1, 1, 50, false, 0, B::kCollectedSecond},
      {1, 1, -1, false, 0, B::kCollectSecond},  // 2 but never 5: the request stays
      {-1, 1, 1, false, B::kCollect, 0},
  };
  for (auto const& c : cases) {
    cores.core1.delay[B::kCollect] = c.core1Delay;
    cores.core2.delay[B::kCollect] = c.core2FirstDelay;
    cores.core2.delay[B::kCollectSecond] = c.core2SecondDelay;
    L2Stats::L2StatsMessage request(StackStats::StackStatsMessageBase::MessageId_request, firstRequester);
    EXPECT_EQ(c.collected ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE, L2Stats::caviumRequestL2Stats(&request))
        << c.core1Delay << "/" << c.core2FirstDelay << "/" << c.core2SecondDelay;
    EXPECT_EQ(c.core1After, word(B::kCore1State));
    EXPECT_EQ(c.core2After, word(B::kCore2State));
    if (!c.collected) {
      // A word left behind fails the next collection at its check and stays as it was.
      EXPECT_EQ(GBL::RESULT_FAILURE, L2Stats::caviumRequestL2Stats(&request));
      EXPECT_EQ(c.core1After, word(B::kCore1State));
      EXPECT_EQ(c.core2After, word(B::kCore2State));
      EXPECT_EQ(GBL::RESULT_SUCCESS, L2Stats::caviumResetL2Stats());
      EXPECT_EQ(0u, word(B::kCore1State));
      EXPECT_EQ(0u, word(B::kCore2State));
    }
  }
}

// Each way the collection handshake fails writes its warning as a line of the collection
// (localStartCollecting), and the attach to existing blocks its notes as lines of the attach.
TEST_F(StatsTest, EachHandshakeFailureIsALineOfTheCollection) {
  attach();
  struct Case {
    std::uint32_t core1Word, core2Word;  // left in the state words before the collection
    int core1Delay, core2FirstDelay, core2SecondDelay;
    const char* line;
  };
  const Case cases[] = {
      {3, 0, 1, 1, 1, "|localStartCollecting|Invalid state Core1=3"},
      {0, 0, -1, 1, 1, "|localStartCollecting|Invalid u32Core1StatsState=1"},
      {0, 3, 1, 1, 1, "|localStartCollecting|Invalid state Core2=3 for sector 0"},
      {0, 0, 1, -1, 1, "|localStartCollecting|Invalid u32Core2StatsState=1 for sector 0"},
      {0, 0, 1, 1, -1, "|localStartCollecting|Invalid u32Core2StatsState=4 for sector 0"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.line);
    octeon::storeBe32(stats + B::kCore1State, c.core1Word);
    octeon::storeBe32(stats + B::kCore2State, c.core2Word);
    cores.core1.delay[B::kCollect] = c.core1Delay;
    cores.core2.delay[B::kCollect] = c.core2FirstDelay;
    cores.core2.delay[B::kCollectSecond] = c.core2SecondDelay;
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_APPL_PMC, LoggingUtils::LEVEL_DEBUG);
    L2Stats::L2StatsMessage request(StackStats::StackStatsMessageBase::MessageId_request, firstRequester);
    EXPECT_EQ(GBL::RESULT_FAILURE, L2Stats::caviumRequestL2Stats(&request));
    EXPECT_EQ(1, log.count(c.line)) << log.text();
    EXPECT_EQ(GBL::RESULT_SUCCESS, L2Stats::caviumResetL2Stats());
  }
  L2Stats::detachForTest();
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_PMC, LoggingUtils::LEVEL_DEBUG);
  attach();
  for (const char* name : {B::kStatsName, B::kPerfName}) {
    EXPECT_EQ(1, log.count(std::string("|caviuml2statsInitShardMem|") + name + " was already setup")) << log.text();
  }
}

TEST_F(StatsTest, AResetWhoseUserPlaneDoesNotAnswerNeverAsksTheFirmware) {
  attach();
  cores.core1.delay[B::kReset] = -1;
  EXPECT_EQ(GBL::RESULT_FAILURE, L2Stats::caviumResetL2Stats());
  EXPECT_EQ(0u, word(B::kCore1State));
  EXPECT_EQ(0u, word(B::kCore2State));
  EXPECT_EQ(50u, cores.sleeps);  // one wait only
  cores.core1.delay[B::kReset] = 1;
  cores.core2.delay[B::kReset] = -1;
  EXPECT_EQ(GBL::RESULT_FAILURE, L2Stats::caviumResetL2Stats());
  EXPECT_EQ(0u, word(B::kCore2State));
}

TEST_F(StatsTest, PublicationHandsTheFilledUeListToThePublisherAndResetsAfterAFailedCollection) {
  attach();
  ue(3, 0x4660, 250000, 64000, 0.25f, 0.125f);
  ASSERT_EQ(GBL::RESULT_SUCCESS, L2Stats::publishL2Stats());
  ASSERT_EQ(1u, publisher.lists.size());
  auto const& list = publisher.lists[0];
  EXPECT_EQ(3, list[0].ueIdx);
  EXPECT_EQ(0x4660, list[0].crnti);
  EXPECT_EQ(250000u, list[0].dlThroughput);
  EXPECT_EQ(64000u, list[0].ulThroughput);
  EXPECT_EQ(250000u, list[0].dlBler);
  EXPECT_EQ(125000u, list[0].ulBler);
  EXPECT_EQ(L2Stats::kEndOfList, list[1].ueIdx);

  cores.core2.delay[B::kCollectSecond] = -1;
  EXPECT_EQ(GBL::RESULT_FAILURE, L2Stats::publishL2Stats());
  EXPECT_EQ(1u, publisher.lists.size());
  EXPECT_EQ(0u, word(B::kCore2State));  // reset at once
  cores.core2.delay[B::kCollectSecond] = 1;
  EXPECT_EQ(GBL::RESULT_SUCCESS, L2Stats::publishL2Stats());
  EXPECT_EQ(2u, publisher.lists.size());
}

// The cores' watch, round by round: each letter a publication round, "a" both cores answer,
// "1" the user plane silent (the firmware then is not asked; it is silent too, to show that
// such rounds do not count for it), "2" the firmware silent; a silent core answers nothing,
// not even the reset. Three rounds make a core lost unless the setting is not usable.
class CoreEvents final : public StackStats::CoreWatchBase {
 public:
  void coreLost(StackStats::Core core, unsigned rounds) override {
    events.push_back(std::string(StackStats::coreName(core)) + " lost after " + std::to_string(rounds));
  }
  void coreBack(StackStats::Core core, bool sameProcess) override {
    events.push_back(std::string(StackStats::coreName(core)) + (sameProcess ? " back, the same process" : " back"));
  }
  void coreRestarted(StackStats::Core core) override { events.push_back(std::string(StackStats::coreName(core)) + " restarted"); }
  std::vector<std::string> events;
};

TEST_F(StatsTest, ACoreSilentForTheSetRoundsInARowIsLostOnceAndBackAtItsNextAnswer) {
  const struct {
    const char* what;
    const char* setting;
    const char* rounds;
    std::vector<std::string> events;
    bool warned;  // the setting's warning, once however many rounds read the rounds
  } cases[] = {
      {"a firmware never heard is never lost", "3", "222222", {}, false},
      {"the firmware silent after answering", "3", "a2222aa", {"firmware lost after 3", "firmware back"}, false},
      {"fewer silent rounds than set", "3", "a22a22a", {}, false},
      {"one round fewer, then the set rounds", "2", "a2a22a", {"firmware lost after 2", "firmware back"}, false},
      {"the user plane silent; the firmware, not asked, counts neither way", "3", "a1111a",
       {"user plane lost after 3", "user plane back"}, false},
      {"one after the other", "3", "a222a111a", {"firmware lost after 3", "firmware back", "user plane lost after 3", "user plane back"},
       false},
      {"lost and back twice", "1", "a2a2a", {"firmware lost after 1", "firmware back", "firmware lost after 1", "firmware back"},
       false},
      {"a setting that is no number of rounds: five", "0", "a2222a22222", {"firmware lost after 5"}, true},
      {"a setting beyond an hour: five", "3601", "a22222", {"firmware lost after 5"}, true},
      {"an hour exactly is taken", "3600", "a22222", {}, false},
      {"a number with text after it: five", "3x", "a22222", {"firmware lost after 5"}, true},
      {"a negative number: five", "-1", "a22222", {"firmware lost after 5"}, true},
      {"a negative number that reads as one unsigned: five", "-18446744073709551615", "a22222", {"firmware lost after 5"},
       true},
      {"a negative number after a blank: five", " -18446744073709551615", "a22222", {"firmware lost after 5"}, true},
      {"a number after a blank: five", " 3", "a22222", {"firmware lost after 5"}, true},
      {"a number with its sign: five", "+3", "a22222", {"firmware lost after 5"}, true},
      {"no setting: five, unsaid", nullptr, "a22222", {"firmware lost after 5"}, false},
      {"an empty setting: five, unsaid", "", "a22222", {"firmware lost after 5"}, false},
  };
  attach();
  CoreEvents listener;
  GBL::ScopedOverride watching{StackStats::CoreWatchInterface::get(), listener};
  for (const auto& c : cases) {
    if (c.setting != nullptr) {
      ::setenv("ENB_CORE_LOST_ROUNDS", c.setting, 1);
    } else {
      ::unsetenv("ENB_CORE_LOST_ROUNDS");
    }
    StackStats::resetCoreWatchForTest();
    listener.events.clear();
    enbtest::LogCapture capture;
    capture.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_WARNING);
    for (const char* round = c.rounds; *round != '\0'; ++round) {
      const int core1 = *round == '1' ? -1 : 1, core2 = *round == 'a' ? 1 : -1;
      for (auto request : {B::kCollect, B::kReset}) cores.core1.delay[request] = core1;
      for (auto request : {B::kCollect, B::kCollectSecond, B::kReset}) cores.core2.delay[request] = core2;
      EXPECT_EQ(*round == 'a', L2Stats::publishL2Stats() == GBL::RESULT_SUCCESS) << c.what << ": round " << round - c.rounds;
    }
    EXPECT_EQ(listener.events, c.events) << c.what;
    EXPECT_EQ(StackStats::coreLost(StackStats::Core::kFirmware), !c.events.empty() && c.events.back() == "firmware lost after 5")
        << c.what;
    const std::string warning = std::string("ENB_CORE_LOST_ROUNDS \"") + (c.setting != nullptr ? c.setting : "") +
                                "\" is not a number of rounds in 1..3600: 5 used";
    EXPECT_EQ(capture.count("ENB_CORE_LOST_ROUNDS"), c.warned ? 1 : 0) << c.what << "\n" << capture.text();
    EXPECT_EQ(capture.count(warning), c.warned ? 1 : 0) << c.what << "\n" << capture.text();
  }
  ::unsetenv("ENB_CORE_LOST_ROUNDS");
  StackStats::resetCoreWatchForTest();
}

// The user plane's start count, round by round: a number is the count upcore's block holds
// when both cores answer that round (0: upcore wrote none yet), -1 the user plane silent.
// Three silent rounds make it lost.
TEST_F(StatsTest, AUserPlaneWithANewStartCountIsRestartedAtOnceAndOneBackFromItsLossIsToldWhetherItIsTheSame) {
  const struct {
    const char* what;
    std::vector<int> rounds;
    std::vector<std::string> events;
  } cases[] = {
      {"the same upcore all along", {1, 1, 1}, {}},
      {"started again between two rounds", {1, 2, 2}, {"user plane restarted"}},
      {"started again three times in a row", {1, 2, 3, 4, 4}, {"user plane restarted", "user plane restarted", "user plane restarted"}},
      {"a count first read late is no restart", {0, 0, 7, 7}, {}},
      {"started again within fewer silent rounds than set", {1, -1, -1, 2}, {"user plane restarted"}},
      {"lost, then back with the count of before: held up", {1, -1, -1, -1, 1}, {"user plane lost after 3", "user plane back, the same process"}},
      {"lost, then back with another count", {1, -1, -1, -1, 2}, {"user plane lost after 3", "user plane back"}},
      {"lost before any count was read", {0, -1, -1, -1, 0}, {"user plane lost after 3", "user plane back"}},
      {"a count read as 0 between two equal ones is no restart; a new one after them is", {1, 0, 1, 0, 2, 2},
       {"user plane restarted"}},
      {"lost, back with no count read, then another count: restarted", {1, -1, -1, -1, 0, 2},
       {"user plane lost after 3", "user plane back", "user plane restarted"}},
  };
  attach();
  auto* start = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(B::kCore1StartBytes, 8, B::kCore1StartName));
  ASSERT_NE(start, nullptr);
  CoreEvents listener;
  GBL::ScopedOverride watching{StackStats::CoreWatchInterface::get(), listener};
  ::setenv("ENB_CORE_LOST_ROUNDS", "3", 1);
  for (const auto& c : cases) {
    StackStats::resetCoreWatchForTest();
    listener.events.clear();
    for (int round : c.rounds) {
      if (round >= 0) octeon::storeBe32(start + B::kCore1StartCount, static_cast<std::uint32_t>(round));
      const int core1 = round < 0 ? -1 : 1;
      for (auto request : {B::kCollect, B::kReset}) cores.core1.delay[request] = core1;
      for (auto request : {B::kCollect, B::kCollectSecond, B::kReset}) cores.core2.delay[request] = core1;
      (void)L2Stats::publishL2Stats();
    }
    EXPECT_EQ(listener.events, c.events) << c.what;
  }
  ::unsetenv("ENB_CORE_LOST_ROUNDS");
  StackStats::resetCoreWatchForTest();
}

// A start-count block smaller than the count's layout (as upcore refuses it too) is not read:
// a user plane started again cannot be told, which is said once at warning level, however
// many rounds find the block; no restart is told from its bytes.
TEST_F(StatsTest, AStartCountBlockTooSmallIsNotReadAndSaidOnce) {
  attach();
  auto* start = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(3, 8, B::kCore1StartName));
  ASSERT_NE(start, nullptr);
  enbtest::LogCapture capture;
  capture.enable(LoggingUtils::LOG_APPL_PMC, LoggingUtils::LEVEL_WARNING);
  CoreEvents listener;
  GBL::ScopedOverride watching{StackStats::CoreWatchInterface::get(), listener};
  StackStats::resetCoreWatchForTest();
  for (std::uint8_t round = 1; round <= 4; ++round) {
    std::memset(start, round, 3);
    for (auto request : {B::kCollect, B::kReset}) cores.core1.delay[request] = 1;
    for (auto request : {B::kCollect, B::kCollectSecond, B::kReset}) cores.core2.delay[request] = 1;
    (void)L2Stats::publishL2Stats();
  }
  EXPECT_TRUE(listener.events.empty()) << ::testing::PrintToString(listener.events);
  EXPECT_EQ(capture.count("CORE1_START_SHM holds 3 bytes, 8 needed: not used; a user plane started again is not told"), 1)
      << capture.text();
  EXPECT_EQ(capture.count("user.warn"), 1) << capture.text();
  StackStats::resetCoreWatchForTest();
}

TEST_F(StatsTest, EveryQueuedRequesterIsAnsweredOnceInOrderWithTheSameRecord) {
  attach();
  ue(1, 0x22, 10, 20, 0, 0);
  L2Stats::L2StatsMessage first(StackStats::StackStatsMessageBase::MessageId_request, firstRequester);
  L2Stats::L2StatsMessage second(StackStats::StackStatsMessageBase::MessageId_request, secondRequester);
  L2Stats::L2StatsMessage none(StackStats::StackStatsMessageBase::MessageId_request, nullptr);
  ASSERT_EQ(GBL::RESULT_SUCCESS, L2Stats::caviumRequestL2Stats(&first));
  ASSERT_EQ(GBL::RESULT_SUCCESS, L2Stats::caviumRequestL2Stats(&second));
  EXPECT_EQ(GBL::RESULT_FAILURE, L2Stats::caviumRequestL2Stats(&none));
  EXPECT_EQ(GBL::RESULT_FAILURE, L2Stats::caviumRequestL2Stats(nullptr));
  {
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_APPL_PMC, LoggingUtils::LEVEL_DEBUG);
    L2Stats::caviumReportL2Stats();
    // The report's per-UE lines, up to the end marker, are the report's own.
    EXPECT_EQ(1, log.count("|caviumReportL2Stats|ueIdx=1, dschThroughput=10, uschThroughput=20 (sector 0)"))
        << log.text();
    EXPECT_EQ(log.count("|ueIdx="), log.count("|caviumReportL2Stats|ueIdx=")) << log.text();
  }
  ASSERT_EQ(2u, answers.size());
  EXPECT_EQ(1, answers[0].who);
  EXPECT_EQ(2, answers[1].who);
  for (auto const& a : answers) {
    EXPECT_EQ(GBL::RESULT_SUCCESS, a.result);
    EXPECT_EQ(1, a.stats.sectors[0].ues[0].ueIdx);
    EXPECT_EQ(0x22, a.stats.sectors[0].ues[0].crnti);
  }
  L2Stats::caviumReportL2Stats();  // the list is empty now
  EXPECT_EQ(2u, answers.size());
}

// The module: start() runs the publication only once its init made the timers, and the
// handler dispatches, answers refused requests and frees every message.
TEST_F(StatsTest, ThePublicationRunsOnlyOnceTheStackIsStarted) {
  StackStats::init(GBL::ChannelId_stackStats);
  EXPECT_FALSE(StackStats::publicationRunning());
  StackStats::start();
  EXPECT_TRUE(StackStats::publicationRunning());
  StackStats::start();
  EXPECT_TRUE(StackStats::publicationRunning());
  StackStats::cleanup(GBL::ChannelId_stackStats);
  StackStats::cleanup(GBL::ChannelId_stackStats);
  EXPECT_FALSE(StackStats::publicationRunning());
  StackStats::resetForTest();
  StackStats::start();  // before init: remembered
  StackStats::init(GBL::ChannelId_stackStats);
  EXPECT_TRUE(StackStats::publicationRunning());
}

TEST_F(StatsTest, TheHandlerDispatchesByMessageIdAndFreesEveryMessage) {
  StackStats::init(GBL::ChannelId_stackStats);
  cores.block = L2Stats::attachedStatsBlock();
  ASSERT_NE(nullptr, cores.block);
  StackStats::handler(StackStats::StackStatsMessage::createMessage(StackStats::StackStatsMessageBase::MessageId_publish));
  EXPECT_EQ(1u, publisher.lists.size());
  // A request without a callback is refused and calls nothing; one with a callback is
  // answered at once with failure and a zero record when its collection fails.
  StackStats::handler(StackStats::StackStatsMessage::createMessage(StackStats::StackStatsMessageBase::MessageId_request));
  EXPECT_TRUE(answers.empty());
  cores.core1.delay[B::kCollect] = -1;
  StackStats::handler(L2Stats::L2StatsMessage::create(StackStats::StackStatsMessageBase::MessageId_request, firstRequester));
  ASSERT_EQ(1u, answers.size());
  EXPECT_EQ(GBL::RESULT_FAILURE, answers[0].result);
  EXPECT_EQ(0, answers[0].stats.sectors[0].ues[0].ueIdx);
  StackStats::handler(StackStats::StackStatsMessage::createMessage(StackStats::StackStatsMessageBase::MessageId_reset));
  EXPECT_EQ(0u, octeon::loadBe32(cores.block + B::kCore1State));
  for (std::uint32_t id : {0u, 1u, 6u, 99u}) {
    StackStats::handler(
        StackStats::StackStatsMessage::createMessage(static_cast<StackStats::StackStatsMessageBase::MessageId_e>(id)));
  }
  StackStats::handler(GBL::poolNew<GBL::Message>(GBL::ChannelId_stackStats, GBL::ChannelId_stackStats));
  StackStats::handler(nullptr);
  EXPECT_EQ(1u, publisher.lists.size());
}

// The init traces its exit on every way out, also when no timer can be made.
TEST_F(StatsTest, InitTracesItsExitAlsoWithoutTimers) {
  apptest::FakeTimers timers;
  timers.refuseCreate = true;
  GBL::ScopedOverride timers_(SysTimer::TimerInterface::get(), timers);
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_DEBUG);
  ASSERT_TRUE(initModule());
  const std::vector<std::string> traces = log.traces("STCK_CMN ");  // the tag as the logging service holds it, 9 characters
  EXPECT_NE(std::find(traces.begin(), traces.end(), "ENTER init void"), traces.end()) << log.text();
  EXPECT_NE(std::find(traces.begin(), traces.end(), "EXIT init void"), traces.end()) << log.text();
}

// The handler's steps write their lines as lines of the handler (the refused and the accepted
// request, the failed publication), and the publication's start as a line of start.
TEST_F(StatsTest, TheHandlersStepsWriteUnderTheHandler) {
  apptest::FakeTimers timers;
  GBL::ScopedOverride timers_(SysTimer::TimerInterface::get(), timers);
  ASSERT_TRUE(initModule());
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_INFO);
  StackStats::start();
  StackStats::handler(L2Stats::L2StatsMessage::create(StackStats::StackStatsMessageBase::MessageId_request, firstRequester));
  StackStats::handler(StackStats::StackStatsMessage::createMessage(StackStats::StackStatsMessageBase::MessageId_request));
  cores.core1.delay[B::kCollect] = -1;
  cores.core1.delay[B::kReset] = -1;
  StackStats::handler(StackStats::StackStatsMessage::createMessage(StackStats::StackStatsMessageBase::MessageId_publish));
  for (const char* line : {"|start|layer-2 statistics: publication started, once a second", "|handler|Started Timeout timer",
                           "|handler|L2Stats::caviumRequestL2Stats failed !!!!", "|handler|failed to publishL2Stats"}) {
    EXPECT_EQ(1, log.count(line)) << line << "\n" << log.text();
  }
}

// Each accepted request re-arms the single-shot report one second ahead, so a later request
// moves the report; that one report answers every request accepted before it, in order. A
// refused request is answered at once and leaves the report as it was.
TEST_F(StatsTest, EachAcceptedRequestMovesTheOneSecondReportThatAnswersThemAll) {
  apptest::FakeTimers timers;
  GBL::ScopedOverride timers_(SysTimer::TimerInterface::get(), timers);
  ASSERT_TRUE(initModule());
  ASSERT_EQ(2u, timers.timers.size());  // the report's, then the publication's
  auto const& report = timers.timers[0];
  EXPECT_FALSE(report.running);
  auto request = [](L2Stats::L2StatsCB cb) {
    StackStats::handler(L2Stats::L2StatsMessage::create(StackStats::StackStatsMessageBase::MessageId_request, cb));
  };
  request(firstRequester);
  EXPECT_TRUE(report.running);
  EXPECT_FALSE(report.periodic);
  EXPECT_EQ(1u, report.seconds);
  EXPECT_EQ(0u, report.milliseconds);
  timers.timers[0].running = false;  // so that the next start shows
  request(secondRequester);
  EXPECT_TRUE(report.running);
  EXPECT_TRUE(answers.empty());

  StackStats::handler(timers.expire(0));
  ASSERT_EQ(2u, answers.size());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(i + 1, answers[i].who);
    EXPECT_EQ(GBL::RESULT_SUCCESS, answers[i].result);
  }

  timers.timers[0].running = false;
  cores.core1.delay[B::kCollect] = -1;
  request(firstRequester);
  ASSERT_EQ(3u, answers.size());
  EXPECT_EQ(GBL::RESULT_FAILURE, answers[2].result);
  EXPECT_FALSE(report.running);
  StackStats::resetForTest();  // destroys both timers while the fake is in place
  EXPECT_EQ(0u, timers.live());
}

// The request list's setup traces an entry without text and its result; the other steps of a
// request keep their texts.
TEST_F(StatsTest, TheRequestListSetupTracesAnEntryWithoutText) {
  apptest::FakeTimers timers;
  GBL::ScopedOverride timers_(SysTimer::TimerInterface::get(), timers);
  ASSERT_TRUE(initModule());
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_PMC, LoggingUtils::LEVEL_DEBUG);
  StackStats::handler(L2Stats::L2StatsMessage::create(StackStats::StackStatsMessageBase::MessageId_request, firstRequester));
  std::vector<std::string> const traces = log.traces("APPL_PMC");
  auto const setup = std::find(traces.begin(), traces.end(), "ENTER localSetupRequestList ");
  ASSERT_NE(setup, traces.end()) << log.text();
  ASSERT_NE(setup + 1, traces.end()) << log.text();
  EXPECT_EQ(*(setup + 1), "EXIT localSetupRequestList rc = success") << log.text();
  EXPECT_EQ(log.count("|localSetupRequestList|void"), 0) << log.text();
}

// Every way through the handler and the message factories ends with its exit trace.
TEST_F(StatsTest, TheHandlerAndTheMessagesTraceTheirExitOnEveryPath) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_DEBUG);
  log.enable(LoggingUtils::LOG_APPL_PMC, LoggingUtils::LEVEL_DEBUG);
  StackStats::handler(GBL::poolNew<GBL::Message>(GBL::ChannelId_stackStats, GBL::ChannelId_stackStats));
  EXPECT_EQ(log.count("|handler|Invalid message received"), 1);
  EXPECT_EQ(log.traces("STCK_CMN "), (std::vector<std::string>{"ENTER handler msg = P", "EXIT handler void"}));
  log.clear();
  EXPECT_EQ(nullptr, StackStats::StackStatsMessage::createMessage(static_cast<StackStats::StackStatsMessage const*>(nullptr)));
  GBL::Message::destroyMessage(
      StackStats::StackStatsMessage::createMessage(StackStats::StackStatsMessageBase::MessageId_publish));
  EXPECT_EQ(log.traces("APPL_PMC"),
            (std::vector<std::string>{"ENTER createMessage message = (nil)", "EXIT createMessage newMessage = (nil)",
                                      "ENTER createMessage void", "EXIT createMessage message = P",
                                      "ENTER ~StackStatsMessage this = P", "EXIT ~StackStatsMessage void"}));
  log.clear();
  log.enable(LoggingUtils::LOG_STCK_SM, LoggingUtils::LEVEL_DEBUG);
  GBL::OwnedMessage<L2Stats::L2StatsMessage> request(
      L2Stats::L2StatsMessage::create(StackStats::StackStatsMessageBase::MessageId_request, firstRequester));
  EXPECT_EQ(firstRequester, request->getL2StatsCB());
  EXPECT_EQ(log.traces("STCK_SM  "),
            (std::vector<std::string>{"ENTER create messageId = 3", "EXIT create message = P",
                                      "ENTER getL2StatsCB void", "EXIT getL2StatsCB void"}));
}

TEST_F(StatsTest, TimerCopiesKeepTheIdAndChannel19AndRequestsCannotBeTimerMessages) {
  EXPECT_EQ(nullptr, StackStats::StackStatsMessage::createMessage(static_cast<StackStats::StackStatsMessage const*>(nullptr)));
  GBL::OwnedMessage<StackStats::StackStatsMessage> stored(
      StackStats::StackStatsMessage::createMessage(StackStats::StackStatsMessageBase::MessageId_publish));
  GBL::OwnedMessage<> copy(stored->timerDuplicate());
  auto* typed = dynamic_cast<StackStats::StackStatsMessage*>(copy.get());
  ASSERT_NE(nullptr, typed);
  EXPECT_EQ(StackStats::StackStatsMessageBase::MessageId_publish, typed->getMessageId());
  EXPECT_EQ(GBL::ChannelId_stackStats, typed->getFromChannelId());
  EXPECT_EQ(GBL::ChannelId_stackStats, typed->getToChannelId());
  GBL::OwnedMessage<L2Stats::L2StatsMessage> request(
      L2Stats::L2StatsMessage::create(StackStats::StackStatsMessageBase::MessageId_request, firstRequester));
  EXPECT_EQ(nullptr, request->timerDuplicate());
  EXPECT_EQ(firstRequester, request->getL2StatsCB());
}

}  // namespace

// A process reads ENB_CORE_LOST_ROUNDS at its first use of the watch: in a process of its own
// (nothing read before, no test reset), the setting is taken.
TEST(CoreWatchSettingDeathTest, AFreshProcessReadsTheSetting) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child runs this test alone, from the start
  ::setenv("ENB_CORE_LOST_ROUNDS", "7", 1);
  EXPECT_EXIT(std::exit(static_cast<int>(StackStats::coreLostRounds())), ::testing::ExitedWithCode(7), "");
  ::unsetenv("ENB_CORE_LOST_ROUNDS");
}
