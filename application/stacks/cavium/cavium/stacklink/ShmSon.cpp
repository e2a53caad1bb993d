#include "application/stacks/cavium/cavium/stacklink/ShmSon.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "application/stacks/cavium/cavium/stacklink/ShMemUtils.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/BigEndian.h"

namespace Cavium {
namespace {

using namespace Son;
constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;

std::atomic<unsigned char*> gCqi{nullptr};
std::atomic<unsigned char*> gMask{nullptr};
std::atomic<unsigned char*> gAlgo{nullptr};
std::uint32_t gPreviousThroughput[kUes] = {};

struct SonBlock {
  const char* name;
  std::uint64_t size;  // what a block made here gets
  // The least size of a block found: the layout cellcore reads and writes in it; 0 for a
  // block whose content is the firmware's alone, used whatever the size it was made with.
  std::uint64_t touched;
  std::atomic<unsigned char*>* address;
};

// Opens or creates one block; false when it can be neither found nor created. Its lines are
// the set-up's (shmCoreBootmemConfigSon).
bool openOrCreate(const SonBlock& block) {
  constexpr const char* kOp = "shmCoreBootmemConfigSon";
  auto& blocks = ShMemUtilsInterface::get();
  const unsigned char* record = blocks.findMemBlock(block.name);
  if (record != nullptr && memBlockSize(record) >= block.touched) {
    block.address->store(static_cast<unsigned char*>(memBlockAddress(record)), std::memory_order_release);
    ENB_LOG_AS(kOp, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Open Success : %s", block.name);
    return true;
  }
  if (record != nullptr) {
    ENB_LOG_AS(kOp, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Create Error : %s", block.name);
    return false;
  }
  ENB_LOG_AS(kOp, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "Bootmem Allocation (%s)", block.name);
  auto* address = static_cast<unsigned char*>(blocks.allocateMemBlock(block.size, 8, block.name));
  if (address == nullptr) {
    ENB_LOG_AS(kOp, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Create Error : %s", block.name);
    return false;
  }
  std::memset(address, 0, block.size);
  block.address->store(address, std::memory_order_release);
  ENB_LOG_AS(kOp, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Create Success : %s", block.name);
  return true;
}

// The rank of a reported rank indication; its line is the CQI read's.
std::uint8_t rankFromIndication(std::uint8_t indication) {
  if (indication == 0) return 1;
  if (indication == 1) return 2;
  ENB_LOG_AS("shmMgrReadCqiReportValues", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
             "Invalid RI %u - using 1", static_cast<unsigned>(indication));
  return 1;
}

}  // namespace

GBL::CmnResult shmCoreBootmemConfigSon() {
  ENB_LOG_ENTER(kLog, "void");
  const SonBlock blocks[] = {
      {kCqiBlock, kCqiBlockBytes, kCqiBlockBytes, &gCqi},
      {kMaskBlock, kMaskBlockBytes, kMaskBlockBytes, &gMask},
      {kAlgoBlock, kAlgoBlockBytes, 0, &gAlgo}};
  GBL::CmnResult result = GBL::RESULT_SUCCESS;
  for (const SonBlock& block : blocks) {
    if (!openOrCreate(block)) result = GBL::RESULT_FAILURE;
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

void shmMgrReadCqiReportValues(GBL::StackRrcUser_cqiReportValues& msg) {
  ENB_LOG_ENTER(kLog, "cqiReportValuesMsg = %p", static_cast<void*>(&msg));
  msg.numUes = 0;
  unsigned char* block = gCqi.load(std::memory_order_acquire);
  if (block == nullptr) {
    ENB_LOG_INFO(kLog, "Could not locate shmCqi");
  } else {
    for (unsigned j = 0; j < kCqiEntries && msg.numUes < kUes; ++j) {
      unsigned char* entry = block + kCqiFirst + kCqiEntryBytes * j;
      if (octeon::loadBe32Acquire(entry + kEntryFlag) != 1) continue;
      GBL::StackRrcUser_cqiReport& r = msg.report[msg.numUes];
      r.crnti = octeon::loadBe16(entry + kEntryCrnti);
      r.widebandCqi = entry[kEntryWideband];
      r.codeBlockId = 0;
      // The announced count is the firmware's; keep only what both the entry and the list hold.
      std::size_t count = std::min<std::size_t>({octeon::loadBe16(entry + kEntryCount), kEntrySubbandRoom, sizeof r.cqiList});
      std::memcpy(r.cqiList, entry + kEntrySubbands, count);
      r.cqiListSize = static_cast<std::uint32_t>(count);
      r.ri = rankFromIndication(entry[kEntryRi]);
      r.transmissionMode = 3;
      r.edgeU = 1;
      ++msg.numUes;
      octeon::storeBe32Release(entry + kEntryFlag, 0);
    }
  }
  ENB_LOG_EXIT(kLog, "void");
}

void shmMgrReadThroughputValues(GBL::StackRrcUser_throughputValues& values) {
  ENB_LOG_ENTER(kLog, "ueThroughputValues = %p", static_cast<void*>(&values));
  unsigned char* block = gCqi.load(std::memory_order_acquire);
  if (block != nullptr) {
    for (unsigned i = 0; i < kUes; ++i) {
      std::uint32_t raw = octeon::loadBe32(block + kThroughputFirst + 4 * i);
      std::uint32_t processed = (raw - gPreviousThroughput[i]) / 125u;
      values.ueThroughput[i] = processed;
      gPreviousThroughput[i] = raw;
      if (processed != 0) ENB_LOG_INFO(kLog, "UE[%u] Raw:Proc throughput = %u:%u", i, raw, processed);
    }
  }
  ENB_LOG_EXIT(kLog, "void");
}

namespace {

// The firmware's sub-band mask layouts. The bitmap holds one bit per position from the top
// position N down to 0; every sub-band takes two positions from the top, and position 0,
// left over by the odd count, belongs to the last sub-band alone. The cell's bandwidth is
// known here only through its number of sub-bands.
struct SubBandLayout {
  std::uint8_t subBands;     // sub-bands of the cell's bandwidth
  std::uint32_t topPosition;  // N
};
constexpr SubBandLayout kSubBandLayouts[] = {
    {13, 24},  // 20 MHz
    {9, 16},   // 15 MHz
};

// N for a cell of `subBands` sub-bands; 0 for a bandwidth without a layout.
std::uint32_t maskTopPosition(std::uint8_t subBands) {
  for (const auto& layout : kSubBandLayouts) {
    if (layout.subBands == subBands) return layout.topPosition;
  }
  return 0;
}

}  // namespace

GBL::CmnResult shmMgrSetSubBandMask(GBL::StackRrcUser_subBandMask const& subBandMask) {
  unsigned char* block = gMask.load(std::memory_order_acquire);
  if (block == nullptr) {
    ENB_LOG_WARN(kLog, "Could not locate %s, sub-band mask not written", kMaskBlock);
    return GBL::RESULT_FAILURE;
  }
  block[kMaskUpdate] = 0;
  octeon::syncw();
  octeon::storeBe32(block + kMaskBitmap, 0);
  octeon::storeBe32(block + kMaskCount, 0);
  block[kMaskLast] = 0;
  std::uint32_t n = maskTopPosition(subBandMask.numSubBands);
  if (n == 0) ENB_LOG_ERROR(kLog, "Onle 15MHz and 20MHZ suppoertd");
  if (n != 0) {
    std::uint32_t bitmap = 0, count = 0, position = 0;
    const std::uint32_t bands = std::min<std::uint32_t>(subBandMask.numBands, sizeof subBandMask.mask);
    for (std::uint32_t k = 0; k < bands; ++k) {
      if (subBandMask.mask[k] != 0) {
        position += 2;
      } else if (position < n) {
        bitmap |= (1u << (n - position)) | (1u << (n - position - 1));
        count += 2;
        position += 2;
      } else if (position == n) {
        bitmap |= 1u;
        block[kMaskLast] = 1;
        position = n + 1;
      }
    }
    octeon::storeBe32(block + kMaskBitmap, bitmap);
    octeon::storeBe32(block + kMaskCount, count);
  }
  // The firmware takes the mask as complete once the flag reads 1: publish the rest first.
  octeon::syncw();
  block[kMaskUpdate] = 1;
  octeon::syncw();
  octeon::syncw();
  return n == 0 ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
}

void shmSonForget() {
  gCqi.store(nullptr);
  gMask.store(nullptr);
  gAlgo.store(nullptr);
  std::memset(gPreviousThroughput, 0, sizeof gPreviousThroughput);
}

}  // namespace Cavium
