#include "upcore/main/SharedBlocks.h"

#include <cstring>

#include "platform/octeon/Cvmx.h"
#include "upcore/main/Log.h"

namespace upcore {

namespace {
// A block too small is told at each start-up step that finds it; a lookup repeated in service
// (a pool's free count) is told at most once a second.
RateLimit gTooSmallLines{16};
}  // namespace

unsigned char* findBlock(const char* name, std::uint64_t size) {
  const auto* desc = cvmx_bootmem_find_named_block(name);
  if (desc == nullptr) return nullptr;
  const std::uint64_t holds = octeon::namedBlockSize(desc->bytes);
  if (holds < size) {
    // Its layout's last fields would lie in the next block's bytes.
    printLimited(gTooSmallLines, "%s holds %llu bytes, %llu needed: not used\n", name, static_cast<unsigned long long>(holds),
                 static_cast<unsigned long long>(size));
    return nullptr;
  }
  return static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::namedBlockBase(desc->bytes)));
}

unsigned char* findOrCreateBlock(const char* name, std::uint64_t size, bool zeroFill, const char* traceFile,
                                 const char* function, int line, bool* created) {
  if (created != nullptr) *created = false;
  if (cvmx_bootmem_find_named_block(name) != nullptr) return findBlock(name, size);
  print(" Bootmem Allocation File Name: %s  Function Name : %s and Line No %d \n", traceFile, function, line);
  auto* block = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(size, 8, name));
  if (block == nullptr) return findBlock(name, size);  // another process may have made it meanwhile
  if (zeroFill) std::memset(block, 0, size);
  if (created != nullptr) *created = true;
  return block;
}

}  // namespace upcore
