/*
 * Sends each named-block request to one of two allocators, chosen by the platform type, and
 * decodes the records they hand out. Lookup and creation are separate steps: a caller looks a name
 * up first, passes a found record to memBlockAddress and memBlockSize, and allocates when nothing
 * was found. No state is kept here; the blocks and their records belong to the allocators.
 */
#include "application/stacks/cavium/cavium/stacklink/ShMemUtils.h"

#include "application/stacks/cavium/cavium/stacklink/CavMemBlk.h"
#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/Cvmx.h"

namespace Cavium {
namespace {
constexpr auto kLog = LoggingUtils::LOG_STCK_SM;

// Reads the platform record; false (with the error line, under the operation `op`) when it
// cannot be read.
bool readPlatform(const char* op, PlatformConfig& config) {
  config = PlatformConfig{};
  if (PlatformConfigInterface::get().getBase()->getPlatformConfig(config) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Error: getPlatformConfig() failed");
    return false;
  }
  return true;
}
}  // namespace

GBL::CmnResult ShMemUtilsProd::initMemBlocks() {
  ENB_LOG_ENTER(kLog, "void");
  GBL::CmnResult result = GBL::RESULT_SUCCESS;
  PlatformConfig config;
  // Off the pool platform the second test short-circuits, so nothing is initialised and the result
  // stays success.
  if (!readPlatform(__func__, config)) {
    result = GBL::RESULT_FAILURE;
  } else if (config.platformType == kPlatformTypeNerith73xx && cavMemBlkInit(0x6400000, 0x40000000, 1) != 0) {
    ENB_LOG_ERROR(kLog, "cavMemBlkInit failed");
    result = GBL::RESULT_FAILURE;
  }
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

// Null also answers a null name, and the caller can't tell the causes apart. The result points
// into the allocator's own record, not to a copy or to the block itself.
const unsigned char* ShMemUtilsProd::findMemBlock(const char* name) {
  ENB_LOG_ENTER(kLog, "name = %s", name != nullptr ? name : "(null)");
  const unsigned char* record = nullptr;
  PlatformConfig config;
  if (name != nullptr && readPlatform(__func__, config)) {
    if (config.platformType == kPlatformTypeNerith73xx) {
      CavMemBlkAllocEntry* entry = cavMemBlkFind(name);
      record = entry != nullptr ? entry->bytes : nullptr;
    } else {
      const auto* d = cvmx_bootmem_find_named_block(name);
      record = d != nullptr ? d->bytes : nullptr;
    }
  }
  ENB_LOG_EXIT(kLog, "ptr = %p", static_cast<const void*>(record));
  return record;
}

void* ShMemUtilsProd::allocateMemBlock(unsigned long size, unsigned int alignment, const char* name) {
  ENB_LOG_ENTER(kLog, "size = %lu, alignment = %u, name = %s", size, alignment, name != nullptr ? name : "(null)");
  void* block = nullptr;
  PlatformConfig config;
  if (name != nullptr && readPlatform(__func__, config)) {
    // Unlike findMemBlock this gives the block itself, ready to use without memBlockAddress.
    block = config.platformType == kPlatformTypeNerith73xx ? cavMemBlkAlloc(size, alignment, name)
                                                           : cvmx_bootmem_alloc_named(size, alignment, name);
  }
  ENB_LOG_EXIT(kLog, "ptr = %p", block);
  return block;
}

void* memBlockAddress(const unsigned char* record) {
  // The record holds a physical address in bytes 0 to 7, which can't be dereferenced until
  // converted.
  return record == nullptr ? nullptr : cvmx_phys_to_ptr(octeon::loadBe64(record));
}

// Bytes 8 to 15; two sectors of 197036 bytes need at least 394072 here.
std::uint64_t memBlockSize(const unsigned char* record) { return record == nullptr ? 0 : octeon::loadBe64(record + 8); }

}  // namespace Cavium
