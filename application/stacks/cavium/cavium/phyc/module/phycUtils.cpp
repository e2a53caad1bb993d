// The PHY controller's shared memory and the PHY initialisation exchange.


#include "application/common/CommonApplicationUtils.h"
#include "application/stacks/cavium/cavium/phyc/module/PhyCInternal.h"
#include "application/stacks/cavium/cavium/stacklink/ShMemUtils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "framework/common/CommonTypes.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/utils/SysUtil.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"

namespace Cavium {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
constexpr std::uint64_t kBit63 = 1ull << 63;
const char* const kSectorBlocks[kMaxSectors] = {"sector1memory", "sector2memory", "sector3memory", "sector4memory"};

void sleepMicroseconds(std::uint32_t us) { static_cast<void>(SysUtil::SysUtilInterface::get().getBase()->usleep(us)); }

// Response area: outer type at 128, first inner type at 144, crcRslt at 164.
constexpr std::size_t kOuterType = 128;
constexpr std::size_t kOuterLength = 136;
constexpr std::size_t kFirstInnerType = 144;
constexpr std::size_t kCrcResult = 164;

bool messagePresent(const unsigned char* area) {
  return octeon::loadBe64(area) == 1 && octeon::loadBe64(area + 8) == 1;
}

void tracePhyMessage(std::uint16_t sigId, const unsigned char* message, std::size_t length) {
  LinkTraceInterface::get().getBase()->wtrace(sigId, message, length);
}

// The response handling's checks of the response waiting in `area`: 0 good, 1 failed. Its
// lines are lines of handlePhyInitRsp.
GBL::CmnResult checkResponse(const unsigned char* area) {
  if (octeon::loadBe64(area + kFirstInnerType) != 1) return GBL::RESULT_FAILURE;
  const std::uint32_t crc = octeon::loadBe32(area + kCrcResult);
  if (crc != kCrcGood) {
    ENB_LOG_AS("handlePhyInitRsp", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "PHY-INT response CRC failed, crcRslt: %x", crc);
    return GBL::RESULT_FAILURE;
  }
  if (ShmMgrInterface::get().getBase()->sendStatusReq(GBL::ChannelId_stackManager) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS("handlePhyInitRsp", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "sendStatusReq failed");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

// The receive handler: true when a message waits in `area`, which it logs and traces.
bool rxHandler(const unsigned char* area) {
  if (area == nullptr || !messagePresent(area)) return false;
  ENB_LOG_INFO(kLog, "PHYC_C0: Got message (0x%x)", static_cast<unsigned>(kSigPhyInitRsp));
  const std::uint64_t length = octeon::loadBe64(area + kOuterLength);
  tracePhyMessage(kSigPhyInitRsp, area, kInnerTlvsOffset + (length < kPhyCAreaBytes - kInnerTlvsOffset ? length : 0));
  return true;
}

}  // namespace

PhyCState& phyCState() {
  static PhyCState state{};
  return state;
}

void setPhyCTiming(PhyCTiming const& timing) { phyCState().timing = timing; }
PhyCDspDownload const& phyCDspRecord() { return phyCState().dsp; }
unsigned char* phyCRequestBuffer() { return phyCState().request; }
unsigned char* phyCSectorMemory(unsigned sectorIndex) {
  return sectorIndex < kMaxSectors ? phyCState().sectorMemory[sectorIndex].load(std::memory_order_acquire) : nullptr;
}
unsigned char* phyCRequestArea() { return phyCState().requestArea.load(std::memory_order_acquire); }

void phyCForget() {
  PhyCState& s = phyCState();
  for (auto& m : s.sectorMemory) m.store(nullptr);
  s.requestArea.store(nullptr);
  s.responseArea.store(nullptr);
  s.dsp = PhyCDspDownload{};
}

std::uint64_t phyCAddress(const void* p) { return cvmx_ptr_to_phys(p) | kBit63; }

unsigned char* waitForAddress(std::atomic<unsigned char*> const& address) {
  const PhyCTiming& t = phyCState().timing;
  for (std::uint32_t poll = 0;; ++poll) {
    if (unsigned char* p = address.load(std::memory_order_acquire)) return p;
    if (poll >= t.maxPolls) return nullptr;
    sleepMicroseconds(t.pollMicroseconds);
  }
}

unsigned char* allocateSectorMemory(std::uint32_t sectorIndex) {
  if (sectorIndex >= kMaxSectors) {
    ENB_LOG_ERROR(kLog, "Error: allocation failed for sector ID : %u", sectorIndex);
    return nullptr;
  }
  const char* name = kSectorBlocks[sectorIndex];
  auto* blocks = ShMemUtilsInterface::get().getBase();
  unsigned char* memory = nullptr;
  if (const unsigned char* found = blocks->findMemBlock(name)) {
    // A block found from an earlier run must still hold the whole sector memory.
    if (memBlockSize(found) >= kSectorMemoryBytes) memory = static_cast<unsigned char*>(memBlockAddress(found));
  } else {
    memory = static_cast<unsigned char*>(blocks->allocateMemBlock(kSectorMemoryBytes, 8, name));
  }
  if (memory == nullptr) {
    ENB_LOG_ERROR(kLog, "Error: allocation failed for sector ID : %u", sectorIndex);
    return nullptr;
  }
  GBL::cmnMemSet(memory, 0, kSectorMemoryBytes);
  return memory;
}

GBL::CmnResult PhyCUtilsProd::configShmem() {
  ENB_LOG_ENTER(kLog, "void");
  PhyCState& s = phyCState();
  for (std::uint32_t sector = 0; sector < kMaxSectors; ++sector) {
    unsigned char* memory = allocateSectorMemory(sector);
    for (std::uint32_t attempt = 1; memory == nullptr && attempt < s.timing.sectorAttempts; ++attempt) {
      sleepMicroseconds(s.timing.sectorRetryMicroseconds);
      memory = allocateSectorMemory(sector);
    }
    if (memory == nullptr) {
      ENB_LOG_EXIT(kLog, "result = %u", 1u);
      return GBL::RESULT_FAILURE;
    }
    s.sectorMemory[sector].store(memory, std::memory_order_release);
  }
  unsigned char* block = nullptr;
  if (const auto* found = cvmx_bootmem_find_named_block(kPhyCBlockName)) {
    if (octeon::loadBe64(found->bytes + 8) >= kPhyCBlockBytes) {
      block = static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::loadBe64(found->bytes) | kBit63));
    }
  } else {
    block = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(kPhyCBlockBytes, 8, kPhyCBlockName));
  }
  if (block == nullptr) {
    ENB_LOG_ERROR(kLog, "Error: phyC shmem allocation failed");
    ENB_LOG_EXIT(kLog, "result = %u", 1u);
    return GBL::RESULT_FAILURE;
  }
  s.requestArea.store(block, std::memory_order_release);
  s.responseArea.store(block + kPhyCAreaBytes, std::memory_order_release);
  ENB_LOG_EXIT(kLog, "result = %u", 0u);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult PhyCUtilsProd::sendPhyInitReq() {
  ENB_LOG_ENTER(kLog, "void");
  PhyCState& s = phyCState();
  unsigned char* buffer = s.request;
  GBL::cmnMemSet(buffer, 0, sizeof s.request);
  unsigned int cellId = 0;
  if (GBL::cmnGetDefaultCellId(cellId) != 0) {
    ENB_LOG_EXIT(kLog, "result = %u", 1u);
    return GBL::RESULT_FAILURE;
  }
  // A fill that fails adds nothing: the next TLV takes its place.
  std::size_t at = kInnerTlvsOffset;
  at += phyCDspDownloadTlvFill();
  at += rfifTypeTlvFill(buffer + at, cellId);
  at += phySectConfigTlvFill(buffer + at, cellId);
  const std::uint64_t tlvBytes = at - kInnerTlvsOffset;
  octeon::storeBe64(buffer + kOuterType, 1);
  octeon::storeBe64(buffer + kOuterLength, tlvBytes);
  octeon::storeBe64(buffer, 1);
  octeon::storeBe64(buffer + 8, 1);
  octeon::storeBe32(buffer + 16, 1);
  unsigned char* area = waitForAddress(s.requestArea);
  if (area == nullptr) {
    ENB_LOG_ERROR(kLog, "Error: no PHY controller request area, PhyInitReq not sent");
    ENB_LOG_EXIT(kLog, "result = %u", 1u);
    return GBL::RESULT_FAILURE;
  }
  tracePhyMessage(kSigPhyInitReq, buffer, at);
  // Everything but the presence words first; the words last, once the rest is visible.
  GBL::cmnMemCopy(area + 16, buffer + 16, at - 16);
  octeon::syncw();
  octeon::storeBe64(area + 8, 1);
  octeon::storeBe64(area, 1);
  octeon::syncw();
  ENB_LOG_EXIT(kLog, "result = %u", 0u);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult PhyCUtilsProd::handlePhyInitRsp() {
  unsigned char* area = phyCState().responseArea.load(std::memory_order_acquire);
  if (!rxHandler(area)) return GBL::RESULT_SUCCESS;
  if (octeon::loadBe64(area + kOuterType) != 2) return GBL::RESULT_SUCCESS;
  ENB_LOG_INFO(kLog, "Got PHY-INIT response");
  const GBL::CmnResult result = checkResponse(area);
  octeon::storeBe64(area, 0);
  octeon::storeBe64(area + 8, 0);
  octeon::syncw();
  return result;
}

void installPhyController() {
  static PhyCLinkAdapter adapter;
  LinkPhyControllerInterface::get().setCurrent(&adapter);
}

}  // namespace Cavium
