// Layer-2 statistics collection: the shared blocks, the handshakes with the user plane
// (core 1) and the firmware (core 2), the statistics record and the pending requests.

#include <atomic>
#include <cstring>

#include "application/stacks/cavium/cavium/stacklink/ShMemUtils.h"
#include "application/stacks/cavium/stats/StackStats.h"
#include "application/stacks/cavium/stats/StatsBlocks.h"
#include "framework/common/LogRateLimit.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/list/SysList.h"
#include "framework/system/utils/SysUtil.h"
#include "platform/octeon/BigEndian.h"

namespace L2Stats {

namespace {

namespace B = Blocks;
constexpr auto kLog = LoggingUtils::LOG_APPL_PMC;
constexpr std::uint32_t kRepeatedLineIntervalMs = 60000;
constexpr std::uint16_t kNoList = 0xFFFF;
constexpr unsigned kSector = 0;  // the only sector a block of this size holds

unsigned char* s_enbStatsPtr = nullptr;
unsigned char* s_perfEnbStatsPtr = nullptr;
const unsigned char* s_core1StartPtr = nullptr;  // found once upcore made it
std::atomic<bool> s_core1StartRefusalTold{false};  // a block too small was said once
std::uint16_t s_requestListId = kNoList;

std::uint32_t word(std::size_t offset) { return octeon::loadBe32Acquire(s_enbStatsPtr + offset); }
void setWord(std::size_t offset, std::uint32_t value) { octeon::storeBe32Release(s_enbStatsPtr + offset, value); }

// Reads the state word afresh up to kPollCount times, kPollMicros apart, until it holds
// `awaited`. An answer that arrives during the last sleep counts as a time-out.
bool awaitWord(std::size_t offset, std::uint32_t awaited) {
  auto& util = SysUtil::SysUtilInterface::get();
  for (unsigned poll = 0; poll < B::kPollCount; ++poll) {
    if (word(offset) == awaited) return true;
    (void)util.usleep(B::kPollMicros);
  }
  return false;
}

// The operations whose lines the helpers write: the attach, whose steps they are, and the
// collection, whose handshake collectSteps runs.
constexpr char const* kAttach = "caviuml2statsInitShardMem";
constexpr char const* kCollect = "localStartCollecting";

// A named block of at least `size` bytes: found, or created and cleared. Null when neither.
unsigned char* findOrCreate(const char* name, std::size_t size) {
  auto& blocks = Cavium::ShMemUtilsInterface::get();
  if (const unsigned char* record = blocks.findMemBlock(name)) {
    ENB_LOG_DEBUG_AS(kAttach, kLog, "%s was already setup", name);
    if (Cavium::memBlockSize(record) < size) {
      // Reading the layout's last fields would run past the block.
      ENB_LOG_ERROR_AS(kAttach, kLog, "%s holds %llu bytes, %zu needed: not used", name,
                       static_cast<unsigned long long>(Cavium::memBlockSize(record)), size);
      return nullptr;
    }
    return static_cast<unsigned char*>(Cavium::memBlockAddress(record));
  }
  auto* block = static_cast<unsigned char*>(blocks.allocateMemBlock(size, B::kAlignment, name));
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

// Millionths of a ratio, truncated; values that do not fit an unsigned 32-bit number (NaN,
// negative, huge: a corrupt block) become 0 rather than undefined behaviour.
std::uint32_t millionths(float ratio) {
  float scaled = ratio * 1000000.0f;
  if (!(scaled >= 0.0f) || scaled >= 4294967296.0f) return 0;
  return static_cast<std::uint32_t>(scaled);
}

const char* rcText(bool ok) { return ok ? "success" : "failure"; }

GBL::CmnResult localSetupRequestList() {
  ENB_LOG_ENTER(kLog, "%s", "");  // its entry line carries no text
  if (s_requestListId == kNoList) {
    std::uint16_t id = SysList::ListInterface::get().getBase()->create();
    if (id == kNoList) ENB_LOG_ERROR(kLog, "Failed to create a request list for L2 stats");
    s_requestListId = id;
  }
  bool ok = s_requestListId != kNoList;
  ENB_LOG_EXIT(kLog, "rc = %s", rcText(ok));
  return ok ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

GBL::CmnResult localCreateRequest(L2StatsCB cb) {
  ENB_LOG_ENTER(kLog, "cb = %p", reinterpret_cast<void*>(cb));
  bool ok = false;
  if (cb != nullptr) {
    auto* item = static_cast<L2StatsCB*>(GBL::poolAlloc(sizeof(L2StatsCB)));
    if (item != nullptr) {
      *item = cb;
      ok = SysList::ListInterface::get().getBase()->addItem(s_requestListId, item) == GBL::RESULT_SUCCESS;
      if (!ok) {
        GBL::poolFree(item);
        ENB_LOG_ERROR(kLog, "Failed to add L2Stats request to list");
      }
    }
  }
  ENB_LOG_EXIT(kLog, "rc = %s", rcText(ok));
  return ok ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

// The collection handshake; both state words are 0 when it succeeds. `userPlane` and
// `firmware` say how far each core came (the firmware is asked only after core 1 answered).
bool collectSteps(StackStats::CoreAnswer& userPlane, StackStats::CoreAnswer& firmware) {
  using StackStats::CoreAnswer;
  userPlane = CoreAnswer::kSilent;
  firmware = CoreAnswer::kNotAsked;
  if (word(B::kCore1State) != B::kIdle) {
    ENB_LOG_WARN_AS(kCollect, kLog, "Invalid state Core1=%u", word(B::kCore1State));
    return false;
  }
  setWord(B::kCore1State, B::kCollect);
  if (!awaitWord(B::kCore1State, B::kCollected)) {
    ENB_LOG_WARN_AS(kCollect, kLog, "Invalid u32Core1StatsState=%u", word(B::kCore1State));
    return false;
  }
  setWord(B::kCore1State, B::kIdle);
  userPlane = CoreAnswer::kAnswered;
  firmware = CoreAnswer::kSilent;
  if (word(B::kCore2State) != B::kIdle) {
    ENB_LOG_WARN_AS(kCollect, kLog, "Invalid state Core2=%u for sector %u", word(B::kCore2State), kSector);
    return false;
  }
  for (auto [request, answer] : {std::pair{B::kCollect, B::kCollected}, std::pair{B::kCollectSecond, B::kCollectedSecond}}) {
    setWord(B::kCore2State, B::kIdle);
    setWord(B::kCore2State, request);
    if (!awaitWord(B::kCore2State, answer)) {
      ENB_LOG_WARN_AS(kCollect, kLog, "Invalid u32Core2StatsState=%u for sector %u", word(B::kCore2State), kSector);
      return false;
    }
  }
  setWord(B::kCore2State, B::kIdle);
  firmware = CoreAnswer::kAnswered;
  return true;
}

// The user plane's start count (StatsBlocks.h), 0 while its block is not there. upcore makes
// the block at its first start, after cellcore attached its own; it is looked for until found.
// A block smaller than its layout (upcore refuses it too) is not read, which leaves a user
// plane started again untold: said once, at warning level.
std::uint32_t userPlaneStartCount() {
  if (s_core1StartPtr == nullptr) {
    const unsigned char* record = Cavium::ShMemUtilsInterface::get().findMemBlock(B::kCore1StartName);
    if (record == nullptr) return 0;
    if (Cavium::memBlockSize(record) < B::kCore1StartBytes) {
      if (!s_core1StartRefusalTold.exchange(true)) {
        ENB_LOG_WARN_AS(kCollect, kLog, "%s holds %llu bytes, %zu needed: not used; a user plane started again is not told",
                        B::kCore1StartName, static_cast<unsigned long long>(Cavium::memBlockSize(record)), B::kCore1StartBytes);
      }
      return 0;
    }
    s_core1StartPtr = static_cast<const unsigned char*>(Cavium::memBlockAddress(record));
  }
  return octeon::loadBe32Acquire(s_core1StartPtr + B::kCore1StartCount);
}

// One round: the handshake, its outcome for each core told to the cores' watch, with the user
// plane's start count read after it answered (a new upcore counts its start before answering).
bool collect() {
  StackStats::CoreAnswer userPlane, firmware;
  const bool collected = collectSteps(userPlane, firmware);
  const std::uint32_t start = userPlane == StackStats::CoreAnswer::kAnswered ? userPlaneStartCount() : 0;
  StackStats::noteCollectionRound(userPlane, firmware, start);
  return collected;
}

GBL::CmnResult localStartCollecting() {
  ENB_LOG_DEBUG(kLog, "s_enbStatsPtr = %p", static_cast<void*>(s_enbStatsPtr));
  bool ok = false;
  if (s_enbStatsPtr == nullptr) {
    ENB_LOG_ERROR(kLog, "Shared memory was not initialized correctly");
  } else {
    ok = collect();
  }
  ENB_LOG_EXIT(kLog, "rc = %d, s_enbStatsPtr = %p", ok ? 0 : 1, static_cast<void*>(s_enbStatsPtr));
  return ok ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

// Whether the blocks hold a finished collection: both attached and both state words idle.
bool collectionReadable(const char* function) {
  if (s_enbStatsPtr == nullptr || s_perfEnbStatsPtr == nullptr) {
    ENB_LOG_ERROR_AS(function, kLog, "Shared memory was not initialized correctly");
    return false;
  }
  if (word(B::kCore1State) != B::kIdle) {
    ENB_LOG_WARN_AS(function, kLog, "Invalid state Core1=%u", word(B::kCore1State));
    return false;
  }
  if (word(B::kCore2State) != B::kIdle) {
    ENB_LOG_WARN_AS(function, kLog, "Invalid Core2=%u for sector %u", word(B::kCore2State), kSector);
    return false;
  }
  return true;
}

// A step of the report: its lines are caviumReportL2Stats'.
void localLogUeStats(_l2SectorStats const& sector) {
  for (unsigned i = 0; i < kUeListSize; ++i) {
    _L2SingleUeStats const& ue = sector.ues[i];
    ENB_LOG_DEBUG_AS("caviumReportL2Stats", kLog, "ueIdx=%u, dschThroughput=%u, uschThroughput=%u (sector %u)",
                     static_cast<unsigned>(ue.ueIdx), ue.dlThroughput, ue.ulThroughput, kSector);
    if (ue.ueIdx == kEndOfList) break;
  }
}

}  // namespace

void caviumL2FillStats(_l2Ststats& stats, unsigned char const* enbStats, unsigned char const* perfStats,
                       unsigned int sector) {
  if (enbStats != nullptr) {
    // Only sector 0 fits the block; the offsets of any other would run past it.
    if (sector != 0) return;
    _l2SectorStats& out = stats.sectors[sector];
    for (unsigned k = 0; k < B::kSectorCounterCount; ++k) {
      out.counters[k] = octeon::loadBe32(enbStats + B::kSectorCounters + B::kSectorCounterStride * k);
    }
    out.dlAreaBits = 8ull * octeon::loadBe32(enbStats + B::kDlAreaValue);
    out.ulAreaBits = 8ull * octeon::loadBe32(enbStats + B::kUlAreaValue);
    out.sectorValueThousands = octeon::loadBe32(enbStats + B::kSectorValue) / 1000;
    unsigned n = 0;
    for (unsigned slot = 0; slot < B::kUeSlots; ++slot) {
      std::uint16_t crnti = octeon::loadBe16(enbStats + B::ulUe(slot) + B::kUlUeCrnti);
      if (crnti == 0) continue;
      _L2SingleUeStats& ue = out.ues[n++];
      ue.ueIdx = static_cast<std::uint8_t>(slot);
      ue.crnti = crnti;
      ue.dlThroughput = octeon::loadBe32(enbStats + B::dlUe(slot) + B::kDlUeThroughput);
      ue.ulThroughput = octeon::loadBe32(enbStats + B::ulUe(slot) + B::kUlUeThroughput);
      ue.dlBler = millionths(B::loadFloatBe(enbStats + B::dlUe(slot) + B::kDlUeBler));
      ue.ulBler = millionths(B::loadFloatBe(enbStats + B::ulUe(slot) + B::kUlUeBler));
    }
    out.ues[n].ueIdx = kEndOfList;
  }
  if (perfStats != nullptr && sector == 0) {
    // Each pair swapped, as the firmware's record orders them.
    static constexpr unsigned kFrom[4] = {1, 0, 3, 2};
    for (unsigned i = 0; i < 4; ++i) stats.perfCounters[i] = octeon::loadBe64(perfStats + B::kPerfValues + 8 * kFrom[i]);
  }
}

std::uint32_t caviuml2statsInitShardMem() {
  ENB_LOG_ENTER(kLog, "void");
  ENB_LOG_DEBUG(kLog, "Initializing Shared Memory for Cavium Stats");
  auto rc = static_cast<std::uint32_t>(Cavium::ShMemUtilsInterface::get().initMemBlocks());
  if (rc == 0) {
    unsigned char* stats = findOrCreate(B::kStatsName, B::kStatsBytes);
    unsigned char* perf = findOrCreate(B::kPerfName, B::kPerfBytes);
    if (stats != nullptr && perf != nullptr) {
      s_enbStatsPtr = stats;
      setWord(B::kCore1State, B::kIdle);
      setWord(B::kCore2State, B::kIdle);
      ENB_LOG_INFO(kLog, "Successfully initialized eNB stats to %p", static_cast<void*>(s_enbStatsPtr));
      s_perfEnbStatsPtr = perf;
      octeon::storeBe32Release(s_perfEnbStatsPtr + B::kPerfWord0, 0);
      ENB_LOG_INFO(kLog, "Successfully initialized perf eNB stats to %p", static_cast<void*>(s_perfEnbStatsPtr));
    }
  }
  ENB_LOG_EXIT(kLog, "rc = %d, s_enbStatsPtr = %p, s_perfEnbStatsPtr = %p", static_cast<int>(rc),
               static_cast<void*>(s_enbStatsPtr), static_cast<void*>(s_perfEnbStatsPtr));
  return rc;
}

GBL::CmnResult caviumRequestL2Stats(L2StatsMessage const* msg) {
  ENB_LOG_ENTER(kLog, "msg = %p", static_cast<void const*>(msg));
  if (msg == nullptr) {
    ENB_LOG_ERROR(kLog, "Invalid message received");
    return GBL::RESULT_FAILURE;
  }
  if (localSetupRequestList() != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to setup SHMem interface for cavium stats");
    return GBL::RESULT_FAILURE;
  }
  if (localStartCollecting() != GBL::RESULT_SUCCESS) {
    ENB_LOG_WARN(kLog, "Failed to enter collecting mode");
    return GBL::RESULT_FAILURE;
  }
  if (localCreateRequest(msg->getL2StatsCB()) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to create request item");
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_INFO(kLog, "Successfully processed L2Stats request");
  return GBL::RESULT_SUCCESS;
}

void caviumReportL2Stats() {
  _l2Ststats stats{};
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (collectionReadable(__func__)) {
    caviumL2FillStats(stats, s_enbStatsPtr, s_perfEnbStatsPtr, kSector);
    localLogUeStats(stats.sectors[kSector]);
    result = GBL::RESULT_SUCCESS;
  }
  if (s_requestListId == kNoList) return;  // no request was ever queued
  auto* list = SysList::ListInterface::get().getBase();
  while (auto* item = static_cast<L2StatsCB*>(list->getItem(s_requestListId))) {
    if (*item != nullptr) {
      (*item)(result, &stats);
    } else {
      ENB_LOG_ERROR(kLog, "Found L2Stats request without valid callback");
    }
    GBL::poolFree(item);
  }
}

GBL::CmnResult caviumResetL2Stats() {
  if (s_enbStatsPtr == nullptr) return GBL::RESULT_FAILURE;
  bool ok = false;
  setWord(B::kCore1State, B::kReset);
  if (!awaitWord(B::kCore1State, B::kIdle)) {
    ENB_LOG_WARN(kLog, "Failed to reset u32Core1StatsState, status returned = %u", word(B::kCore1State));
  } else {
    setWord(B::kCore1State, B::kIdle);
    setWord(B::kCore2State, B::kReset);
    ok = awaitWord(B::kCore2State, B::kIdle);
    if (!ok) {
      ENB_LOG_WARN(kLog, "Failed to reset u32Core2StatsState for sector %u, status returned = %u", kSector,
                   word(B::kCore2State));
    }
  }
  setWord(B::kCore1State, B::kIdle);
  setWord(B::kCore2State, B::kIdle);
  return ok ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

GBL::CmnResult publishL2Stats() {
  if (localStartCollecting() != GBL::RESULT_SUCCESS) {
    // Publishing runs once a second: with the firmware gone these lines would repeat every
    // second, so they appear once a minute with the count of those held back.
    static LoggingUtils::LineRateLimit collectLimit(kRepeatedLineIntervalMs);
    static LoggingUtils::LineRateLimit resetLimit(kRepeatedLineIntervalMs);
    std::uint64_t held = 0;
    if (collectLimit.allow(held)) ENB_LOG_WARN(kLog, "Failed to collect => do reset%s", LoggingUtils::SuppressedNote(held).text);
    if (caviumResetL2Stats() != GBL::RESULT_SUCCESS && resetLimit.allow(held)) {
      ENB_LOG_ERROR(kLog, "could not reset%s", LoggingUtils::SuppressedNote(held).text);
    }
    return GBL::RESULT_FAILURE;
  }
  _l2Ststats stats{};
  if (!collectionReadable(__func__)) return GBL::RESULT_FAILURE;
  caviumL2FillStats(stats, s_enbStatsPtr, s_perfEnbStatsPtr, kSector);
  return L2StatsPublisherInterface::get().getBase()->publishL2UeStats(stats.sectors[kSector].ues);
}

unsigned char* attachedStatsBlock() { return s_enbStatsPtr; }
unsigned char* attachedPerfBlock() { return s_perfEnbStatsPtr; }
void detachForTest() {
  s_enbStatsPtr = nullptr;
  s_perfEnbStatsPtr = nullptr;
  s_core1StartPtr = nullptr;
  s_core1StartRefusalTold = false;
  if (s_requestListId == kNoList) return;
  while (void* item = SysList::ListInterface::get().getBase()->getItem(s_requestListId)) GBL::poolFree(item);
}

}  // namespace L2Stats
